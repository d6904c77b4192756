// Finding the image a material's texture name means: as a path from the model's folder, then by
// its path suffixes there and in each extra folder, ASCII case and CP932 set aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "support/test_support.h"

namespace {

// A file system of the given files; their folders exist too.
struct FakeFiles : FileQuery {
  std::map<std::string, PathKind> paths;
  mutable std::map<std::string, int> listings;  // how often each folder was listed

  explicit FakeFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      paths[file] = PathKind::file;
      for (auto folder = std::filesystem::path(file).parent_path(); folder != folder.root_path();
           folder = folder.parent_path()) {
        paths[folder.string()] = PathKind::folder;
      }
      paths["/"] = PathKind::folder;
    }
  }
  static std::string normal(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }
  PathKind kindOf(const std::string& path) const override {
    auto found = paths.find(normal(path));
    return found == paths.end() ? PathKind::missing : found->second;
  }
  std::vector<std::string> namesIn(const std::string& folder) const override {
    ++listings[normal(folder)];
    std::vector<std::string> names;
    const std::string parent = normal(folder);
    // Backwards, so that nothing may rely on the order of a listing.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
      std::filesystem::path path(it->first);
      if (it->first != "/" && path.parent_path().string() == parent) {
        names.push_back(path.filename().string());
      }
    }
    return names;
  }
};

const std::string kWallUtf8 = "\xE5\xA3\x81.tga";       // 壁.tga
const std::string kWallCp932 = "\x95\xC7.tga";          // 壁.tga as Japanese Windows writes it
const std::string kSoUtf8 = "\xE3\x82\xBD.png";         // ソ.png
const std::string kSoCp932 = "textures\\\x83\x5C.png";  // its second byte is 0x5C

