// Whole packs sampled back: textures of every format found by their material names, read, packed
// and written; the written pages then hold every source texel at its frame, filtering just
// outside a frame still gives the frame's own edge, the first mip level never mixes two cells,
// and the description says what the tool's own atlas reader needs.
#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "pack/pack.h"
#include "pack/pack_support.h"
#include "support/test_support.h"

namespace {

// The material's name and the file's name may differ in folder, slashes, letter case and encoding;
// the search has to get from the first to the second.
struct Source {
  SourceFormat format;
  int32_t width;
  int32_t height;
  std::string material;  // the name as the material writes it
  std::string file;      // under textures/
};

// A source's position here also picks its colours, so moving an entry changes its texels. The JPEG
// entry must stay 16x16, because encodeSource has one fixed file of that size for the format. The
// thin and single-texel images have edges where the same texel is both the first and the last of a
// row or column.
const Source kSources[] = {
    {SourceFormat::png, 24, 16, "textures\\Wall.png", "wall.png"},
    {SourceFormat::tga, 13, 7, "C:\\art\\roof.TGA", "roof.tga"},
    {SourceFormat::bmp, 9, 20, "textures/door.bmp", "door.bmp"},
    {SourceFormat::jpeg, 16, 16, "textures\\stone.jpg", "stone.jpg"},
    {SourceFormat::bc1, 10, 6, "textures\\\x95\xC7.dds", "\xE5\xA3\x81.dds"},  // 壁 in CP932
    {SourceFormat::bc3, 8, 12, "textures\\glass.dds", "glass.dds"},
    {SourceFormat::bgra32, 5, 5, "textures\\leaf.dds", "leaf.dds"},
    {SourceFormat::png, 1, 1, "dot.png", "dot.png"},
    {SourceFormat::png, 1, 30, "pole.png", "pole.png"},
    {SourceFormat::tga, 29, 2, "rail.tga", "rail.tga"},
};

// What one pack made: the layout, the pixels of each source, and the written files.
struct Pack {
  AtlasLayout layout;
  // Runs parallel to layout.placed: sources[i] holds the pixels of placed[i].
  std::vector<RgbaImage> sources;
  AtlasFileNames files;
};

// Writes the sources in `dir`/model/textures, finds and reads them as a run would, packs them
// and writes the atlas to `dir`/out/atlas.png.
Pack packSources(const std::string& dir, const PackSettings& settings,
                 const std::vector<size_t>& order) {
  std::filesystem::create_directories(dir + "/model/textures");
  std::filesystem::create_directories(dir + "/out");
  Pack pack;
  std::vector<ImageToPack> images;
  std::vector<std::string> inputs;
  // Images, pixels and input paths are appended together, so one index means the same source in
  // all three lists.
  for (size_t index : order) {
    const Source& source = kSources[index];
    RgbaImage decoded;
    // Numbers start 1000 apart and the largest source has 24 * 16 = 384 texels, so the ranges of
    // two sources don't meet. They depend on the index in kSources and not on the packing order,
    // so a reversed run writes the same textures.
    const uint32_t first = 1 + 1000 * static_cast<uint32_t>(index);
    writeFile(dir + "/model/textures/" + source.file,
              encodeSource(source.format, distinctImage(source.width, source.height, first, true),
                           first, decoded));
    const SystemFileQuery files;
    // Made after the file is written, so it can't hold a listing from before the file existed.
    FolderListings listings(files);
    ImageSearch search =
        findTextureImage(source.material, dir + "/model/", {dir + "/model/textures"}, listings);
    // EXPECT rather than ASSERT throughout this function: ASSERT returns without a value, which a
    // function returning a Pack can't do. After a failure the remaining steps still run.
    EXPECT_TRUE(search.found) << source.material;
    RgbaImage image;
    PackError error;
    EXPECT_TRUE(readImageFile(search.path, image, error)) << search.path << ": " << error.detail;
    EXPECT_TRUE(sameTexels(source.format, image, decoded)) << search.path;
    // The layout refuses names that are not UTF-8, so the CP932 name is converted first. The size
    // is taken before the next line moves the image away.
    images.push_back({nameInUtf8(source.material), image.width, image.height});
    // These are the pixels the reader gave, not the ones encodeSource predicted. The pages can
    // therefore be compared exactly even for JPEG, where the two may differ by kJpegRounding.
    pack.sources.push_back(std::move(image));
    inputs.push_back(search.path);
  }
  PackError error;
  EXPECT_TRUE(layoutAtlas(images, settings, pack.layout, error)) << error.subject;
  PreparedAtlasFiles prepared;
  const std::string atlasPath = dir + "/out/atlas.png";
  EXPECT_TRUE(prepareAtlasFiles(atlasPath, pack.layout, pack.sources, inputs, kDefaultPngLevel,
                                nullptr, prepared, error))
      << error.subject << ": " << error.detail;
  EXPECT_TRUE(commitAtlasFiles(prepared, error)) << error.subject << ": " << error.detail;
  // The names depend on the number of pages, which is known only once the layout is made.
  pack.files = atlasFileNames(atlasPath, pack.layout.pages.size());
  return pack;
}

// Every texel at its frame position; samples up to half a texel outside each edge give that
// edge's texel; every 2x2 block that touches a frame lies in its cell.
void checkPages(const Pack& pack) {
  const AtlasLayout& layout = pack.layout;
  for (size_t p = 0; p < layout.pages.size(); ++p) {
    const RgbaImage page = decodePng(pack.files.pagePaths[p]);
    // The map of owners is sized by the decoded page but filled from the layout's cells, so the
    // two sizes must agree first.
    ASSERT_EQ(page.width, layout.pages[p].width);
    ASSERT_EQ(page.height, layout.pages[p].height);
    // For each texel, the index of the image whose cell covers it, or -1 where no cell does.
    std::vector<int> owner(size_t(page.width) * size_t(page.height), -1);
    for (size_t i = 0; i < layout.placed.size(); ++i) {
      const PlacedImage& placed = layout.placed[i];
      if (placed.page != p) continue;
      const RgbaImage& source = pack.sources[i];
      const PixelRect& f = placed.frame;
      const std::string name = placed.frameName;
      for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.width; ++x) {
          ASSERT_EQ(colourOf(page, f.x + x, f.y + y), colourOf(source, x, y))
              << name << " texel " << x << "," << y;
        }
      }
      const PixelRect& cell = placed.cell;
      for (int32_t y = cell.y; y < cell.y + cell.height; ++y) {
        for (int32_t x = cell.x; x < cell.x + cell.width; ++x) {
          // Whole cells are claimed, not just frames, so two images can't share padding either.
          ASSERT_EQ(owner[size_t(y) * page.width + x], -1) << name << " overlaps";
          owner[size_t(y) * page.width + x] = static_cast<int>(i);
        }
      }
      // Without padding the texel beyond an edge may belong to a neighbour, so there is no
      // bleeding to check. The cell is claimed before this point because the mip check below needs
      // it for every padding.
      if (layout.padding == 0) continue;
      // At 0.5 outside the left edge the sample falls on the centre of the first padding texel and
      // reads it alone; at 0 it is half padding and half frame. One texel of padding is therefore
      // enough. The weights are quarters and halves, which doubles hold exactly, so the
      // comparisons can be exact.
      for (double out : {0.0, 0.25, 0.5}) {
        for (int32_t y = 0; y < f.height; ++y) {
          const double v = f.y + y + 0.5;
          EXPECT_EQ(bilinear(page, f.x - out, v), colourOf(source, 0, y)) << name << " left";
          EXPECT_EQ(bilinear(page, f.x + f.width + out, v), colourOf(source, f.width - 1, y))
              << name << " right";
        }
        for (int32_t x = 0; x < f.width; ++x) {
          const double u = f.x + x + 0.5;
          EXPECT_EQ(bilinear(page, u, f.y - out), colourOf(source, x, 0)) << name << " top";
          EXPECT_EQ(bilinear(page, u, f.y + f.height + out), colourOf(source, x, f.height - 1))
              << name << " bottom";
        }
        // Outside in both directions, the sample reads the padding diagonally beyond the corner,
        // so that must repeat the corner texel too.
        EXPECT_EQ(bilinear(page, f.x - out, f.y - out), colourOf(source, 0, 0)) << name;
        EXPECT_EQ(bilinear(page, f.x + f.width + out, f.y + f.height + out),
                  colourOf(source, f.width - 1, f.height - 1))
            << name;
      }
    }
    // The first mip level averages 2x2 blocks at even positions.
    for (int32_t y = 0; y + 1 < page.height; y += 2) {
      for (int32_t x = 0; x + 1 < page.width; x += 2) {
        // A block must have one owner throughout or none at all; even half a block of free space
        // beside a cell fails. This holds only while cells begin and end on even texels: a 13x7
        // image with padding 3 needs 19x13 and takes 20x14.
        const int first = owner[size_t(y) * page.width + x];
        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
          ASSERT_EQ(owner[size_t(y + dy) * page.width + x + dx], first)
              << "block " << x << "," << y << " on page " << p;
        }
      }
    }
  }
}

