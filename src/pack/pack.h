// Building the merged texture from the meshes' own textures: finding each texture's image, reading
// it into RGBA pixels, packing the images onto pages with bleeding padding, and writing the pages
// and their description in two phases, so that the caller can put the model file in place last.
// Nothing here prints: results and the details of what went wrong go back to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../base/base.h"
#include "../platform/platform.h"

// What went wrong, for the caller to name.
enum class PackFailure {
  none,
  cannotRead,         // the file cannot be opened or read
  unknownFormat,      // not PNG, TGA, BMP, JPEG or DDS
  unsupportedFormat,  // a kind of DDS this build does not read (`detail` says which)
  damaged,            // the header or the data does not hold together, or the file is too short
                      // for the size its header gives (`detail` says how)
  beyondLimits,       // larger than kImageFileLimit, kImageSideLimit or kImagePixelLimit
  tooLargeForPage,    // with its padding the image does not fit the largest page
  badSettings,        // padding or page size out of range (`detail` says which)
  badFrameName,       // a frame name (or another name of an image) that is empty, not UTF-8
                      // or given twice
  nothingToPack,      // no image was given
  badOutputName,      // an output naming an input or another output (`detail`), or whose file
                      // name the description cannot hold (`detail` empty)
  writeFailed,        // an output could not be written (`detail`: the system's words)
};

// A failure and what it concerns.
struct PackError {
  PackFailure failure = PackFailure::none;
  std::string subject;  // the file, frame name or output path concerned
  std::string detail;   // sizes, the format met, or the system's or the library's words
};

// Finding the images.

enum class PathKind { missing, file, folder };

// What the image search asks of the file system, so that it can be tested without one.
struct FileQuery {
  virtual ~FileQuery() = default;
  // What a path names: a file, a folder or nothing.
  virtual PathKind kindOf(const std::string& path) const = 0;
  // The names in a folder ("" is the working folder), in any order; empty when it cannot be read.
  virtual std::vector<std::string> namesIn(const std::string& folder) const = 0;
};

// The system's own file system. On Windows `namesIn` gives nothing: names there already match
// whatever their letter case.
struct SystemFileQuery : FileQuery {
  // What a path names, links followed.
  PathKind kindOf(const std::string& path) const override;
  // The names in a folder.
  std::vector<std::string> namesIn(const std::string& folder) const override;
};

// The folders one run's image search has listed, each once, with their names by the form names
// are compared in: a name written in another case is then found as fast however many names its
// folder holds. Made for a run and dropped with it.
struct FolderListings {
  explicit FolderListings(const FileQuery& fileSystem) : files(fileSystem) {}
  const FileQuery& files;
  // Per folder as the search spells it: each comparison form, with its names in byte order.
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>
      folders;
};

// Where an image was found, and the places looked in before.
struct ImageSearch {
  bool found = false;
  std::string path;                 // when found
  std::vector<std::string> looked;  // each place tried in vain, in order
};

// Finds the image a material's texture name means: the name as a path from the model's folder,
// then in the model's folder and in each extra folder in turn, the name's path suffixes longest
// first ("data/tex/a.png", "tex/a.png", "a.png"; none that starts by going up a folder). A name
// component that is not there as written matches one that differs in ASCII letter case or is the
// same name in UTF-8 instead of CP932. `modelFolder` and the extra folders may end in a separator
// or not.
ImageSearch findTextureImage(const std::string& textureName, const std::string& modelFolder,
                             const std::vector<std::string>& extraFolders,
                             FolderListings& listings);

// Reading the images.

// Whether this build reads DDS files and writes DDS pages (the Windows build has no block
// codec).
#ifdef QUORVIX_DDS
inline constexpr bool kReadsDds = true;
#else
inline constexpr bool kReadsDds = false;
#endif
inline constexpr bool kWritesDds = kReadsDds;

// Decoded pixels: 8-bit RGBA, rows top to bottom, no padding between rows.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes PNG, TGA, BMP, JPEG or DDS bytes into RGBA, alpha kept (opaque where the image has
// none); `name` is the subject of any error. The size is checked against the limits first.
bool decodeImage(const uint8_t* bytes, size_t size, const std::string& name, RgbaImage& image,
                 PackError& error);

// Decodes DDS bytes: uncompressed 24- and 32-bit RGB(A), BC1, BC2 and BC3, the first surface's
// largest level; unsupportedFormat in a build without DDS.
bool decodeDds(const uint8_t* bytes, size_t size, const std::string& name, RgbaImage& image,
               PackError& error);