TEST(FindTextureImage, PathThenItsTailsInEachFolder) {
  const FakeFiles files({"/m/textures/Wall.TGA", "/m/roof.png", "/extra/door.bmp", "/more/door.bmp",
                         "/m/" + kWallUtf8, "/m/textures/" + kSoUtf8, "/m/a.png", "/m/A.png",
                         "/m/tex.png/inside.png", "/abs/x.png", "/more/gate.png",
                         "/extra/Data/Texture/BG/sky00.jpg", "/more/BG/sky00.jpg",
                         "/more/sky01.jpg", "/m/tex/up.png", "/extra/tex/up.png"});
  const std::vector<std::string> extra = {"/extra", "/more/"};
  const struct {
    std::string name;
    std::string found;  // empty when not found
    std::vector<std::string> looked;
  } cases[] = {
      {"textures\\wall.tga", "/m/textures/Wall.TGA", {}},
      {"TEXTURES/WALL.tga", "/m/textures/Wall.TGA", {}},
      {".\\textures\\..\\roof.png", "/m/textures/../roof.png", {}},
      // A drive names another machine's disk: only the tails of the name are looked for.
      {"C:\\art\\Roof.PNG", "/m/roof.png", {"/m/art/Roof.PNG"}},
      {"C:\\art\\door.bmp",
       "/extra/door.bmp",
       {"/m/art/door.bmp", "/m/door.bmp", "/extra/art/door.bmp"}},
      {"art/gate.png",
       "/more/gate.png",
       {"/m/art/gate.png", "/m/gate.png", "/extra/art/gate.png", "/extra/gate.png",
        "/more/art/gate.png"}},
      // Each folder tries the name's tails, longest first, before the next folder.
      {"data\\TEXTURE\\BG\\sky00.jpg",
       "/extra/Data/Texture/BG/sky00.jpg",
       {"/m/data/TEXTURE/BG/sky00.jpg", "/m/TEXTURE/BG/sky00.jpg", "/m/BG/sky00.jpg",
        "/m/sky00.jpg"}},
      {"game/data/BG/sky00.jpg",
       "/more/BG/sky00.jpg",
       {"/m/game/data/BG/sky00.jpg", "/m/data/BG/sky00.jpg", "/m/BG/sky00.jpg", "/m/sky00.jpg",
        "/extra/game/data/BG/sky00.jpg", "/extra/data/BG/sky00.jpg", "/extra/BG/sky00.jpg",
        "/extra/sky00.jpg", "/more/game/data/BG/sky00.jpg", "/more/data/BG/sky00.jpg"}},
      {"/abs/BG/sky01.jpg",
       "/more/sky01.jpg",
       {"/abs/BG/sky01.jpg", "/m/abs/BG/sky01.jpg", "/m/BG/sky01.jpg", "/m/sky01.jpg",
        "/extra/abs/BG/sky01.jpg", "/extra/BG/sky01.jpg", "/extra/sky01.jpg",
        "/more/abs/BG/sky01.jpg", "/more/BG/sky01.jpg"}},
      // A name that goes up is first taken from the model's folder; no tail starts by going up.
      {"../m/tex/up.png", "/m/../m/tex/up.png", {}},
      {"..\\other\\tex\\up.png",
       "/m/tex/up.png",
       {"/m/../other/tex/up.png", "/m/other/tex/up.png"}},
      {"../other/up.png",
       "",
       {"/m/../other/up.png", "/m/other/up.png", "/m/up.png", "/extra/other/up.png",
        "/extra/up.png", "/more/other/up.png", "/more/up.png"}},
      {kWallCp932, "/m/" + kWallUtf8, {}},
      {kSoCp932, "/m/textures/" + kSoUtf8, {}},
      // The name as written first, else the first in byte order.
      {"a.png", "/m/a.png", {}},
      {"a.PNG", "/m/A.png", {}},
      {"/abs/X.png", "/abs/x.png", {}},
      // A folder is no image.
      {"tex.png", "", {"/m/tex.png", "/extra/tex.png", "/more/tex.png"}},
      {"textures/missing.tga",
       "",
       {"/m/textures/missing.tga", "/m/missing.tga", "/extra/textures/missing.tga",
        "/extra/missing.tga", "/more/textures/missing.tga", "/more/missing.tga"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    FolderListings listings(files);
    ImageSearch search = findTextureImage(c.name, "/m/", extra, listings);
    EXPECT_EQ(search.found, !c.found.empty()) << c.name;
    EXPECT_EQ(search.path, c.found) << c.name;
    EXPECT_EQ(search.looked, c.looked) << c.name;
  }
}

TEST(FindTextureImage, OnTheSystemsFileSystem) {
  const std::string dir = makeTempDir();
  std::filesystem::create_directories(dir + "/model/Textures");
  writeFile(dir + "/model/Textures/Wall.TGA", "x");
  writeFile(dir + "/model/" + kWallUtf8, "x");
  const SystemFileQuery files;
  FolderListings listings(files);
  const std::string model = dir + "/model/";
  EXPECT_EQ(findTextureImage("textures\\wall.tga", model, {}, listings).path,
            model + "Textures/Wall.TGA");
  EXPECT_EQ(findTextureImage(kWallCp932, model, {}, listings).path, model + kWallUtf8);
  ImageSearch missing = findTextureImage("roof.tga", model, {dir}, listings);
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.looked, (std::vector<std::string>{model + "roof.tga", dir + "/roof.tga"}));
}

// The run's listings are read once per folder, however many names are looked for there.
TEST(FindTextureImage, ListsEachFolderOncePerRun) {
  const FakeFiles files({"/m/Wall.png", "/extra/BG/Sky.png", "/extra/Roof.png"});
  FolderListings listings(files);
  for (int round = 0; round < 3; ++round) {
    for (const char* name : {"wall.png", "bg/sky.png", "roof.png", "door.png"}) {
      findTextureImage(name, "/m/", {"/extra"}, listings);
    }
  }
  EXPECT_EQ(findTextureImage("BG\\SKY.PNG", "/m/", {"/extra"}, listings).path, "/extra/BG/Sky.png");
  for (const auto& [folder, count] : files.listings) EXPECT_EQ(count, 1) << folder;
  EXPECT_EQ(files.listings.count("/m"), 1u);
  EXPECT_EQ(files.listings.count("/extra"), 1u);
  EXPECT_EQ(files.listings.count("/extra/BG"), 1u);
}

}  // namespace
