// The atlas's files go out through the platform layer's outputs.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../atlas/atlas.h"
#include "../platform/platform.h"
#include "pack.h"

namespace {

// Bytes of 0x80 and above pass through unchanged, so the JSON is valid UTF-8 only if the text
// given was. The name a"b comes out as "a\"b", with its surrounding quotes.
void appendJsonString(std::string& json, const std::string& text) {
  json += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      json += escaped;
    } else {
      json += c;
    }
  }
  json += '"';
}

std::string number(int32_t value) {
  return std::to_string(value);
}

// ".dds" in any letter case.
bool isDdsExtension(const std::string& extension) {
  if (extension.size() != 4 || extension[0] != '.') return false;
  for (size_t i = 1; i < 4; ++i) {
    // Setting bit 0x20 lowers an ASCII letter: 'D' (0x44) becomes 'd' (0x64). The x only fills the
    // dot's place, so that both strings share one index.
    if ((extension[i] | 0x20) != "xdds"[i]) return false;
  }
  return true;
}

// Relies on folderOfPath giving a leading part of the path, its last separator included.
std::string fileNameOf(const std::string& path) {
  return path.substr(folderOfPath(path).size());
}

// One frame's members after its name: the image's own pixels, neither turned nor trimmed.
void appendFrameMembers(std::string& json, const PixelRect& frame) {
  const std::string w = number(frame.width);
  const std::string h = number(frame.height);
  // An untrimmed image fills its source, so the same width and height serve all three sizes. The
  // last brace closes the object the caller opened; a caller must not close it again.
  json += "\"frame\": {\"x\": " + number(frame.x) + ", \"y\": " + number(frame.y) +
          ", \"w\": " + w + ", \"h\": " + h + "}, \"rotated\": false, \"trimmed\": false, " +
          "\"spriteSourceSize\": {\"x\": 0, \"y\": 0, \"w\": " + w + ", \"h\": " + h + "}, " +
          "\"sourceSize\": {\"w\": " + w + ", \"h\": " + h + "}}";
}

void appendSize(std::string& json, const PageSize& size) {
  json += "\"size\": {\"w\": " + number(size.width) + ", \"h\": " + number(size.height) + "}";
}

// The textures kept out of the pages, after `separator`; nothing when there are none.
void appendKeptOut(std::string& json, const std::vector<std::string>& keptOut,
                   const char* separator) {
  if (keptOut.empty()) return;
  json += separator;
  json += "\"kept_out\": [";
  for (size_t i = 0; i < keptOut.size(); ++i) {
    if (i > 0) json += ", ";
    appendJsonString(json, keptOut[i]);
  }
  json += "]";
}

// One frame of the description: a name of a placed image, and the image's own pixels.
struct NamedFrame {
  // Both pointers lead into the layout's placed images, which must outlive the frame and stay
  // unchanged meanwhile.
  const std::string* name;
  const PixelRect* frame;
};

// The frames of one page (its entry of imagesOfPages), every name of each image with its
// rectangle, in ascending byte order of their names.
std::vector<NamedFrame> framesOfPage(const AtlasLayout& layout, const std::vector<size_t>& onPage) {
  std::vector<NamedFrame> frames;
  for (size_t i : onPage) {
    const PlacedImage& placed = layout.placed[i];
    frames.push_back({&placed.frameName, &placed.frame});
    // All names of an image share one rectangle: an image with two other names gives three frames.
    for (const std::string& name : placed.otherNames) frames.push_back({&name, &placed.frame});
  }
  std::sort(frames.begin(), frames.end(),
            [](const NamedFrame& a, const NamedFrame& b) { return *a.name < *b.name; });
  return frames;
}

void writeBytes(PendingOutput& output, const char* bytes, size_t size) {
  // A short write need not set errno, and a value left by an earlier call would name the wrong
  // cause; with none set, EIO stands in.
  errno = 0;
  if (std::fwrite(bytes, 1, size, output.stream) != size) {
    noteOutputError(output, errno != 0 ? errno : EIO);
  }
}

// Writes one output to a temporary file and closes it, so that a run of many pages holds few
// files open; on failure it is removed again.
template <typename Write>
bool prepareOutput(const std::string& path, Write write, PreparedAtlasFiles& prepared,
                   PackError& error) {
  PendingOutput output;
  if (!beginOutputFile(path.c_str(), output)) {
    error = {PackFailure::writeFailed, path, output.failure};
    return false;
  }
  if (!write(output)) {
    // The cause is copied into the error before the output holding it is discarded.
    error = {PackFailure::writeFailed, path, output.failure};
    discardOutputFile(output);
    return false;
  }
  if (!closeOutputFile(output)) {
    // A close may fail without noting a cause; the error should still carry one.
    if (output.failure.empty()) noteOutputError(output, EIO);
    error = {PackFailure::writeFailed, path, output.failure};
    discardOutputFile(output);
    return false;
  }
  // Outputs are kept in the order they were prepared, which prepareAtlasFiles uses to tell which
  // page comes next.
  prepared.outputs.push_back(std::move(output));
  return true;
}

