// The token scanner: tokens, quotes, comments, the block stack and the limits.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

// The text must outlive the scan.
void startFresh(TokenScanner& scanner, const std::string& text) {
  startScan(scanner, text.c_str());
}

// The tokens of a whole text, up to the first empty one.
std::vector<std::string> tokensOf(const std::string& text) {
  TokenScanner scanner;
  startFresh(scanner, text);
  std::vector<std::string> tokens;
  for (int guard = 0; guard < 1000; ++guard) {
    nextToken(scanner);
    if (scanner.currentToken[0] == '\0') break;
    tokens.emplace_back(scanner.currentToken);
  }
  return tokens;
}

std::string current(const TokenScanner& scanner) {
  return scanner.currentToken;
}

std::string innermost(const TokenScanner& scanner) {
  const char* name = innermostBlock(scanner);
  return name ? name : "<none>";
}

struct TokenCase {
  const char* text;
  std::vector<std::string> tokens;
};

}  // namespace

TEST(TokenScanner, CutsTextsIntoTheirTokenSequences) {
  TokenScanner scanner;
  const TokenCase cases[] = {
      // Plain cases of every kind of token.
      {"Mesh{1.0;2.0,}", {"Mesh", "{", "1.0", "2.0", "}"}},
      {"TextureFilename {\"a b.tga\";}", {"TextureFilename", "{", "a b.tga", "}"}},
      {"\"tex 01.tga\"", {"tex 01.tga"}},
      // Separators: blank, tab, CR, LF, comma, semicolon, double quote; nothing else.
      {" \t\r\n,;\"", {}},
      {"", {}},
      {"a,b;c\td\re\nf g", {"a", "b", "c", "d", "e", "f", "g"}},
      {"a:b|c=d", {"a:b|c=d"}},
      {"<3D82AB44-62DA-11cf-AB39-0020AF71E433>", {"<3D82AB44-62DA-11cf-AB39-0020AF71E433>"}},
      {"-0.5e+3;;1,", {"-0.5e+3", "1"}},
      {"{}{}", {"{", "}", "{", "}"}},
      {"a{b}c", {"a", "{", "b", "}", "c"}},
      // Quoted tokens: blanks and separators stay inside, the quotes go.
      {"\"a, b; c\td\"", {"a, b; c\td"}},
      {"name \"x y\" z", {"name", "x y", "z"}},
      {"\"\"", {}},
      {"\"\"\"\" a", {"a"}},
      {"\".\\\\test.png\";", {".\\\\test.png"}},
      // A token right after a closing quote is read as quoted too, up to the next quote.
      {"\"abc\"def ghi\"", {"abc", "def ghi"}},
      {"a\"b c\"d", {"a", "b c", "d"}},
      {"\"open to the end", {"open to the end"}},
      // Braces inside quotes: within a quoted token they are ordinary characters ...
      {"\"a{b}c\" x", {"a{b}c", "x"}},
      {"\"a}\"", {"a}"}},
      // ... but a brace where a token starts is always a token of its own.
      {"\"{x}\"", {"{", "x", "}"}},
      // "//" and "#" begin comments to the end of the line, between and inside tokens.
      {"a // Mesh b\nc", {"a", "c"}},
      {"a # Mesh b\nc", {"a", "c"}},
      {"ab//c d\ne", {"ab", "e"}},
      {"ab#c d\ne", {"ab", "e"}},
      {"1.0;//x\r\n2.0;", {"1.0", "2.0"}},
      {"a // x\rb # y\rc", {"a", "b", "c"}},
      {"// only a comment", {}},
      {"# one\n# two\n", {}},
      {"x{//}\n}", {"x", "{", "}"}},
      {"x{#}\n}", {"x", "{", "}"}},
      {"// a\n  // b\n\tMesh", {"Mesh"}},
      {"a/b /c d/", {"a/b", "/c", "d/"}},
      // In a quoted token they are ordinary characters.
      {"\"a//b\" \"#c\"", {"a//b", "#c"}},
      {"TextureFilename { \"C:\\\\tex#1//a.tga\"; }",
       {"TextureFilename", "{", "C:\\\\tex#1//a.tga", "}"}},
      {"\"// not a comment\" after", {"// not a comment", "after"}},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(tokensOf(c.text), c.tokens) << "text: " << c.text;
  }
}

