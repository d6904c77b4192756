// The binary scanner: the tokens the text form would give, the numbers of lists as their values,
// the block stack, and the end of the data wherever it falls.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/binary_fixture.h"
#include "xread/xread.h"

using namespace binary_x;

namespace {

// The scanned bytes live in a buffer of exactly their size, so that a read past them is one the
// sanitizer build reports.
struct ExactBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  // An empty string still gets a one-byte allocation, so `data` is not null, while `size` stays 0
  // and the spare byte is not offered for scanning.
  explicit ExactBytes(const std::string& bytes)
      : data(new char[bytes.empty() ? 1 : bytes.size()]), size(bytes.size()) {
    if (size > 0) std::memcpy(data.get(), bytes.data(), size);
  }
};

// The scanner is handed a raw pointer into `bytes`, so callers keep the ExactBytes in a named
// variable for as long as they scan. "in.x" is the file name that expected messages carry.
void startOn(BinaryScanner& scanner, const ExactBytes& bytes, bool doubles = false) {
  startBinaryScan(scanner, bytes.data.get(), bytes.size, doubles, "in.x");
}

// Cuts tokens until one of length 0 comes back, which is how the scanner shows that nothing is
// left. The guard stops a scan that would run on after 1000 tokens; scanEnded then fails the test,
// as it also does when an empty token turns up before the end.
std::vector<std::string> tokensOf(const Tokens& tokens) {
  ExactBytes bytes(tokens.bytes);
  BinaryScanner scanner;
  startOn(scanner, bytes, tokens.doubles);
  std::vector<std::string> cut;
  for (int guard = 0; guard < 1000; ++guard) {
    nextToken(scanner);
    if (scanner.currentTokenLength == 0) break;
    cut.emplace_back(scanner.currentToken);
  }
  EXPECT_TRUE(scanEnded(scanner));
  return cut;
}

// The length is spelled out because the eleventh byte is zero: built from the pointer alone, the
// string would end after ten bytes.
const std::string kGuidBytes("\x5e\xab\x82\x3d\xda\x62\xcf\x11\xab\x39\x00\x20\xaf\x71\xe4\x33",
                             16);

}  // namespace

