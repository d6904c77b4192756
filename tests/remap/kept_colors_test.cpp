// Vertex colours kept in the output must stay with their vertices through the remap's splits.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/pipeline.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

// A vertex split for faces of different textures takes its colour along. colored_pair.x shares
// vertices 0 (red) and 2 (blue) between a face of a.png and one of b.png; merged and written
// with the colours kept, the copies made for the b.png face (vertices 4 and 5) carry them.
TEST(KeptColors, EveryWrittenCornerKeepsItsVertexColour) {
  const std::string data = QUORVIX_TEST_DATA;
  const std::string dir = makeTempDir();
  const std::string source = dir + "/pair.x";
  writeFile(source, readFile(data + "/remap/colored_pair.x"));
  RunState run;
  run.inputPaths = {source};
  run.atlasGiven = true;
  run.givenAtlasPath = data + "/remap/atlas.json";
  XFileData original;
  XFileData written;
  captureStdout([&] {
    ASSERT_TRUE(readXFile(original, source.c_str()));
    ASSERT_EQ(runMerge(run, standardInput()), MergeResult::completed);
    ASSERT_TRUE(writeXFile(run.model, dir + "/pair_m.x", WriteOptions{false, true}));
    ASSERT_TRUE(readXFile(written, (dir + "/pair_m.x").c_str()));
  });
  ASSERT_EQ(written.meshes.size(), 1u);
  const MeshData& before = original.meshes[0];
  const MeshData& after = written.meshes[0];
  ASSERT_EQ(after.faces.size(), before.faces.size());
  ASSERT_EQ(after.vertexColors.size(), after.vertices.size());
  for (size_t f = 0; f < before.faces.size(); ++f) {
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("face " + std::to_string(f) + " corner " + std::to_string(c));
      size_t was = static_cast<size_t>(before.faces[f].vertexIndices[c]);
      size_t now = static_cast<size_t>(after.faces[f].vertexIndices[c]);
      ASSERT_LT(now, after.vertices.size());
      EXPECT_TRUE(after.vertexColored[now]);
      EXPECT_EQ(after.vertexColors[now].r, before.vertexColors[was].r);
      EXPECT_EQ(after.vertexColors[now].g, before.vertexColors[was].g);
      EXPECT_EQ(after.vertexColors[now].b, before.vertexColors[was].b);
      EXPECT_EQ(after.vertexColors[now].a, before.vertexColors[was].a);
    }
  }
}

}  // namespace
