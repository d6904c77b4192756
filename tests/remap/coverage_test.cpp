// The coverage checks read the description from disk again each time they run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "atlas/atlas.h"
#include "remap/remap.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

std::string atlasWith(const std::string& frames) {
  return "{\"frames\": {" + frames +
         "}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 64, \"h\": 64}}}";
}

std::string frame(const std::string& name) {
  return "\"" + name +
         "\": {\"frame\": {\"x\": 0, \"y\": 0}, \"sourceSize\": {\"w\": 8, \"h\": 8}}";
}

XFileData modelUsing(const char* first, const char* second) {
  XFileData model;
  for (const char* texture : {first, second}) {
    MaterialData material;
    copyModelName(material.textureFileName, texture);
    addMaterial(model, material);
  }
  MeshData mesh;
  for (int32_t material : {0, 1}) {
    MeshFace face;
    face.indexCount = 3;
    face.materialIndex = material;
    mesh.faces.push_back(face);
  }
  addMesh(model, mesh);
  return model;
}

TEST(CheckTextureCoverage, SeesTheDescriptionAsOnDiskAndKeepsTheLastOneWhenItIsGone) {
  const std::string noneMissing = shown<Text::noTextureMissing>();
  const std::string heading = shown<Text::coverageHeading>();
  const std::string secondHeading = shown<Text::coverageSecondHeading>();
  std::string path = makeTempDir() + "/atlas.json";
  writeFile(path, atlasWith(frame("a.png")));
  RunAtlas atlas;
  atlas.path = path;
  CoverageProgress progress;
  captureStdout([&] { ASSERT_EQ(loadAtlasDocument(path, atlas.document), AtlasLoad::loaded); });
  XFileData model = modelUsing("a.png", "b.png");

  // b.png was added to the file after the intake: both passes find it.
  writeFile(path, atlasWith(frame("a.png") + "," + frame("b.png")));
  bool covered = false;
  std::string out = captureStdout([&] { covered = checkTextureCoverage(model, atlas, progress); });
  EXPECT_TRUE(covered);
  EXPECT_EQ(out, heading + noneMissing + secondHeading + noneMissing);

  // The file is gone: each reload reports it, and the passes use the description read last.
  std::remove(path.c_str());
  out = captureStdout([&] { covered = checkTextureCoverage(model, atlas, progress); });
  EXPECT_TRUE(covered);
  const std::string cannotRead = cannotOpenLines(path);
  EXPECT_EQ(out, cannotRead + heading + noneMissing + cannotRead + secondHeading + noneMissing);
}

// ".tga" is mapped on both sides, as the frame list maps its names: a description that names a
// texture as the model does covers it, and so does one that names it as the frame list would.
TEST(CheckTextureCoverage, MapsTgaInTheMemberNamesAsInTheMaterials) {
  const struct {
    std::string frames;
    bool covered;
  } cases[] = {
      {frame("wall.tga") + "," + frame("roof.png"), true},
      {frame("wall.png") + "," + frame("roof.png"), true},
      {frame("wall.tga") + "," + frame("roof.tga"), true},
      {frame("Wall.tga") + "," + frame("roof.png"), false},
  };
  for (const auto& c : cases) {
    const std::string path = makeTempDir() + "/atlas.json";
    writeFile(path, atlasWith(c.frames));
    RunAtlas atlas;
    atlas.path = path;
    CoverageProgress progress;
    XFileData model = modelUsing("wall.tga", "roof.png");
    bool covered = !c.covered;
    const std::string out =
        captureStdout([&] { covered = checkTextureCoverage(model, atlas, progress); });
    EXPECT_EQ(covered, c.covered) << c.frames << "\n" << out;
    EXPECT_STREQ(model.materials[0].textureFileName, "wall.png");
  }
}

}  // namespace