// Whether a size from an image's header is one to decode; sets `error` (naming `name`) if not.
bool imageWithinLimits(int64_t width, int64_t height, const std::string& name, PackError& error);

// Reads and decodes an image file.
bool readImageFile(const std::string& path, RgbaImage& image, PackError& error);

// Laying out the pages.

// The file format of the pages.
enum class PageFormat {
  png,  // deflated rows, RGB where every texel is opaque and RGBA otherwise
  dds,  // BC1 where every texel is opaque and BC3 otherwise, with mip levels
};

// The PNG compression levels: 1 is the fastest, 9 the smallest.
inline constexpr int32_t kFastestPngLevel = 1;
inline constexpr int32_t kSmallestPngLevel = 9;
// The default, chosen from the time and size of every level measured on photo-like pages.
inline constexpr int32_t kDefaultPngLevel = 3;

// How the pages are laid out and written.
struct PackSettings {
  int32_t padding = 2;      // pixels around each image, filled with copies of its border pixels
  int32_t maxSize = 4096;   // the largest page side
  bool powerOfTwo = false;  // each page side a power of two
  PageFormat pageFormat = PageFormat::png;
  int32_t pngLevel = kDefaultPngLevel;  // kFastestPngLevel to kSmallestPngLevel
  int32_t maxRepeat = 4;  // the most times a texture is tiled across or down, 1..kMostRepeats
};

// The largest padding accepted.
inline constexpr int32_t kPaddingLimit = 256;

// The least padding of DDS pages, and the one they take unless told otherwise: a block of 4x4
// texels around each image, so that no block holds two images.
inline constexpr int32_t kDdsLeastPadding = 4;

// The mip levels of a DDS page whose images have `padding` (at least kDdsLeastPadding) around
// them: every level k where padding / 2^k is still a texel, so that no image's texels bleed into
// another's at any level.
int32_t ddsMipLevels(int32_t padding);

// One image to place: the frame name the description gives it, and its size.
struct ImageToPack {
  std::string frameName;  // UTF-8
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::string> otherNames = {};  // more frames of the same pixels, sharing its place
  bool wraps = false;  // a tiled copy: its padding continues it from the opposite edge
};

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Where one image went: its own pixels, and the cell they sit in with their padding. On PNG pages
// cells have even sizes and start at even positions, so that a first mip level made of a page does
// not mix two cells; on DDS pages sizes and positions are multiples of four texels of the last mip
// level, so that no block at any level holds two cells.
struct PlacedImage {
  std::string frameName;
  std::vector<std::string> otherNames;  // frames of the same pixels, in the same place
  bool wraps = false;                   // the padding continues the image from its opposite edge
  size_t page = 0;
  PixelRect frame;  // the image's own pixels
  PixelRect cell;   // the frame with its padding, rounded up to even sides
};

struct PageSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The pages and where each image lies on them, `placed` in the order the images were given.
struct AtlasLayout {
  int32_t padding = 0;
  PageFormat format = PageFormat::png;
  int32_t mipLevels = 1;  // of each DDS page; 1 on PNG pages
  std::vector<PageSize> pages;
  std::vector<PlacedImage> placed;
  // Frame names of textures left out of the pages, written to the description ("meta"/
  // "kept_out") so that a run on it leaves them out too.
  std::vector<std::string> keptOut;
};

// Places every image on as few pages as it can, each page as small as holds what is on it. The
// same images and settings always give the same layout.
bool layoutAtlas(const std::vector<ImageToPack>& images, const PackSettings& settings,
                 AtlasLayout& layout, PackError& error);

// For each page, the indices into `layout.placed` of the images on it, in the layout's order.
std::vector<std::vector<size_t>> imagesOfPages(const AtlasLayout& layout);

// Whether an image of this size goes on a page of `settings` with its padding, and within the
// limits of an image.
bool fitsOnAPage(int64_t width, int64_t height, const PackSettings& settings);

// The RGBA pixels of one page: every image in its frame, its border pixels copied out to the
// edges of its cell (or, for an image that wraps, the pixels from its opposite edge), and
// nothing (transparent black) elsewhere. `images` are in the layout's order, each of its placed
// size; `onPage` is the page's entry of imagesOfPages.
std::vector<uint8_t> composePage(const AtlasLayout& layout, size_t page,
                                 const std::vector<RgbaImage>& images,
                                 const std::vector<size_t>& onPage);

