// Writing an atlas in two phases: every file complete under a temporary name first, then all put
// in place, or all removed; outputs never replace an input or one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "pack/pack.h"
#include "pack/pack_support.h"
#include "support/test_support.h"

namespace {

// Gives the file names in a folder, without their paths and in sorted order, so that a test can
// compare the whole content with a literal list and a leftover temporary file shows up as an extra
// name.
std::vector<std::string> namesInFolder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // The order a directory iterator gives is unspecified, so without the sort the comparisons could
  // fail by chance.
  std::sort(names.begin(), names.end());
  return names;
}

// Two images laid out on `pages` pages (1 or 2).
struct SmallAtlas {
  AtlasLayout layout;
  std::vector<RgbaImage> images;
};

// The limit of 24 forces two pages: side by side the images need 20 + 12 = 32 texels, stacked 20 +
// 20 = 40. Within 64 they share one page. The checks are EXPECT because ASSERT returns without a
// value, which a function returning SmallAtlas cannot do.
SmallAtlas smallAtlas(size_t pages) {
  SmallAtlas atlas;
  // The images must stay in the order and sizes of the list given to layoutAtlas below, since the
  // two are matched by index.
  atlas.images = {distinctImage(20, 20, 1, true), distinctImage(12, 20, 1000, false)};
  PackError error;
  EXPECT_TRUE(layoutAtlas({{"a.png", 20, 20}, {"b.png", 12, 20}},
                          PackSettings{2, pages == 1 ? 64 : 24, false}, atlas.layout, error));
  EXPECT_EQ(atlas.layout.pages.size(), pages);
  return atlas;
}

// The first page keeps the path's stem and later ones add _1 and _2 before the extension. A dot in
// a folder name (v1.2/atlas) or at the start of the file name (.png) begins no extension, so there
// the number goes at the end and .json is appended rather than substituted.
TEST(AtlasFileNames, PagesAndDescriptionBesideTheGivenPath) {
  const PageFormat png = PageFormat::png;
  const PageFormat dds = PageFormat::dds;
  const struct {
    std::string path;
    PageFormat format;
    std::vector<std::string> pages;
    std::string description;
  } cases[] = {
      {"out/atlas.png",
       png,
       {"out/atlas.png", "out/atlas_1.png", "out/atlas_2.png"},
       "out/atlas.json"},
      {"atlas.PNG", png, {"atlas.PNG", "atlas_1.PNG", "atlas_2.PNG"}, "atlas.json"},
      {"v1.2/atlas", png, {"v1.2/atlas", "v1.2/atlas_1", "v1.2/atlas_2"}, "v1.2/atlas.json"},
      {".png", png, {".png", ".png_1", ".png_2"}, ".png.json"},
      // DDS pages are named so, whatever the path's extension.
      {"out/atlas.png",
       dds,
       {"out/atlas.dds", "out/atlas_1.dds", "out/atlas_2.dds"},
       "out/atlas.json"},
      {"atlas.DDS", dds, {"atlas.DDS", "atlas_1.DDS", "atlas_2.DDS"}, "atlas.json"},
      {"v1.2/atlas",
       dds,
       {"v1.2/atlas.dds", "v1.2/atlas_1.dds", "v1.2/atlas_2.dds"},
       "v1.2/atlas.json"},
      {".dds", dds, {".dds.dds", ".dds_1.dds", ".dds_2.dds"}, ".dds.json"},
  };
  for (const auto& c : cases) {
    AtlasFileNames names = atlasFileNames(c.path, 3, c.format);
    EXPECT_EQ(names.pagePaths, c.pages) << c.path;
    EXPECT_EQ(names.descriptionPath, c.description) << c.path;
  }
}

TEST(PrepareAtlasFiles, NothingChangesUntilCommittedAndDiscardingLeavesNothing) {
  for (size_t pages : {size_t{1}, size_t{2}}) {
    const std::string dir = makeTempDir();
    const SmallAtlas atlas = smallAtlas(pages);
    const std::string path = dir + "/atlas.png";
    // Old files under the final names make an early overwrite visible, and show later that
    // committing replaces what is there.
    writeFile(path, "old page");
    writeFile(dir + "/atlas.json", "old description");
    PreparedAtlasFiles prepared;
    PackError error;
    ASSERT_TRUE(prepareAtlasFiles(path, atlas.layout, atlas.images, {}, kDefaultPngLevel, nullptr,
                                  prepared, error))
        << error.detail;
    // One output for each page and one for the description.
    EXPECT_EQ(prepared.outputs.size(), pages + 1);
    EXPECT_EQ(readFile(path), "old page");
    EXPECT_EQ(readFile(dir + "/atlas.json"), "old description");
    discardAtlasFiles(prepared);
    // The old files remain and no temporary is left beside them.
    EXPECT_EQ(namesInFolder(dir), (std::vector<std::string>{"atlas.json", "atlas.png"}));

    // The same object is prepared again, so discarding has to leave it fit for reuse.
    ASSERT_TRUE(prepareAtlasFiles(path, atlas.layout, atlas.images, {}, kDefaultPngLevel, nullptr,
                                  prepared, error));
    ASSERT_TRUE(commitAtlasFiles(prepared, error)) << error.detail;
    EXPECT_TRUE(prepared.outputs.empty());
    const AtlasFileNames names = atlasFileNames(path, pages);
    std::vector<std::string> expected = {"atlas.json", "atlas.png"};
    // Appending keeps the list sorted, because '.' (0x2E) comes before '_' (0x5F): atlas.png, then
    // atlas_1.png.
    if (pages == 2) expected.push_back("atlas_1.png");
    EXPECT_EQ(namesInFolder(dir), expected);
    EXPECT_EQ(readFile(names.descriptionPath), describeAtlas(atlas.layout, names));
    for (const std::string& page : names.pagePaths) {
      // The eight bytes of the PNG signature, which the old page's text cannot match.
      EXPECT_EQ(readFile(page).substr(0, 8), "\x89PNG\r\n\x1A\n") << page;
    }
  }
}