TEST(TokenScanner, TheEndOfTheTextGivesEmptyTokensForEver) {
  TokenScanner scanner;
  std::string text = "a;  ";
  startFresh(scanner, text);
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "a");
  for (int i = 0; i < 3; ++i) {
    nextToken(scanner);
    EXPECT_EQ(current(scanner), "");
    EXPECT_EQ(scanner.currentTokenLength, 0u);
    EXPECT_EQ(*scanner.position, '\0');
    EXPECT_EQ(scanner.position, text.c_str() + text.size());
  }
  EXPECT_EQ(nextInt(scanner), 0);
  for (const char* keyword : {"Mesh", "template", "MeshNormals", "3"}) {
    EXPECT_FALSE(keywordEquals(scanner, keyword)) << keyword;
  }
}

TEST(TokenScanner, LeavesThePositionRightAfterTheToken) {
  TokenScanner scanner;
  std::string text = "  Mesh{ x";
  startFresh(scanner, text);
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "Mesh");
  // The writer finds where the keyword begins from here.
  EXPECT_EQ(scanner.position - std::strlen("Mesh"), text.c_str() + 2);
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "{");
  EXPECT_EQ(scanner.position, text.c_str() + 7);
}

TEST(TokenScanner, KeywordEqualsFoldsOnlyTheLettersAToZ) {
  TokenScanner scanner;
  std::string text;
  auto cut = [&](const std::string& token) {
    text = "\"" + token + "\"";
    startFresh(scanner, text);
    nextToken(scanner);
    ASSERT_EQ(current(scanner), token);
  };
  cut("TextureFilename");
  EXPECT_TRUE(keywordEquals(scanner, "TextureFileName"));
  cut("TEXTUREFILENAME");
  EXPECT_TRUE(keywordEquals(scanner, "TextureFileName"));
  cut("texturefilename");
  EXPECT_TRUE(keywordEquals(scanner, "TextureFileName"));
  cut("mEsH");
  EXPECT_TRUE(keywordEquals(scanner, "Mesh"));
  // A keyword never matches a token that merely begins with it, nor the other way round.
  cut("MeshNormals");
  EXPECT_FALSE(keywordEquals(scanner, "Mesh"));
  EXPECT_TRUE(keywordEquals(scanner, "MeshNormals"));
  cut("Mesh");
  EXPECT_FALSE(keywordEquals(scanner, "MeshNormals"));
  cut("3");
  EXPECT_TRUE(keywordEquals(scanner, "3"));
  EXPECT_FALSE(keywordEquals(scanner, "4"));
  cut("33");
  EXPECT_FALSE(keywordEquals(scanner, "3"));
  // Only A to Z fold: '@' (0x40) is not '`' (0x60), '[' is not '{'.
  cut("@[");
  EXPECT_FALSE(keywordEquals(scanner, "`{"));
  EXPECT_TRUE(keywordEquals(scanner, "@["));
  // Byte by byte: the second byte of a double-byte character folds as well.
  cut("\x83"
      "A");
  EXPECT_TRUE(keywordEquals(scanner,
                            "\x83"
                            "a"));
  cut("\xc3\x84");  // bytes outside A to Z are compared unchanged
  EXPECT_FALSE(keywordEquals(scanner, "\xc3\xa4"));
}