// The description, read by the tool's own atlas reader, places every frame as the layout does.
void checkDescription(const Pack& pack) {
  picojson::value root;
  const std::string text = readFile(pack.files.descriptionPath);
  // The parser returns its error message, so an empty string means success.
  ASSERT_TRUE(picojson::parse(root, text).empty()) << text;
  AtlasDocument document;
  std::vector<std::string> related;
  std::string where;
  ASSERT_TRUE(readAtlasFile(root, pack.files.descriptionPath, document, related, where)) << where;
  ASSERT_EQ(document.pages.size(), pack.layout.pages.size());
  for (size_t p = 0; p < document.pages.size(); ++p) {
    // The description names each page image without its folder.
    EXPECT_EQ(document.pages[p].imageName,
              std::filesystem::path(pack.files.pagePaths[p]).filename().string());
    EXPECT_EQ(document.pages[p].width, pack.layout.pages[p].width);
    EXPECT_EQ(document.pages[p].height, pack.layout.pages[p].height);
  }
  ASSERT_EQ(document.entries.size(), pack.layout.placed.size());
  for (const AtlasEntry& entry : document.entries) {
    // Entries are matched by name, since their order need not be that of the placements. With the
    // counts equal, an entry without a placement shows up here.
    auto placed = std::find_if(pack.layout.placed.begin(), pack.layout.placed.end(),
                               [&](const PlacedImage& p) { return p.frameName == entry.name; });
    ASSERT_NE(placed, pack.layout.placed.end()) << entry.name;
    EXPECT_EQ(entry.page, placed->page) << entry.name;
    const PackedFrame& frame = entry.packing;
    // The source size equals the frame and the trim is zero because images are packed whole.
    // Comparing all eight numbers at once shows them together on failure.
    EXPECT_EQ(
        std::vector<double>({frame.x, frame.y, frame.width, frame.height, frame.sourceWidth,
                             frame.sourceHeight, frame.trimX, frame.trimY}),
        std::vector<double>({double(placed->frame.x), double(placed->frame.y),
                             double(placed->frame.width), double(placed->frame.height),
                             double(placed->frame.width), double(placed->frame.height), 0, 0}))
        << entry.name;
    EXPECT_FALSE(frame.rotated) << entry.name;
  }
}

