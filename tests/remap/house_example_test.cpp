// The bundled example, merged whole: every face's coordinates must land inside its texture's
// rectangle of the merged texture.
#include <gtest/gtest.h>
#include <picojson.h>

#include <map>
#include <string>

#include "atlas/atlas.h"
#include "driver/driver.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

// Runs the whole program sequence on copies of the bundled house scene and its atlas description,
// then compares the source scene with the written one, corner by corner. The source model tells
// which texture a face used and where its corners sat; the written model supplies the new
// coordinates. The bounds for those come from the JSON, scaled to the page. Meshes, faces and
// corners are paired by index, so their order has to survive the merge.
struct Rectangle {
  double left, top, right, bottom;  // in 0..1 of the merged texture
};

// The rectangles straight from the description, so the check does not lean on the tool's own
// lookups.
std::map<std::string, Rectangle> readRectangles(const std::string& json) {
  picojson::value root;
  // picojson returns an empty string when the parse succeeds.
  std::string error = picojson::parse(root, json);
  EXPECT_TRUE(error.empty()) << error;
  const picojson::object& meta = root.get("meta").get<picojson::object>();
  double width = meta.at("size").get("w").get<double>();
  double height = meta.at("size").get("h").get<double>();
  std::map<std::string, Rectangle> rectangles;
  for (const auto& [name, frame] : root.get("frames").get<picojson::object>()) {
    double x = frame.get("frame").get("x").get<double>();
    double y = frame.get("frame").get("y").get<double>();
    double w = frame.get("sourceSize").get("w").get<double>();
    double h = frame.get("sourceSize").get("h").get<double>();
    // Dividing by the page's size turns pixels into fractions: x 16 and w 32 on a page 128 wide
    // give left 0.125 and right 0.375. The extent is sourceSize, the whole source image.
    rectangles[name] = {x / width, y / height, (x + w) / width, (y + h) / height};
  }
  return rectangles;
}

TEST(HouseExample, EveryCornerLandsInsideItsTexturesRectangle) {
  const std::string examples = std::string(QUORVIX_TEST_DATA) + "/../../examples";
  std::string dir = makeTempDir();
  // The merged file is read back from beside its input, so working on copies keeps the output out
  // of the examples folder.
  writeFile(dir + "/house.x", readFile(examples + "/house.x"));
  writeFile(dir + "/house_atlas.json", readFile(examples + "/house_atlas.json"));
  std::map<std::string, Rectangle> rectangles = readRectangles(readFile(dir + "/house_atlas.json"));

  CommandLine commandLine;
  commandLine.inputPaths = {dir + "/house.x"};
  commandLine.atlasGiven = true;
  commandLine.atlasPath = dir + "/house_atlas.json";
  commandLine.noPause = true;
  XFileData input;
  XFileData merged;
  std::string console = captureStdout([&] {
    EXPECT_EQ(runSequence(commandLine), 0);
    EXPECT_TRUE(readXFile(input, (dir + "/house.x").c_str()));
    EXPECT_TRUE(readXFile(merged, (dir + "/house.x_m.x").c_str()));
  });
  ASSERT_EQ(merged.meshes.size(), input.meshes.size()) << console;

  size_t checkedCorners = 0;
  for (size_t m = 0; m < input.meshes.size(); ++m) {
    const MeshData& before = input.meshes[m];
    const MeshData& after = merged.meshes[m];
    ASSERT_EQ(after.faces.size(), before.faces.size());
    for (size_t f = 0; f < before.faces.size(); ++f) {
      // Taken from the input, since a merged material names the page and no longer the source
      // texture.
      std::string texture = faceMaterial(input, before.faces[f]).textureFileName;
      mapTextureName(texture);  // wall.tga is packed as wall.png
      // Checked before the lookup, because operator[] would add an all-zero rectangle for an
      // unknown name.
      ASSERT_EQ(rectangles.count(texture), 1u) << texture;
      const Rectangle& r = rectangles[texture];
      const MeshFace& face = after.faces[f];
      ASSERT_EQ(face.indexCount, before.faces[f].indexCount);
      for (int32_t c = 0; c < face.indexCount; ++c) {
        int32_t index = face.vertexIndices[c];
        ASSERT_GE(index, 0);
        ASSERT_LT(index, listCount(after.texCoords));
        // The geometry is untouched: the corner still sits where it did.
        const Vector3& was = before.vertices[static_cast<size_t>(before.faces[f].vertexIndices[c])];
        const Vector3& is = after.vertices[static_cast<size_t>(index)];
        EXPECT_TRUE(was.x == is.x && was.y == is.y && was.z == is.z) << "face " << f;
        const TexCoord2& coord = after.texCoords[static_cast<size_t>(index)];
        EXPECT_GE(coord.u, r.left) << texture << " face " << f << " corner " << c;
        EXPECT_LE(coord.u, r.right) << texture << " face " << f << " corner " << c;
        EXPECT_GE(coord.v, r.top) << texture << " face " << f << " corner " << c;
        EXPECT_LE(coord.v, r.bottom) << texture << " face " << f << " corner " << c;
        ++checkedCorners;
      }
    }
  }
  // A fixed total keeps the test from passing on empty meshes or skipped corners.
  EXPECT_EQ(checkedCorners, 11u);
}

}  // namespace