// Each path's key is found once and looked up in sorted maps, so that many pages and images
// cost no more each than a few.
bool checkOutputNames(const AtlasFileNames& names, const std::vector<std::string>& keptPaths,
                      PackError& error) {
  // The maps below point into this list, so nothing may be added to it once they are filled.
  std::vector<std::string> outputs = names.pagePaths;
  outputs.push_back(names.descriptionPath);
  for (const std::string& page : names.pagePaths) {
    const std::string name = fileNameOf(page);
    if (name.empty() || !isWritableImageName(name)) {
      error = {PackFailure::badOutputName, page, "not a file name the description can hold"};
      return false;
    }
  }
  std::map<PathKey, const std::string*> kept;
  for (const std::string& path : keptPaths) {
    PathKey key;
    // Where two kept paths have one key, the first stays and is the one an error names.
    if (pathKeyOf(path, key)) kept.emplace(std::move(key), &path);
  }
  std::map<PathKey, const std::string*> written;
  for (const std::string& output : outputs) {
    PathKey key;
    if (!pathKeyOf(output, key)) continue;
    auto earlier = written.find(key);
    if (earlier != written.end()) {
      // The error's subject is the output refused, its detail the path it collides with: here an
      // earlier output, below a file to be kept.
      error = {PackFailure::badOutputName, output, *earlier->second};
      return false;
    }
    auto read = kept.find(key);
    if (read != kept.end()) {
      error = {PackFailure::badOutputName, output, *read->second};
      return false;
    }
    written.emplace(std::move(key), &output);
  }
  return true;
}

}  // namespace

// For "out/a.png" and three pages the names are out/a.png, out/a_1.png, out/a_2.png and
// out/a.json. prepareAtlasFiles and describeAtlas need one path per page, in page order.
AtlasFileNames atlasFileNames(const std::string& atlasPath, size_t pageCount, PageFormat format) {
  const std::string folder = folderOfPath(atlasPath);
  std::string stem = atlasPath.substr(folder.size());
  std::string extension;
  const size_t dot = stem.rfind('.');
  // A dot that begins the name starts no extension: ".atlas" is all stem.
  if (dot != std::string::npos && dot > 0) {
    extension = stem.substr(dot);
    stem.resize(dot);
  }
  // The first page keeps the path exactly as given, unless DDS pages need another extension:
  // "a.png" then gives a.dds and a_1.dds, while "a.DDS" stays.
  std::string first = atlasPath;
  if (format == PageFormat::dds && !isDdsExtension(extension)) {
    extension = ".dds";
    first = folder + stem + extension;
  }
  AtlasFileNames names;
  for (size_t page = 0; page < pageCount; ++page) {
    names.pagePaths.push_back(page == 0 ? first
                                        : folder + stem + "_" + std::to_string(page) + extension);
  }
  // An atlas path ending in .json gives the first page this same name; checkOutputNames compares
  // the two.
  names.descriptionPath = folder + stem + ".json";
  return names;
}

// One page gives an object of frames keyed by name, with a "meta" member; several give a
// "textures" array whose frames carry their names as "filename".
std::string describeAtlas(const AtlasLayout& layout, const AtlasFileNames& names) {
  assert(names.pagePaths.size() == layout.pages.size());
  const std::vector<std::vector<size_t>> onPages = imagesOfPages(layout);
  std::string json;
  if (layout.pages.size() == 1) {
    json += "{\"frames\": {";
    // The separator goes before each frame and gains its comma after the first, so no comma trails
    // and a page without frames still gives valid JSON.
    const char* separator = "\n";
    for (const NamedFrame& named : framesOfPage(layout, onPages[0])) {
      json += separator;
      json += "  ";
      appendJsonString(json, *named.name);
      json += ": {";
      appendFrameMembers(json, *named.frame);
      separator = ",\n";
    }
    json += "},\n\"meta\": {\"image\": ";
    // The file name alone is enough, as atlasFileNames puts pages and description in one folder.
    appendJsonString(json, fileNameOf(names.pagePaths[0]));
    json += ", ";
    appendSize(json, layout.pages[0]);
    appendKeptOut(json, layout.keptOut, ", ");
    json += "}}\n";
    return json;
  }
  json += "{\"textures\": [";
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    json += page == 0 ? "\n" : ",\n";
    json += "  {\"image\": ";
    appendJsonString(json, fileNameOf(names.pagePaths[page]));
    json += ", ";
    appendSize(json, layout.pages[page]);
    json += ", \"frames\": [";
    const char* separator = "\n";
    for (const NamedFrame& named : framesOfPage(layout, onPages[page])) {
      json += separator;
      json += "    {\"filename\": ";
      appendJsonString(json, *named.name);
      json += ", ";
      appendFrameMembers(json, *named.frame);
      separator = ",\n";
    }
    json += "]}";
  }
  json += "]";
  if (!layout.keptOut.empty()) {
    json += ",\n\"meta\": {";
    // Nothing comes before the list in this object, hence the empty separator; with one page it
    // follows the size and needs a comma.
    appendKeptOut(json, layout.keptOut, "");
    json += "}";
  }
  json += "}\n";
  return json;
}