// Each file's check reloads the description: the parse is skipped only where the load could
// give nothing new, so an edit of the same length and a page measured from its image still count.
TEST(ReloadAtlasDocument, KeepsTheDocumentOnlyWhileEveryFileHoldsTheSameBytes) {
  const std::string folder = makeTempDir();
  const std::string path = folder + "/atlas.json";
  writeFile(path, atlasWith(frame("a.png")));
  AtlasDocument document;
  captureStdout([&] { ASSERT_EQ(loadAtlasDocument(path, document), AtlasLoad::loaded); });
  document.entries.front().name = "kept";
  EXPECT_EQ(reloadAtlasDocument(path, document), AtlasLoad::loaded);
  EXPECT_EQ(document.entries.front().name, "kept");

  writeFile(path, atlasWith(frame("b.png")));
  EXPECT_EQ(reloadAtlasDocument(path, document), AtlasLoad::loaded);
  EXPECT_EQ(document.entries.front().name, "b.png");

  // Without "size" the page's size comes from its image, which may change under the same text.
  const std::string measured =
      "{\"frames\": {" + frame("c.png") + "}, \"meta\": {\"image\": \"m.png\"}}";
  writeFile(path, measured);
  // A GIF's header, whatever the name: the size is read from the bytes.
  writeFile(folder + "/m.png", std::string("GIF89a\x10\0\x10\0\0\0\0", 13));
  ASSERT_EQ(reloadAtlasDocument(path, document), AtlasLoad::loaded);
  EXPECT_TRUE(document.measuredImages);
  document.entries.front().name = "kept";
  EXPECT_EQ(reloadAtlasDocument(path, document), AtlasLoad::loaded);
  EXPECT_EQ(document.entries.front().name, "c.png");
}

// A run over many files looks at a description untouched for a while without reading it: its
// stamp stands for its bytes. An edit that keeps the size and the time of the last write, or a
// file put in its place, still counts.
TEST(ReloadAtlasDocument, TellsByTheStampOnlyOfAFileLongUnchanged) {
  const std::string folder = makeTempDir();
  const std::string path = folder + "/atlas.json";
  const auto settle = [](const std::string& file) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  writeFile(path, atlasWith(frame("a.png")));
  settle(path);
  AtlasDocument document;
  captureStdout([&] { ASSERT_EQ(loadAtlasDocument(path, document), AtlasLoad::loaded); });
  document.entries.front().name = "kept";
  bool toldByStamps = false;
  EXPECT_EQ(reloadAtlasDocument(path, document, &toldByStamps), AtlasLoad::loaded);
  EXPECT_TRUE(toldByStamps);
  EXPECT_EQ(document.entries.front().name, "kept");

  // The same size and the same time of the last write: the change time tells.
  writeFile(path, atlasWith(frame("b.png")));
  settle(path);
  EXPECT_EQ(reloadAtlasDocument(path, document, &toldByStamps), AtlasLoad::loaded);
  EXPECT_FALSE(toldByStamps);
  EXPECT_EQ(document.entries.front().name, "b.png");

  // Another file renamed over it, with its times set as they were: another file number.
  document.entries.front().name = "kept";
  EXPECT_EQ(reloadAtlasDocument(path, document, &toldByStamps), AtlasLoad::loaded);
  EXPECT_EQ(document.entries.front().name, "kept");
  writeFile(folder + "/new.json", atlasWith(frame("c.png")));
  settle(folder + "/new.json");
  ASSERT_EQ(std::rename((folder + "/new.json").c_str(), path.c_str()), 0);
  EXPECT_EQ(reloadAtlasDocument(path, document, &toldByStamps), AtlasLoad::loaded);
  EXPECT_FALSE(toldByStamps);
  EXPECT_EQ(document.entries.front().name, "c.png");

  // Written a moment ago: the bytes tell, the stamp may not have moved yet.
  writeFile(path, atlasWith(frame("d.png")));
  captureStdout([&] { ASSERT_EQ(loadAtlasDocument(path, document), AtlasLoad::loaded); });
  EXPECT_EQ(reloadAtlasDocument(path, document, &toldByStamps), AtlasLoad::loaded);
  EXPECT_FALSE(toldByStamps);
}