// An image under several names is a frame of each, all of its one rectangle, in both layouts.
TEST(DescribeAtlas, EveryNameOfAnImageIsAFrameOfItsRectangle) {
  for (int32_t maxSize : {64, 24}) {
    AtlasLayout layout;
    PackError error;
    ASSERT_TRUE(layoutAtlas({{"b.png", 20, 20, {"z.png", "a.png"}}, {"c.png", 12, 20}},
                            PackSettings{2, maxSize, false}, layout, error));
    const std::string path = makeTempDir() + "/atlas.json";
    // Only the description is written; reading it back has to work without the page image.
    writeFile(path, describeAtlas(layout, atlasFileNames("atlas.png", layout.pages.size())));
    std::vector<std::string> relatedPages;
    std::string where;
    AtlasDocument document;
    picojson::value root;
    // picojson returns its error text, so an empty string means the parse succeeded.
    ASSERT_EQ(picojson::parse(root, readFile(path)), "");
    ASSERT_TRUE(readAtlasFile(root, path, document, relatedPages, where)) << where;
    std::vector<std::string> names;
    for (const AtlasEntry& entry : document.entries) {
      names.push_back(entry.name);
      // The layout places images, not names: a.png, b.png and z.png all share index 0, and c.png
      // is index 1.
      const PlacedImage& placed = layout.placed[entry.name == "c.png" ? 1 : 0];
      EXPECT_EQ(entry.page, placed.page) << entry.name;
      EXPECT_EQ(entry.packing.x, placed.frame.x) << entry.name;
      EXPECT_EQ(entry.packing.y, placed.frame.y) << entry.name;
      EXPECT_EQ(entry.packing.width, placed.frame.width) << entry.name;
    }
    // Entries come page by page, sorted by name within a page. With 24 the image with three names
    // fills the first page, so z.png comes before c.png.
    const std::vector<std::string> onePage = {"a.png", "b.png", "c.png", "z.png"};
    const std::vector<std::string> twoPages = {"a.png", "b.png", "z.png", "c.png"};
    EXPECT_EQ(names, layout.pages.size() == 1 ? onePage : twoPages) << maxSize;
  }
}

TEST(PrepareAtlasFiles, OutputsThatCannotBeWrittenLeaveNothing) {
  const std::string dir = makeTempDir();
  // Two pages, so that wall.png also asks for wall_1.png, which the second case protects.
  const SmallAtlas atlas = smallAtlas(2);
  writeFile(dir + "/wall.png", "source");
  const struct {
    const char* what;
    std::string path;
    // Input paths that no output may replace. The one spelled with /./ names a file that does not
    // exist here, so the clash must be found from the path alone, despite the different spelling.
    std::vector<std::string> kept;
    PackFailure failure;
    // The output that was refused; for a clash, the detail holds the path it collides with,
    // spelled as it was given.
    std::string subject;
    std::string detail;  // checked when not empty
  } cases[] = {
      {"a page over an input",
       dir + "/wall.png",
       {dir + "/wall.png"},
       PackFailure::badOutputName,
       dir + "/wall.png",
       dir + "/wall.png"},
      {"the second page over an input",
       dir + "/wall.png",
       {dir + "/./wall_1.png"},
       PackFailure::badOutputName,
       dir + "/wall_1.png",
       dir + "/./wall_1.png"},
      {"a page over the description",
       dir + "/atlas.json",
       {},
       PackFailure::badOutputName,
       dir + "/atlas.json",
       dir + "/atlas.json"},
      {"a quote in the page name",
       dir + "/at\"las.png",
       {},
       PackFailure::badOutputName,
       dir + "/at\"las.png",
       ""},
      {"a folder that is not there",
       dir + "/none/atlas.png",
       {},
       PackFailure::writeFailed,
       dir + "/none/atlas.png",
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    PreparedAtlasFiles prepared;
    PackError error;
    EXPECT_FALSE(prepareAtlasFiles(c.path, atlas.layout, atlas.images, c.kept, kDefaultPngLevel,
                                   nullptr, prepared, error))
        << c.what;
    EXPECT_EQ(error.failure, c.failure) << c.what;
    EXPECT_EQ(error.subject, c.subject) << c.what;
    if (!c.detail.empty()) {
      EXPECT_EQ(error.detail, c.detail) << c.what;
    }
    EXPECT_TRUE(prepared.outputs.empty()) << c.what;
    // The cases share one folder, so anything a failed attempt left behind, even a newly created
    // folder, would show here.
    EXPECT_EQ(namesInFolder(dir), std::vector<std::string>{"wall.png"}) << c.what;
  }
}

}  // namespace