TEST(TokenScanner, ExpectTokenPrintsItsThreeLinesOnAMismatch) {
  TokenScanner scanner;
  std::string text = "material Material {";
  startFresh(scanner, text);
  bool matched = true;
  std::string printed = captureStdout([&] { matched = expectToken(scanner, "Material"); });
  EXPECT_FALSE(matched);
  EXPECT_EQ(printed, shown<Text::tokenMismatch>() + shown<Text::expectedToken>("Material") +
                         shown<Text::readToken>("material"));
  // The token read stays consumed.
  EXPECT_EQ(current(scanner), "material");
  printed = captureStdout([&] { matched = expectToken(scanner, "Material"); });
  EXPECT_TRUE(matched);
  EXPECT_EQ(printed, "");
  printed = captureStdout([&] { matched = expectToken(scanner, "{"); });
  EXPECT_TRUE(matched);
  EXPECT_EQ(printed, "");
  // At the end of the text the token read is empty.
  printed = captureStdout([&] { matched = expectToken(scanner, "}"); });
  EXPECT_FALSE(matched);
  EXPECT_EQ(printed, shown<Text::tokenMismatch>() + shown<Text::expectedToken>("}") +
                         shown<Text::readToken>(""));
}

TEST(TokenScanner, SkipBlockPassesOverABalancedBlock) {
  TokenScanner scanner;
  std::string text = "template Header { WORD major; { x } } after";
  startFresh(scanner, text);
  nextToken(scanner);
  ASSERT_EQ(current(scanner), "template");
  std::string printed = captureStdout([&] { skipBlock(scanner); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(current(scanner), "}");
  EXPECT_EQ(scanner.position, text.c_str() + text.find(" after"));
  EXPECT_EQ(innermostBlock(scanner), nullptr);
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "after");

  // From the very start of the text.
  std::string fromStart = "template Header { WORD major; { x } }";
  startFresh(scanner, fromStart);
  printed = captureStdout([&] { skipBlock(scanner); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(*scanner.position, '\0');
  EXPECT_EQ(scanner.openBlocks.size(), 0u);
}

TEST(TokenScanner, SkipBlockCountsTokensThatContainABrace) {
  TokenScanner scanner;
  std::string text = "template T { \"a}\" } after";
  startFresh(scanner, text);
  nextToken(scanner);
  std::string printed = captureStdout([&] { skipBlock(scanner); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(current(scanner), "a}");
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "}");
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "after");
}

TEST(TokenScanner, SkipBlockReportsTheEndOfTheTextOnce) {
  TokenScanner scanner;
  for (const char* text : {"template X { a", "template X {", "template X {  ", "template X",
                           "template X { { a } ", "template X { a // }\n"}) {
    std::string owned = text;
    startFresh(scanner, owned);
    nextToken(scanner);
    std::string printed = captureStdout([&] { skipBlock(scanner); });
    EXPECT_EQ(printed, kBraceMessage) << "text: " << text;
    EXPECT_EQ(*scanner.position, '\0') << "text: " << text;
  }
}

TEST(TokenScanner, KeepsTheStackOfOpenBlocks) {
  TokenScanner scanner;
  std::string text = "{ { } } } {";
  startFresh(scanner, text);
  EXPECT_EQ(innermostBlock(scanner), nullptr);
  scanner.pendingBlockName = kBlockMeshNormals;
  nextToken(scanner);
  EXPECT_EQ(innermost(scanner), "MeshNormals");
  EXPECT_STREQ(scanner.pendingBlockName, "UnKnown");
  nextToken(scanner);
  EXPECT_EQ(innermost(scanner), "UnKnown");
  ASSERT_EQ(scanner.openBlocks.size(), 2u);
  nextToken(scanner);
  EXPECT_EQ(innermost(scanner), "MeshNormals");
  nextToken(scanner);
  EXPECT_EQ(innermostBlock(scanner), nullptr);  // nothing stale is left on an empty stack
  nextToken(scanner);                           // a closing brace with no block open
  EXPECT_EQ(innermostBlock(scanner), nullptr);
  EXPECT_EQ(scanner.openBlocks.size(), 0u);
  scanner.pendingBlockName = kBlockMeshTextureCoords;
  nextToken(scanner);
  EXPECT_EQ(innermost(scanner), "MeshTextureCoords");

  // A new scan starts with nothing open and nothing pending.
  scanner.pendingBlockName = kBlockMesh;
  startFresh(scanner, text);
  EXPECT_EQ(innermostBlock(scanner), nullptr);
  EXPECT_STREQ(scanner.pendingBlockName, "UnKnown");
  EXPECT_EQ(current(scanner), "");
}

TEST(TokenScanner, APendingNameWaitsForTheNextOpeningBrace) {
  TokenScanner scanner;
  // A block may carry a name token before its brace: the name does not use up the
  // pending name, the brace does.
  std::string text = "normals { } x {";
  startFresh(scanner, text);
  scanner.pendingBlockName = kBlockMeshNormals;
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "normals");
  EXPECT_STREQ(scanner.pendingBlockName, "MeshNormals");
  EXPECT_EQ(innermostBlock(scanner), nullptr);
  nextToken(scanner);
  EXPECT_EQ(innermost(scanner), "MeshNormals");
  nextToken(scanner);
  nextToken(scanner);
  nextToken(scanner);
  EXPECT_EQ(innermost(scanner), "UnKnown");
}

TEST(TokenScanner, QuotedAndCommentedBracesDoNotOpenBlocks) {
  TokenScanner scanner;
  std::string text = "\"a{b\" // {\n# {\nx";
  startFresh(scanner, text);
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "a{b");
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "x");
  EXPECT_EQ(innermostBlock(scanner), nullptr);
}

