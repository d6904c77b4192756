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

}  // namespace
