// Atlas descriptions the parser cannot hold: numbers beyond a double, nesting 10,000 deep. Each
// is an unreadable description (the run goes on in console entry), never an exception or a deep
// recursion, and the document loaded before stays.
#include <gtest/gtest.h>

#include <string>

#include "atlas/atlas.h"
#include "robustness/limited_child.h"
#include "support/test_support.h"

namespace {

const char kKept[] =
    "{\"frames\": {\"kept.png\": {\"frame\": {\"x\": 1, \"y\": 2}, \"sourceSize\": {\"w\": 3, "
    "\"h\": 4}}}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 8, \"h\": 8}}}";

std::string nested(const std::string& open, const std::string& close, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(AtlasLimits, UnholdableNumbersAndDeepNestingLeaveTheDescriptionUnread) {
  const std::string dir = makeTempDir();
  const std::string kept = dir + "/kept.json";
  writeFile(kept, kKept);
  const std::string frame =
      "{\"frame\": {\"x\": 0, \"y\": 0}, \"sourceSize\": {\"w\": 1, \"h\": 1}}";
  const struct {
    const char* what;
    std::string json;
  } cases[] = {
      // Found by fuzzing: the parser threw for the number, and the throw ended the process.
      {"the fuzzer's description",
       readFile(std::string(QUORVIX_TEST_DATA) + "/robustness/atlas_number_beyond_double.json")},
      {"a size beyond a double",
       "{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 1e400, \"h\": 1}}}"},
      {"a negative one", "{\"frames\": {\"a.png\": " + frame +
                             "}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": -1e400}}}"},
      {"arrays 10,000 deep", nested("[", "]", 10000)},
      // The parser limits arrays but not objects, and recursed until the stack ran out.
      {"a frame 10,000 deep",
       "{\"frames\": {\"a.png\": " + nested("{\"a\": ", "}", 10000) + "}, \"meta\": {}}"},
      {"objects 100,000 deep", nested("{\"\\\"[\": ", "}", 100000)},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/atlas.json";
    writeFile(path, c.json);
    ChildOutcome outcome = runInLimitedChild(ChildLimits{}, [&] {
      RunAtlas atlas;
      if (loadAtlasDocument(kept, atlas.document) != AtlasLoad::loaded ||
          loadAtlasDocument(path, atlas.document) == AtlasLoad::loaded) {
        return false;
      }
      return matchFrameName(atlas, NameMatch::memberNames, "kept.png", false).position != kNoFrame;
    });
    ASSERT_TRUE(outcome.finished) << c.what << ": " << outcome.how;
    EXPECT_TRUE(outcome.result) << c.what;
    EXPECT_EQ(outcome.printed, "") << c.what;
  }
}

}  // namespace
