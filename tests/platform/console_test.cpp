/*
 * Checks how the console picks its encoding from the environment, how text reaches it as CP932 or
 * UTF-8, and how numbers, words and lines are taken from standard input. The tests work on state
 * the whole process shares: the locale variables, the console encoding and the provided input.
 * Those that change the first two set a fixed value before they end, so later tests do not inherit
 * the last case.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "support/test_support.h"

TEST(ConsoleEncoding, TheLocaleChoosesUtf8OtherwiseCp932) {
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    TextEncoding expected;
  } cases[] = {
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", TextEncoding::cp932},
      {"", "ja_JP.utf8", "C", TextEncoding::utf8},
      {nullptr, nullptr, "C.UTF-8", TextEncoding::utf8},
      {nullptr, nullptr, "ja_JP.SJIS", TextEncoding::cp932},
      {nullptr, nullptr, nullptr, TextEncoding::cp932},
  };
  // The first variable that is set and not empty decides: in row one LC_ALL "C" beats two UTF-8
  // names, in row two an empty LC_ALL gives way to LC_CTYPE. A null pointer means unset, which is
  // not the same as empty.
  for (const auto& c : cases) {
    const char* values[] = {c.lcAll, c.lcCtype, c.lang};
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    EXPECT_EQ(defaultConsoleEncoding(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  setenv("LC_ALL", "C", 1);
}

TEST(ConsoleText, Cp932BytesComeFromTheConverter) {
  EXPECT_EQ(utf8ToCp932("完了しました。\n"),
            "\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\n");
  setConsoleEncoding(TextEncoding::cp932);
  // Arguments pass through unconverted.
  std::string printed = captureStdout([] { printText<Text::expectedToken>("\xe2\x80\x94"); });
  setConsoleEncoding(TextEncoding::utf8);
  EXPECT_EQ(printed, "\x91\x7a\x92\xe8\x83\x67\x81\x5b\x83\x4e\x83\x93\x81\x46\xe2\x80\x94\n");
}

TEST(ConsoleText, EveryFixedTextHasItsCp932Form) {
  // Back from CP932 each text must be what it was: a character the code page lacks would reach
  // the console as other bytes.
  iconv_t back = iconv_open("UTF-8", "CP932");
  ASSERT_NE(back, reinterpret_cast<iconv_t>(-1));
  for (size_t k = 0; k < static_cast<size_t>(Text::count); ++k) {
    std::string cp932 = utf8ToCp932(textOf(static_cast<Text>(k)));
    // A single CP932 byte can grow to three in UTF-8, as half-width katakana do, so four per byte
    // is ample.
    std::string utf8(4 * cp932.size() + 1, '\0');
    char* in = cp932.data();
    size_t inLeft = cp932.size();
    char* out = utf8.data();
    size_t outLeft = utf8.size();
    size_t done = iconv(back, &in, &inLeft, &out, &outLeft);
    // iconv lowers outLeft by what it wrote; the difference is the length of the text.
    utf8.resize(utf8.size() - outLeft);
    EXPECT_NE(done, static_cast<size_t>(-1)) << k;
    EXPECT_EQ(utf8, textOf(static_cast<Text>(k))) << k;
  }
  iconv_close(back);
}

TEST(ConsoleInput, NumbersAreReadLikeScanfAndBadWordsAreDropped) {
  // "12abc" gives 12 and leaves "abc" as the next, bad word. 99999999999 does not fit 32 bits and
  // is clamped to INT32_MAX, even where long is wider.
  provideStdin("  12abc -7\n+3 - 99999999999 x");
  long value = 0;
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::ok);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::notANumber);  // "abc"
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::ok);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::ok);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::notANumber);  // a lone "-"
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::ok);
  EXPECT_EQ(value, INT32_MAX);
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::notANumber);
  EXPECT_EQ(standardInput().readNumber(value), NumberInput::endOfInput);
}

TEST(ConsoleInput, LinesKeepTheirLineFeedUnreadAndWordsSplitOnBlanks) {
  provideStdin("C:\\my dir\\a.json \nnext word\n");
  std::string line;
  EXPECT_TRUE(standardInput().readLine(line));
  EXPECT_EQ(line, "C:\\my dir\\a.json ");
  std::string word;
  // The line feed readLine left behind is skipped here as a blank before the word.
  EXPECT_TRUE(standardInput().readWord(word));
  EXPECT_EQ(word, "next");
  EXPECT_TRUE(standardInput().readWord(word));
  EXPECT_EQ(word, "word");
  EXPECT_FALSE(standardInput().readWord(word));
  EXPECT_FALSE(standardInput().readLine(line));
  // The line still held the path from the first read, so this shows that a failed read empties it.
  EXPECT_EQ(line, "");
}