TEST(TokenScanner, CutsATokenLongerThan1023BytesButPassesAllOfIt) {
  TokenScanner scanner;
  std::string longWord(3000, 'a');
  longWord[1022] = 'b';
  longWord[1023] = 'c';
  std::string text = longWord + " next \"" + std::string(2000, 'q') + "\" last";
  startFresh(scanner, text);
  nextToken(scanner);
  EXPECT_EQ(std::strlen(scanner.currentToken), 1023u);
  EXPECT_EQ(scanner.currentTokenLength, 1023u);
  EXPECT_EQ(current(scanner), longWord.substr(0, 1023));
  EXPECT_EQ(scanner.position, text.c_str() + 3000);
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "next");
  nextToken(scanner);
  EXPECT_EQ(current(scanner), std::string(1023, 'q'));
  nextToken(scanner);
  EXPECT_EQ(current(scanner), "last");

  // A keyword does not match a long token that begins with it.
  std::string meshLike = "Mesh" + std::string(1500, 'x');
  startFresh(scanner, meshLike);
  nextToken(scanner);
  EXPECT_FALSE(keywordEquals(scanner, "Mesh"));
  // Exactly 1023 bytes fit unchanged.
  std::string exact(1023, 'z');
  startFresh(scanner, exact);
  nextToken(scanner);
  EXPECT_EQ(current(scanner), exact);
}

TEST(TokenScanner, NextIntReadsTheLeadingDecimalIntegerSaturated) {
  TokenScanner scanner;
  const struct {
    const char* token;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"3abc", 3},
      {"12x", 12},
      {"-12", -12},
      {"+7", 7},
      {"007", 7},
      {"1.9", 1},
      {"-3.5e2", -3},
      {"abc", 0},
      {"-", 0},
      {"+", 0},
      {"--3", 0},
      {"+-3", 0},
      {"0x10", 0},
      {"x10", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"4294967296", INT32_MAX},
      {"99999999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999999999999999999", INT32_MIN},
      {"2000000000", 2000000000},
  };
  for (const auto& c : cases) {
    std::string text = c.token;
    startFresh(scanner, text);
    EXPECT_EQ(nextInt(scanner), c.value) << "token: " << c.token;
    EXPECT_EQ(current(scanner), c.token);
  }
  // Quoted tokens may begin with white space, which is skipped.
  std::string quoted = "\" \t 15x\"";
  startFresh(scanner, quoted);
  EXPECT_EQ(nextInt(scanner), 15);
  std::string empty = "  ";
  startFresh(scanner, empty);
  EXPECT_EQ(nextInt(scanner), 0);
}