std::vector<size_t> inOrder() {
  std::vector<size_t> order(std::size(kSources));
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

TEST(PackSampling, PagesHoldEveryTexelAndBleedAtTheEdges) {
  // With padding 2 the cells cover 2388 texels in total, more than the 1600 of a 40x40 page, so a
  // second page is needed. With powers of two, a limit of 40 allows sides of 32 at most; the pole,
  // 30 high with padding 1, just fits.
  const struct {
    const char* what;
    PackSettings settings;
    size_t pages;  // 0: one or more
  } cases[] = {
      {"defaults", PackSettings{}, 1},
      {"odd padding", PackSettings{3, 4096, false}, 1},
      {"no padding", PackSettings{0, 4096, false}, 1},
      {"powers of two", PackSettings{2, 4096, true}, 1},
      {"pages of 40", PackSettings{2, 40, false}, 0},
      {"pages of 40, powers of two", PackSettings{1, 40, true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, so it can't find textures or pages from another.
    const Pack pack = packSources(makeTempDir(), c.settings, inOrder());
    if (c.pages) {
      EXPECT_EQ(pack.layout.pages.size(), c.pages);
    } else {
      EXPECT_GT(pack.layout.pages.size(), 1u);
    }
    for (const PageSize& page : pack.layout.pages) {
      EXPECT_LE(std::max(page.width, page.height), c.settings.maxSize);
      if (c.settings.powerOfTwo) {
        EXPECT_EQ(page.width & (page.width - 1), 0) << page.width;
        EXPECT_EQ(page.height & (page.height - 1), 0) << page.height;
      }
    }
    checkPages(pack);
    checkDescription(pack);
  }
}

TEST(PackSampling, TheSameTexturesGiveTheSameBytesInAnyOrder) {
  for (PackSettings settings : {PackSettings{}, PackSettings{2, 40, false}}) {
    std::vector<size_t> reversed = inOrder();
    std::reverse(reversed.begin(), reversed.end());
    const Pack first = packSources(makeTempDir(), settings, inOrder());
    const Pack second = packSources(makeTempDir(), settings, reversed);
    ASSERT_EQ(first.files.pagePaths.size(), second.files.pagePaths.size());
    for (size_t p = 0; p < first.files.pagePaths.size(); ++p) {
      const std::string bytes = readFile(first.files.pagePaths[p]);
      // Two empty files would compare equal as well, so the page must have content.
      EXPECT_FALSE(bytes.empty());
      EXPECT_EQ(bytes, readFile(second.files.pagePaths[p])) << "page " << p;
    }
    // The entries must come in an order that doesn't depend on the input, or the two texts would
    // differ.
    EXPECT_EQ(readFile(first.files.descriptionPath), readFile(second.files.descriptionPath));
  }
}

}  // namespace
