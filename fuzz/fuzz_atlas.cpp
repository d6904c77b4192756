// Arbitrary bytes as the atlas description of a whole merge over a small fixed scene: intake,
// the frame list and merged texture taken from it, the coverage checks that reload it, and the
// placement and remapping that use its numbers, then the writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pipeline/pipeline.h"
#include "xwrite/xwrite.h"

namespace {

// Four vertices shared by faces of two textures, one without texture and one without material;
// an unused material whose texture only the first coverage pass looks at.
const char kScene[] = R"(xof 0303txt 0032
Mesh house {
 4;
 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
 4;
 3;0,1,2;, 3;1,2,3;, 4;0,1,2,3;, 3;0,2,3;;
 MeshMaterialList {
  4;
  4;
  0, 1, 2, -1;;
  Material wall { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "C:\\art\\Wall.tga"; } }
  Material roof { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "roof.png"; } }
  Material plain { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
  Material spare { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "spare.png"; } }
 }
 MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0.5;-0.25;; }
}
)";

// Answers for every texture the description lacks and for the merged texture, and then some.
const char kAnswers[] = "64 32 16 8\n128 128 -4 2147483647\n1 1 0 0\nmerged.png 256 256\n7 7 7 7\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietConsole();
  fuzz::writeBytes(fuzz::pathIn("house.x"), reinterpret_cast<const uint8_t*>(kScene),
                   sizeof kScene - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::pathIn("atlas.json");
  static const std::string output = fuzz::pathIn("house.x_m.x");
  fuzz::writeBytes(path, data, size);
  fuzz::provideStdin(reinterpret_cast<const uint8_t*>(kAnswers), sizeof kAnswers - 1);
  RunState run;
  run.inputPaths = {fuzz::pathIn("house.x")};
  run.atlasGiven = true;
  run.givenAtlasPath = path;
  // The loose rule on half of the inputs, chosen by a byte the fuzzer controls.
  run.options.looseNames = size > 0 && (data[size - 1] & 1) != 0;
  if (runMerge(run, standardInput()) == MergeResult::completed) writeXFile(run.model, output);
  fuzz::expectOnly({"atlas.json", "house.x", "house.x_m.x"});
  std::remove(output.c_str());
  return 0;
}