TEST(TokenScanner, NextCountCutsAndReadsAsNextIntDoes) {
  // Lone digits take the short way; every other token the long one.
  const char* texts[] = {
      "3;0,1,2;", " 4,",     "\r\n 3", "9",  "0",      "12;",     "3a b",
      "3.5;",     "-3;",     "3{",     "3}", "3#c\n4", "3//c\n4", "3/4 5",
      "\"3\" 4",  "\" 3x\"", "}",      "{",  "",       "  ",      "# only a comment",
      "x3"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string source = text;
    TokenScanner byCount;
    TokenScanner byInt;
    startFresh(byCount, source);
    startFresh(byInt, source);
    for (int token = 0; token < 3; ++token) {
      EXPECT_EQ(nextCount(byCount), nextInt(byInt));
      EXPECT_EQ(current(byCount), current(byInt));
      EXPECT_EQ(byCount.currentTokenLength, byInt.currentTokenLength);
      EXPECT_EQ(byCount.position, byInt.position);
      EXPECT_EQ(byCount.openBlocks.size(), byInt.openBlocks.size());
    }
  }
}

TEST(TokenScanner, RealsAreDecimalOnlyAndRoundedToFloatFromDouble) {
  TokenScanner scanner;
  const struct {
    const char* token;
    float value;
  } cases[] = {
      {"1.5", 1.5f},
      {"-0.25", -0.25f},
      {"+2", 2.0f},
      {".5", 0.5f},
      {"-.5", -0.5f},
      {"5.", 5.0f},
      {"0.1", 0.1f},
      {"0.820374", 0.820374f},
      {"-0.680440", -0.680440f},
      {"1e3", 1000.0f},
      {"1E-2", 0.01f},
      {"2.5e+2", 250.0f},
      {"-1.25E1", -12.5f},
      // An exponent without digits does not belong to the number.
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"2E-x", 2.0f},
      // The longest leading decimal part counts; no part at all gives 0.
      {"3abc", 3.0f},
      {"1.2.3", 1.2f},
      {"1e5x", 100000.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"abc", 0.0f},
      {"e5", 0.0f},
      // Decimal only: no infinities, NaNs or hexadecimal numbers.
      {"inf", 0.0f},
      {"-inf", 0.0f},
      {"INF", 0.0f},
      {"infinity", 0.0f},
      {"nan", 0.0f},
      {"NaN", 0.0f},
      {"0x10", 0.0f},
      {"0x1p3", 0.0f},
      {"1x10", 1.0f},
      // Values at and beyond the ends of the float range.
      {"3.4028235e38", FLT_MAX},
      {"-3.4028235e38", -FLT_MAX},
      {"1e-400", 0.0f},
  };
  for (const auto& c : cases) {
    std::string text = c.token;
    startFresh(scanner, text);
    nextToken(scanner);
    ASSERT_EQ(current(scanner), c.token);
    float value = currentTokenReal(scanner);
    EXPECT_EQ(value, c.value) << "token: " << c.token;
    EXPECT_FALSE(std::isnan(value)) << "token: " << c.token;
    // nextReal reads the number while it cuts the token, to the same value and token.
    startFresh(scanner, text);
    EXPECT_EQ(nextReal(scanner), c.value) << "token: " << c.token;
    EXPECT_EQ(current(scanner), c.token);
    EXPECT_EQ(scanner.position, text.c_str() + text.size());
  }
  // Beyond the float range the value rounds to an infinity of its sign.
  for (const char* token : {"1e39", "1e400", "1e99999999999999999999"}) {
    std::string text = token;
    startFresh(scanner, text);
    nextToken(scanner);
    EXPECT_EQ(currentTokenReal(scanner), INFINITY) << "token: " << token;
    text = std::string("-") + token;
    startFresh(scanner, text);
    nextToken(scanner);
    EXPECT_EQ(currentTokenReal(scanner), -INFINITY) << "token: -" << token;
  }
  // Decimal to double, then to float: 1 + 2^-24 + 1e-25 becomes exactly 1 + 2^-24 as a double,
  // a tie that rounds to even, 1.0f; a direct decimal-to-float conversion would give 1 + 2^-23.
  std::string tie = "1.0000000596046447753906251";
  startFresh(scanner, tie);
  nextToken(scanner);
  EXPECT_EQ(currentTokenReal(scanner), 1.0f);
  // A long run of digits still converts exactly.
  std::string longDigits = "0." + std::string(600, '3');
  startFresh(scanner, longDigits);
  nextToken(scanner);
  EXPECT_EQ(currentTokenReal(scanner), static_cast<float>(1.0 / 3.0));
}

