// The one table of texts: every text in both languages, the English ones ASCII, and both
// columns of a row the same printf format, so that no call can print one language wrongly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base.h"

namespace {

// The conversions of a printf format in order ("%s", "%d", "%llu", ...); "%%" is none.
std::vector<std::string> conversions(const char* format) {
  std::vector<std::string> found;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    std::string conversion = "%";
    while (*++p && std::string("diouxXeEfgGcspn").find(*p) == std::string::npos) conversion += *p;
    if (*p) conversion += *p;
    found.push_back(conversion);
    if (!*p) break;
  }
  return found;
}

TEST(Texts, EveryTextHasBothLanguagesWithTheSameConversions) {
  for (size_t k = 0; k < static_cast<size_t>(Text::count); ++k) {
    const Text key = static_cast<Text>(k);
    const std::string japanese = textIn(key, Language::japanese);
    const std::string english = textIn(key, Language::english);
    EXPECT_EQ(japanese, textOf(key)) << k;
    EXPECT_FALSE(japanese.empty()) << k;
    EXPECT_FALSE(english.empty()) << k;
    for (char c : english) {
      EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << "text " << k << ": " << english;
    }
    EXPECT_EQ(conversions(japanese.c_str()), conversions(english.c_str())) << "text " << k;
  }
}

TEST(Texts, ConversionsAreFoundInOrder) {
  EXPECT_EQ(conversions("a %s b %d%% c %llu [%s([0]%c)]"),
            (std::vector<std::string>{"%s", "%d", "%llu", "%s", "%c"}));
  EXPECT_TRUE(conversions("100%% done").empty());
}

// The compile-time reading of a row's conversions, which every printed text's call is checked by.
TEST(Texts, TheCheckKnowsTheConversionsItChecksAndRefusesTheRest) {
  std::string most;
  for (size_t i = 0; i < kMostConversions; ++i) most += "%d";
  struct Case {
    std::string format;
    bool known;
    std::vector<Conversion> kinds;
  };
  const std::vector<Case> cases = {
      {"no conversion", true, {}},
      {"[%d] %s\n", true, {Conversion::integer, Conversion::string}},
      {"%c%u%x%ld%zu%llu%f",
       true,
       {Conversion::character, Conversion::unsignedInteger, Conversion::hexadecimal,
        Conversion::longInteger, Conversion::size, Conversion::unsignedLongLong, Conversion::real}},
      {"100%%", false, {}},
      {"%5d", false, {}},
      {"%lu", false, {}},
      {"%i", false, {}},
      {"ends in %", false, {}},
      {most, true, std::vector<Conversion>(kMostConversions, Conversion::integer)},
      {most + "%d", false, {}},
  };
  for (const Case& c : cases) {
    const Conversions found = conversionsOf(c.format.c_str());
    EXPECT_EQ(found.known, c.known) << c.format;
    if (c.known) {
      EXPECT_EQ(std::vector<Conversion>(found.kinds, found.kinds + found.count), c.kinds)
          << c.format;
    }
  }
}

TEST(Texts, ARowsColumnsAgreeOnlyWithTheSameKnownConversionsInOrder) {
  struct Case {
    const char* japanese;
    const char* english;
    bool agree;
  };
  const Case cases[] = {
      {"[%s] 面 %d\n", "[%s] face %d\n", true},
      {"%d 個 %s", "%s %d", false},
      {"[%s]", "[%s][%s]", false},
      {"%llu 個", "%zu", false},
      {"%q", "%q", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(columnsAgree(TextEntry{Text::count, c.japanese, c.english}), c.agree)
        << c.japanese << " / " << c.english;
  }
}

// The kinds an argument may have, as the compiler sees them (a call that fails does not build,
// so these are the check's answers rather than calls).
static_assert(argumentKindsFit<Text::readingFile, int, const char*>());
static_assert(argumentKindsFit<Text::readingFile, int, char*>());
static_assert(!argumentKindsFit<Text::readingFile, long, const char*>());
static_assert(!argumentKindsFit<Text::readingFile, int, std::string>());
static_assert(!argumentKindsFit<Text::readingFile, const char*, int>());
static_assert(argumentKindsFit<Text::placementNotFound, const char*, const char*, char>());
static_assert(argumentKindsFit<Text::placementNotFound, const char*, const char*, int>());
static_assert(argumentKindsFit<Text::droppedFrames, unsigned long long>());
static_assert(!argumentKindsFit<Text::droppedFrames, int>());

}  // namespace