TEST(BinaryScanner, GivesTheTokensOfTheTextForm) {
  struct Case {
    const char* label;
    Tokens tokens;
    std::vector<std::string> expected;
  };
  // Zero bytes inside names and strings are passed with an explicit length, since a plain literal
  // would end at them. A list counts as one token however long it is: 7, 8, 9 leave just "7", and
  // the next token comes from whatever follows the list.
  Case cases[] = {
      {"a data object", Tokens().object("Mesh", "Box").close(), {"Mesh", "Box", "{", "}"}},
      {"commas and semicolons separate",
       Tokens().kind(kComma).name("a").kind(kSemicolon).name("b"),
       {"a", "b"}},
      {"strings with either terminator",
       Tokens().string("wall.tga").string("roof.png", true).name("after"),
       {"wall.tga", "roof.png", "after"}},
      {"a zero byte ends a name", Tokens().name(std::string("tex\0junk", 8)), {"tex"}},
      // The SDK writes a name of length 0 where an object has none; the text form has no token.
      {"empty names and strings give no token",
       Tokens()
           .name("Mesh")
           .name("")
           .open()
           .name(std::string("\0", 1))
           .string("")
           .string(std::string("\0junk", 5), true)
           .close(),
       {"Mesh", "{", "}"}},
      {"an integer", Tokens().integer(4294967295u), {"4294967295"}},
      {"a list is one token named by its first value",
       Tokens().ints({7, 8, 9}).floats({0.5, 2}).name("x"),
       {"7", "0.5", "x"}},
      {"empty lists give no token", Tokens().ints({}).floats({}).name("x"), {"x"}},
      {"a template",
       Tokens()
           .kind(kTemplate)
           .name("Indices")
           .open()
           .guid(kGuidBytes)
           .kind(kDword)
           .name("n")
           .kind(kSemicolon)
           .kind(kArray)
           .kind(kDword)
           .name("list")
           .kind(kOpenBracket)
           .name("n")
           .kind(kCloseBracket)
           .kind(kSemicolon)
           .kind(kOpenBracket)
           .kind(kDot)
           .kind(kDot)
           .kind(kDot)
           .kind(kCloseBracket)
           .close(),
       {"template", "Indices", "{", "<3D82AB5E-62DA-11CF-AB39-0020AF71E433>", "DWORD", "n", "array",
        "DWORD", "list", "[", "n", "]", "[", ".", ".", ".", "]", "}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tokensOf(c.tokens), c.expected);
  }
  // A token keeps at most 1023 characters. The other 477 of these 1500 are dropped and do not come
  // back as a second token, since one entry is expected.
  EXPECT_EQ(tokensOf(Tokens().name(std::string(1500, 'n'))),
            std::vector<std::string>{std::string(1023, 'n')});
}

TEST(BinaryScanner, HandsOutTheValuesOfListsAcrossListsAndTokens) {
  Tokens tokens;
  // The numbers form one stream for nextInt, nextReal and nextCount, whichever kind of token holds
  // them: 3 and 4000000000 from the first list, 12 from a single integer, four floats, nothing
  // from the empty list, then 7.
  tokens.ints({3, 4000000000u}).integer(12).floats({-1.5, 1e10, NAN, 0.1}).ints({}).ints({7});
  tokens.name("stop");
  ExactBytes bytes(tokens.bytes);
  BinaryScanner scanner;
  startOn(scanner, bytes);
  EXPECT_EQ(nextInt(scanner), 3);
  // A value taken out of a list leaves "#" as the current token, not its digits, so code that
  // looks at the token after reading a number cannot find the number there.
  EXPECT_STREQ(scanner.currentToken, "#");
  EXPECT_EQ(nextInt(scanner), INT32_MAX);  // saturated as text saturates
  EXPECT_FLOAT_EQ(nextReal(scanner), 12.0f);
  EXPECT_EQ(nextInt(scanner), -1);  // floats are cut toward zero
  // 1e10 does not fit 32 bits, so a float saturates just as the integer 4000000000 did above. The
  // NAN after it has no integer value and reads as 0.
  EXPECT_EQ(nextCount(scanner), INT32_MAX);
  EXPECT_EQ(nextInt(scanner), 0);
  EXPECT_EQ(nextReal(scanner), 0.1f);
  // The empty list between 0.1 and 7 is passed over without giving a number.
  EXPECT_FLOAT_EQ(nextReal(scanner), 7.0f);
  // A token where a number is asked for is cut and read as the text form reads it.
  EXPECT_EQ(nextInt(scanner), 0);
  EXPECT_STREQ(scanner.currentToken, "stop");
  EXPECT_TRUE(scanEnded(scanner));
  // Asking for a number after the end gives 0 and an empty token, so a caller that must tell a
  // real 0 from the end has to look at the token length or scanEnded.
  EXPECT_EQ(nextReal(scanner), 0.0f);
  EXPECT_EQ(scanner.currentTokenLength, 0u);

  // Where a token is asked for inside a list, the rest of the list is that token.
  Tokens partly;
  partly.ints({1, 2, 3}).name("after");
  ExactBytes partlyBytes(partly.bytes);
  // The same scanner is started again on other data: the ended state left by the first scan must
  // not carry over.
  startOn(scanner, partlyBytes);
  EXPECT_EQ(nextInt(scanner), 1);
  // nextInt took the 1, so this token stands for the remaining 2 and 3 and is named by the first
  // of them. The 3 is never given separately: the next token is already "after".
  nextToken(scanner);
  EXPECT_STREQ(scanner.currentToken, "2");
  nextToken(scanner);
  EXPECT_STREQ(scanner.currentToken, "after");
}

TEST(BinaryScanner, DoublesAreRoundedToFloatAsDecimalTextIs) {
  Tokens tokens;
  tokens.doubles = true;
  // The second value is 1 + 2^-24, exactly halfway between two neighbouring floats, so it shows
  // how ties are rounded. -3.4e38 is still inside the float range, and 1e300 is far outside it and
  // becomes infinity.
  tokens.floats({0.1, 1.0000000596046448, -3.4e38, 1e300});
  ExactBytes bytes(tokens.bytes);
  BinaryScanner scanner;
  startOn(scanner, bytes, true);
  EXPECT_EQ(nextReal(scanner), 0.1f);
  EXPECT_EQ(nextReal(scanner), static_cast<float>(1.0000000596046448));
  EXPECT_EQ(nextReal(scanner), -3.4e38f);
  EXPECT_TRUE(std::isinf(nextReal(scanner)));
  EXPECT_TRUE(scanEnded(scanner));
}

TEST(BinaryScanner, KeepsTheStackOfOpenBlocksAndSkipsTemplatesByTheirBraces) {
  Tokens tokens;
  // Two blocks are really opened here, the template's own and one nested in it. Were the name "{"
  // counted as a third, skipBlock would run on past the template's last brace into the frame.
  tokens.kind(kTemplate).name("T").open().name("{").open().close().close();
  // Only the mesh is closed; the frame stays open to the end of the data, so that closing the mesh
  // can be seen to uncover it.
  tokens.object("Frame", "F").object("Mesh").close();
  ExactBytes bytes(tokens.bytes);
  BinaryScanner scanner;
  startOn(scanner, bytes);
  nextToken(scanner);
  ASSERT_STREQ(scanner.currentToken, "template");
  // A name holding a brace opens nothing.
  std::string printed = captureStdout([&] { skipBlock(scanner); });
  EXPECT_EQ(printed, "");
  EXPECT_STREQ(scanner.currentToken, "}");
  EXPECT_TRUE(scanner.openBlocks.empty());
  // These two calls step over "Frame" and its name "F". The block's kind has to be announced
  // before the next call cuts the "{", because that is when the block goes on the stack.
  nextToken(scanner);
  nextToken(scanner);
  expectFrameBlock(scanner);
  nextToken(scanner);
  ASSERT_EQ(scanner.openBlocks.size(), 1u);
  EXPECT_EQ(scanner.openBlocks[0].name, kBlockFrame);
  nextToken(scanner);
  // Sets by hand the name that the coming "{" will give to its block.
  scanner.pendingBlockName = kBlockMesh;
  nextToken(scanner);
  ASSERT_EQ(scanner.openBlocks.size(), 2u);
  EXPECT_EQ(innermostBlock(scanner), kBlockMesh);
  // Serials start at 0 and are not given out again once a block closes: the template's blocks took
  // 0 and 1, the frame 2, and the mesh gets 3.
  EXPECT_EQ(scanner.openBlocks[1].serial, 3u);  // after the template's two
  nextToken(scanner);
  EXPECT_EQ(innermostBlock(scanner), kBlockFrame);

  // A template that never closes is reported once.
  Tokens open;
  open.kind(kTemplate).name("T").open().name("x");
  ExactBytes openBytes(open.bytes);
  startOn(scanner, openBytes);
  nextToken(scanner);
  printed = captureStdout([&] { skipBlock(scanner); });
  EXPECT_EQ(printed, kBraceMessage);
  EXPECT_TRUE(scanEnded(scanner));
}

TEST(BinaryScanner, AKindTheFormDoesNotHaveEndsTheStreamWithAMessage) {
  // These values lie just outside or between the kinds the binary form defines, so a range check
  // that is one too wide would let one of them through.
  for (uint16_t kind : std::initializer_list<uint16_t>{0, 4, 8, 9, 21, 30, 32, 39, 53, 0xffff}) {
    SCOPED_TRACE(kind);
    Tokens tokens;
    tokens.name("Mesh").kind(kind).name("after");
    ExactBytes bytes(tokens.bytes);
    BinaryScanner scanner;
    startOn(scanner, bytes);
    nextToken(scanner);
    std::string printed = captureStdout([&] { nextToken(scanner); });
    // The message names the offset where the unknown kind begins, counted from the start of the
    // file: 16 bytes of header, then 2 for the name's kind, 4 for its length and 4 for "Mesh",
    // which makes 26.
    EXPECT_EQ(printed, shown<Text::binaryTokenUnknown>("in.x", static_cast<unsigned>(kind),
                                                       16ull + 2 + 4 + 4));
    // An unknown kind has no known length, so there is no way to find where the next token starts.
    // The scan ends here and "after" is not given.
    EXPECT_TRUE(scanner.broken);
    EXPECT_EQ(scanner.currentTokenLength, 0u);
    EXPECT_TRUE(scanEnded(scanner));
  }
}

TEST(BinaryScanner, DataCutAnywhereEndsTheScanWithoutReadingPastIt) {
  Tokens tokens;
  tokens.object("Mesh", "Box").ints({2}).floats({1, 2, 3, 4, 5, 6}).integer(9);
  tokens.string("tex.tga", true).guid(kGuidBytes).kind(kTemplate).close();
  // Every way of asking for the next token or number, on every cut of the data.
  for (size_t cut = 0; cut <= tokens.bytes.size(); ++cut) {
    for (int asking = 0; asking < 4; ++asking) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + ", asking " + std::to_string(asking));
      ExactBytes bytes(tokens.bytes.substr(0, cut));
      BinaryScanner scanner;
      startOn(scanner, bytes);
      int steps = 0;
      // The limit turns a scan that makes no progress into a failed scanEnded check below instead
      // of a hang.
      while (!scanEnded(scanner) && steps < 100) {
        // `asking` shifts the rotation, so the same cut is met first by a token, an integer, a
        // real or a count in turn.
        switch ((asking + steps++) % 4) {
          case 0:
            nextToken(scanner);
            break;
          case 1:
            nextInt(scanner);
            break;
          case 2:
            nextReal(scanner);
            break;
          default:
            nextCount(scanner);
        }
      }
      EXPECT_TRUE(scanEnded(scanner));
      // Data that simply stops is an ordinary end. `broken` is kept for a kind that cannot be
      // understood, as in the test above.
      EXPECT_FALSE(scanner.broken);
      nextToken(scanner);
      EXPECT_EQ(scanner.currentTokenLength, 0u);
    }
  }
}