TEST(TokenScanner, NumbersOfTokensLongerThan1023BytesAreReadFromTheCutToken) {
  TokenScanner scanner;
  const struct {
    std::string text;
    int32_t integer;
    float real;
  } cases[] = {
      // The digits past the cut do not count: 1022 zeros and "1" are kept.
      {std::string(1022, '0') + "12", 1, 1.0f},
      {std::string(1022, '0') + "1.5", 1, 1.0f},
      {"-" + std::string(1021, '0') + "7.5e3", -7, -7.0f},
      {std::string(1500, '0') + "5", 0, 0.0f},
      {std::string(1030, '1'), INT32_MAX, INFINITY},
      {"2." + std::string(1100, '5') + "e5", 2, 2.5555556f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    std::string text = c.text + ";next";
    startFresh(scanner, text);
    EXPECT_EQ(nextInt(scanner), c.integer);
    EXPECT_EQ(current(scanner), c.text.substr(0, 1023));
    EXPECT_EQ(scanner.position, text.c_str() + c.text.size());
    startFresh(scanner, text);
    EXPECT_EQ(nextReal(scanner), c.real);
    EXPECT_EQ(current(scanner), c.text.substr(0, 1023));
    EXPECT_EQ(scanner.position, text.c_str() + c.text.size());
    nextToken(scanner);
    EXPECT_EQ(current(scanner), "next");
  }
}

TEST(TokenScanner, RealsAgreeWithDecimalToDoubleToFloatOnRandomNumbers) {
  TokenScanner scanner;
  // Short numbers take an exact shortcut and long ones the general conversion; both must give
  // what from_chars to double, then rounding to float gives.
  std::mt19937 random(7);
  auto digits = [&](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  // Fixed ones first: near halfway between two doubles or two floats, where digits past 2^53 or
  // a second rounding change the float.
  std::vector<std::string> numbers = {"9007199254740993",
                                      "9007199254740992.5",
                                      "4503599627370497.5",
                                      "1.0000000596046447753906250",
                                      "237.96540069580079",
                                      "237.965400695800795",
                                      "544.22970581054682",
                                      "369.9558258056640881",
                                      "3.4028235677973366e38",
                                      "0.1",
                                      "1e22",
                                      "1e23",
                                      "1e-22",
                                      "1e-23"};
  while (numbers.size() < 200000) {
    std::string number = digits(1 + random() % 20);
    if (random() % 2) number.insert(random() % (number.size() + 1), ".");
    if (random() % 3 == 0) number += "e" + std::to_string(static_cast<int>(random() % 90) - 45);
    numbers.push_back(number);
  }
  int mismatches = 0;
  for (const std::string& number : numbers) {
    double wide = 0.0;
    std::from_chars(number.data(), number.data() + number.size(), wide);
    for (const std::string& text : {number, "-" + number}) {
      float expected = static_cast<float>(text[0] == '-' ? -wide : wide);
      startFresh(scanner, text);
      float got = nextReal(scanner);
      if (std::memcmp(&got, &expected, sizeof got) != 0 && ++mismatches <= 10) {
        ADD_FAILURE() << text << ": " << got << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}