// Rows `firstRow` to `firstRow + rowCount - 1` of composePage's pixels, every byte of them
// written into their place in `pixels`, which holds the whole page.
void composeRows(const AtlasLayout& layout, size_t page, const std::vector<RgbaImage>& images,
                 const std::vector<size_t>& onPage, int32_t firstRow, int32_t rowCount,
                 uint8_t* pixels);

// Encoding the pages.

// A PNG file of `width` x `height` RGBA pixels, rows top to bottom: 8-bit RGB where every alpha
// is 255, RGBA otherwise, each row filtered by whichever filter leaves its bytes the most alike,
// deflated at `level` (kFastestPngLevel to kSmallestPngLevel). The rows are filtered on the
// pool's threads; the bytes are the same on any number. Empty when the library fails.
std::string encodePng(const uint8_t* rgba, int32_t width, int32_t height, int32_t level,
                      WorkerPool* pool);

// Composes and encodes every page of the layout in its format, PNG at `pngLevel` or DDS, several
// side by side on the pool's threads, and hands each page's file to `write` in page order; false
// when a page could not be encoded or `write` returned false, after which no later page is
// handed over. A DDS page is BC1 where every texel is opaque and BC3 otherwise, with the
// layout's mip levels, each made from the one before cell by cell (sRGB-aware, alpha-weighted).
bool encodePages(const AtlasLayout& layout, const std::vector<RgbaImage>& images, int32_t pngLevel,
                 WorkerPool* pool,
                 const std::function<bool(size_t page, const std::string& file)>& write);

// Copies of images: tiled, tinted, and swatches of one colour.

// `image` repeated `across` times across and `down` times down.
RgbaImage tiledImage(const RgbaImage& image, int32_t across, int32_t down);

// `image` with each channel of every pixel multiplied by the level of `tint` (in 255ths),
// rounded to the nearest level: (channel * level + 127) / 255.
RgbaImage tintedImage(const RgbaImage& image, const uint8_t (&tint)[4]);

// The side of a swatch, in pixels: a few, so that filtering and the first mip levels keep it
// one colour.
inline constexpr int32_t kSwatchSide = 4;

// A kSwatchSide square of one colour.
RgbaImage swatchImage(const uint8_t (&color)[4]);

// Writing the atlas.

// The files an atlas is written to: for "dir/name.png", pages "dir/name.png", "dir/name_1.png",
// ... and the description "dir/name.json"; DDS pages "dir/name.dds", "dir/name_1.dds", ... (the
// extension as given where it is already ".dds" in any letter case).
struct AtlasFileNames {
  std::vector<std::string> pagePaths;
  std::string descriptionPath;
};

// The files of an atlas of `pageCount` pages of `format` written to `atlasPath`.
AtlasFileNames atlasFileNames(const std::string& atlasPath, size_t pageCount,
                              PageFormat format = PageFormat::png);

// The description's JSON: the hash layout ("frames", "meta") for one page, the multi-page
// layout ("textures") for several. Every name of an image is a frame of its rectangle; frames
// are in ascending byte order of their names.
std::string describeAtlas(const AtlasLayout& layout, const AtlasFileNames& names);

// Outputs written in full to temporary files, not yet in their places.
struct PreparedAtlasFiles {
  std::vector<PendingOutput> outputs;  // the pages, then the description
};

// Told, on the thread that writes the atlas, how many pages are written once another one is.
using PagesWritten = std::function<void(size_t written)>;

// Writes every page (encoded by encodePages at `pngLevel` on the pool's threads) and the
// description, each to a temporary file beside its place, telling `pagesWritten` (where given) as
// each page is done; on failure nothing is left behind. No output may name one of `keptPaths`
// (the run's inputs) or another output.
bool prepareAtlasFiles(const std::string& atlasPath, const AtlasLayout& layout,
                       const std::vector<RgbaImage>& images,
                       const std::vector<std::string>& keptPaths, int32_t pngLevel,
                       WorkerPool* pool, PreparedAtlasFiles& prepared, PackError& error,
                       const PagesWritten& pagesWritten = nullptr);

// Puts the prepared files in their places together, the description last. On failure none is
// replaced (as far as the file system can give the earlier files back) and none is left behind.
bool commitAtlasFiles(PreparedAtlasFiles& prepared, PackError& error);

// Removes every prepared file; nothing in place changes.
void discardAtlasFiles(PreparedAtlasFiles& prepared);