bool prepareAtlasFiles(const std::string& atlasPath, const AtlasLayout& layout,
                       const std::vector<RgbaImage>& images,
                       const std::vector<std::string>& keptPaths, int32_t pngLevel,
                       WorkerPool* pool, PreparedAtlasFiles& prepared, PackError& error,
                       const PagesWritten& pagesWritten) {
  // Starts from an empty list, since the count of outputs serves below as a page index.
  discardAtlasFiles(prepared);
  if (layout.pages.empty()) {
    error = {PackFailure::nothingToPack, atlasPath, ""};
    return false;
  }
  bool matching = images.size() == layout.placed.size();
  for (size_t i = 0; matching && i < images.size(); ++i) {
    // The sides are widened before multiplying, so that a large image does not overflow 32 bits.
    // At four bytes a pixel, a 2 x 3 image must hold 24.
    matching = images[i].width == layout.placed[i].frame.width &&
               images[i].height == layout.placed[i].frame.height &&
               images[i].pixels.size() == 4 * size_t(images[i].width) * size_t(images[i].height);
  }
  assert(matching && "the images are the ones the layout was made for");
  if (!matching) {
    error = {PackFailure::badSettings, "images", "not the ones the layout was made for"};
    return false;
  }
  const AtlasFileNames names = atlasFileNames(atlasPath, layout.pages.size(), layout.format);
  // Names are checked before the first temporary file is begun.
  if (!checkOutputNames(names, keptPaths, error)) return false;
  auto writePage = [&](size_t page, const std::string& file) {
    auto writeFile = [&](PendingOutput& output) {
      writeBytes(output, file.data(), file.size());
      return output.failure.empty();
    };
    if (!prepareOutput(names.pagePaths[page], writeFile, prepared, error)) return false;
    // Reports a count, not an index: page 0 reports 1.
    if (pagesWritten) pagesWritten(page + 1);
    return true;
  };
  if (!encodePages(layout, images, pngLevel, pool, writePage)) {
    // A failed write has already filled the error, so none here means the encoding failed. This
    // needs the caller to pass an error still at none. With two pages prepared, the one named is
    // pagePaths[2].
    if (error.failure == PackFailure::none) {
      error = {PackFailure::writeFailed, names.pagePaths[prepared.outputs.size()],
               "the page could not be encoded"};
    }
    discardAtlasFiles(prepared);
    return false;
  }
  // The description is prepared last, after every page has succeeded.
  const std::string description = describeAtlas(layout, names);
  auto writeDescription = [&](PendingOutput& output) {
    writeBytes(output, description.data(), description.size());
    return output.failure.empty();
  };
  if (!prepareOutput(names.descriptionPath, writeDescription, prepared, error)) {
    discardAtlasFiles(prepared);
    return false;
  }
  return true;
}

bool commitAtlasFiles(PreparedAtlasFiles& prepared, PackError& error) {
  std::vector<PendingOutput*> outputs;
  for (PendingOutput& output : prepared.outputs) outputs.push_back(&output);
  size_t failed = 0;
  // Placing starts only once closing has succeeded for the whole list. Either call sets `failed`
  // to a position that is the same in both lists.
  const bool placed = closeOutputs(outputs, failed) && placeOutputs(outputs, failed);
  if (!placed) {
    const PendingOutput& output = prepared.outputs[failed];
    error = {PackFailure::writeFailed, output.targetPath, output.failure};
  }
  // Cleared only after the error has copied what it needs, and on success too, so a second commit
  // finds nothing to place.
  prepared.outputs.clear();
  return placed;
}

// Does nothing on an empty list, so it may be called before anything is prepared or after a
// failure has already cleared it.
void discardAtlasFiles(PreparedAtlasFiles& prepared) {
  for (PendingOutput& output : prepared.outputs) discardOutputFile(output);
  prepared.outputs.clear();
}
