#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "../platform/platform.h"
#include "preview.h"

namespace {

constexpr size_t kFlushThreshold = 1 << 20;
// The picture's longer side on screen, in pixels; line widths and labels are sized for it.
constexpr double kDisplaySide = 1024.0;
// Colours for the source textures, in order of first use; red is kept for faces without a place.
const char* const kPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
                                "#8c564b", "#e377c2", "#17becf", "#bcbd22"};
constexpr char kUnplacedColour[] = "#d62728";
constexpr char kUnusedFrameColour[] = "#888888";
// Labels in screen pixels: the font's size, the space between a label and its frame's left and
// right edges, its baseline below the frame's top and the height its line needs.
constexpr double kLabelFontSize = 12.0;
constexpr double kLabelInset = 3.0;
constexpr double kLabelBaseline = 14.0;
constexpr double kLabelLineHeight = 17.0;
// Screen pixels between the pages of a picture of several, and of the band above each page that
// holds its caption, whose baseline lies kCaptionRaise above the page.
constexpr double kPageGap = 16.0;
constexpr double kCaptionBand = 20.0;
constexpr double kCaptionRaise = 6.0;

// Collects the document and hands it to the file in large pieces.
struct PreviewBuffer {
  FILE* stream = nullptr;
  std::string pending;
  bool failed = false;
  int error = 0;  // errno of the first failed write

  void flush() {
    if (!pending.empty() &&
        std::fwrite(pending.data(), 1, pending.size(), stream) != pending.size()) {
      if (!failed) error = errno;
      failed = true;
    }
    pending.clear();
  }
  void maybeFlush() {
    if (pending.size() >= kFlushThreshold) flush();
  }
};

// One face to draw, found by its mesh and its position there.
struct FaceRef {
  uint32_t mesh = 0;
  uint32_t face = 0;
};

// The faces of the model grouped by the path that draws them: one group per placed source
// texture, in order of first use, and a last group for faces whose texture has no place.
struct FaceGroups {
  std::vector<std::string> textures;  // one per placed texture
  std::vector<size_t> start;          // group g is faces[start[g] .. start[g + 1])
  std::vector<FaceRef> faces;
};

// A frame's rectangle with a positive width and height, as SVG wants it.
struct FrameRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

FrameRect frameRect(const AtlasFrame& frame) {
  FrameBox box = frameBox(frame);
  return FrameRect{static_cast<double>(box.left), static_cast<double>(box.top),
                   static_cast<double>(box.right - box.left),
                   static_cast<double>(box.bottom - box.top)};
}

// A face is drawn when it has three or four corners that all name a texture coordinate.
bool drawable(const MeshData& mesh, const MeshFace& face) {
  if (face.indexCount < 3 || face.indexCount > 4) return false;
  for (int32_t c = 0; c < face.indexCount; ++c) {
    if (cornerTexCoord(mesh, face, c) < 0) return false;
  }
  return true;
}

// Faces of a texture placed on another page than the one drawn.
constexpr int64_t kOtherPage = -2;

// The faces drawn on `page`; those without a place only where `withUnplaced`, so that they are
// drawn once, on the first page.
FaceGroups groupFaces(const XFileData& model, const TexturePlacementTable& placements, size_t page,
                      bool withUnplaced) {
  FaceGroups groups;
  // The group of every material, found once per material rather than once per face.
  std::unordered_map<std::string, size_t> groupOfTexture;
  std::vector<int64_t> groupOfMaterial(model.materials.size(), -1);
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const MaterialData& material = model.materials[m];
    if (hasNoTexture(material)) continue;
    const TexturePlacement* placement = findPlacement(placements, material.textureFileName);
    if (!placement) continue;
    if (placement->page != page) {
      groupOfMaterial[m] = kOtherPage;
      continue;
    }
    auto inserted = groupOfTexture.emplace(material.textureFileName, groups.textures.size());
    if (inserted.second) groups.textures.push_back(material.textureFileName);
    groupOfMaterial[m] = static_cast<int64_t>(inserted.first->second);
  }
  size_t unplaced = groups.textures.size();
  auto groupOf = [&](const MeshFace& face) {
    if (face.materialIndex < 0 ||
        static_cast<size_t>(face.materialIndex) >= groupOfMaterial.size()) {
      return unplaced;
    }
    int64_t group = groupOfMaterial[static_cast<size_t>(face.materialIndex)];
    return group == kOtherPage ? unplaced + 1 : group < 0 ? unplaced : static_cast<size_t>(group);
  };
  auto drawn = [&](const MeshData& mesh, const MeshFace& face) {
    size_t group = groupOf(face);
    return drawable(mesh, face) && (group < unplaced || (group == unplaced && withUnplaced));
  };
  // A counting sort keeps each group's faces in model order at one small record per face.
  std::vector<size_t> next(unplaced + 2, 0);
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      if (drawn(mesh, face)) ++next[groupOf(face) + 1];
    }
  }
  for (size_t g = 1; g < next.size(); ++g) next[g] += next[g - 1];
  groups.start = next;
  groups.faces.resize(next.back());
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
      const MeshFace& face = mesh.faces[f];
      if (!drawn(mesh, face)) continue;
      groups.faces[next[groupOf(face)]++] =
          FaceRef{static_cast<uint32_t>(m), static_cast<uint32_t>(f)};
    }
  }
  return groups;
}

// A style length (a line width, a font size): a few significant digits whatever the scale.
void appendLength(std::string& out, double value) {
  char digits[32];
  auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 4);
  assert(result.ec == std::errc());
  out.append(digits, result.ptr);
}

void appendAttribute(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendShortNumber(out, value, 2);
  out += '"';
}

void appendLengthAttribute(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendLength(out, value);
  out += '"';
}

void appendFacePath(PreviewBuffer& buffer, const XFileData& model, const FaceGroups& groups,
                    size_t group, double width, double height) {
  std::string& out = buffer.pending;
  for (size_t i = groups.start[group]; i < groups.start[group + 1]; ++i) {
    const MeshData& mesh = model.meshes[groups.faces[i].mesh];
    const MeshFace& face = mesh.faces[groups.faces[i].face];
    assert(face.indexCount >= 3 && face.indexCount <= 4);
    double x[4];
    double y[4];
    for (int32_t c = 0; c < face.indexCount; ++c) {
      const TexCoord2& coord = mesh.texCoords[static_cast<size_t>(cornerTexCoord(mesh, face, c))];
      x[c] = static_cast<double>(coord.u) * width;
      y[c] = static_cast<double>(coord.v) * height;
    }
    // All faces go round the same way, so that the nonzero fill covers mirrored faces laid over
    // each other instead of cutting holes where they meet.
    double area = 0.0;
    for (int32_t c = 0; c < face.indexCount; ++c) {
      int32_t n = (c + 1) % face.indexCount;
      area += x[c] * y[n] - x[n] * y[c];
    }
    out += 'M';
    for (int32_t k = 0; k < face.indexCount; ++k) {
      int32_t c = area < 0.0 ? face.indexCount - 1 - k : k;
      if (k > 0) out += ' ';
      appendShortNumber(out, x[c], 2);
      out += ' ';
      appendShortNumber(out, y[c], 2);
    }
    out += 'Z';
    buffer.maybeFlush();
  }
}

// The size of the picture, or of one page in it, in user units, which are merged texture pixels.
struct PictureScale {
  double width = 0.0;
  double height = 0.0;
  double pixel = 0.0;  // one screen pixel of the shown picture
};

// Where a page lies in the picture.
struct PageSpot {
  double x = 0.0;
  double y = 0.0;
};

// The whole picture and where each page of the merged texture lies in it. One page is the
// picture; several lie in a grid of as many columns as rows or one more, in order along its
// rows, each at the top left of a cell as large as the largest page and under its caption. The
// largest page side is shown at kDisplaySide, on every page alike.
struct PictureLayout {
  PictureScale picture;
  std::vector<PageSpot> spots;  // one per page
};

PictureLayout layoutPages(const std::vector<MergedTexture>& pages) {
  assert(!pages.empty());
  PictureLayout layout;
  double cellWidth = 0.0;
  double cellHeight = 0.0;
  for (const MergedTexture& page : pages) {
    cellWidth = std::max(cellWidth, static_cast<double>(page.width));
    cellHeight = std::max(cellHeight, static_cast<double>(page.height));
  }
  PictureScale& picture = layout.picture;
  picture.pixel = std::max(cellWidth, cellHeight) / kDisplaySide;
  if (pages.size() == 1) {
    picture.width = cellWidth;
    picture.height = cellHeight;
    layout.spots.push_back(PageSpot{});
    return layout;
  }
  size_t columns = 1;
  while (columns * columns < pages.size()) ++columns;
  const size_t rows = (pages.size() + columns - 1) / columns;
  const double gap = kPageGap * picture.pixel;
  const double band = kCaptionBand * picture.pixel;
  for (size_t i = 0; i < pages.size(); ++i) {
    layout.spots.push_back(
        PageSpot{static_cast<double>(i % columns) * (cellWidth + gap),
                 static_cast<double>(i / columns) * (band + cellHeight + gap) + band});
  }
  picture.width = static_cast<double>(columns) * cellWidth + static_cast<double>(columns - 1) * gap;
  picture.height =
      static_cast<double>(rows) * (band + cellHeight) + static_cast<double>(rows - 1) * gap;
  return layout;
}

// A frame takes the colour of its texture's faces, so the two are seen to belong together.
struct TextureColours {
  std::unordered_map<size_t, const char*> ofFrame;  // by position in the frame list
  std::vector<const char*> ofGroup;  // none for a placed texture without faces to draw
};

TextureColours chooseColours(const FaceGroups& groups, RunAtlas& atlas) {
  TextureColours colours;
  colours.ofGroup.assign(groups.textures.size(), nullptr);
  size_t coloured = 0;
  for (size_t g = 0; g < groups.textures.size(); ++g) {
    if (groups.start[g] == groups.start[g + 1]) continue;
    colours.ofGroup[g] = kPalette[coloured++ % (sizeof kPalette / sizeof kPalette[0])];
    size_t frame = findFramePosition(atlas, NameMatch::frameNames, groups.textures[g]);
    if (frame != kNoFrame) colours.ofFrame.emplace(frame, colours.ofGroup[g]);
  }
  return colours;
}

void appendHead(std::string& out, const PictureScale& scale) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  appendAttribute(out, "width", scale.width / scale.pixel);
  appendAttribute(out, "height", scale.height / scale.pixel);
  out += " viewBox=\"0 0 ";
  appendShortNumber(out, scale.width, 0);
  out += ' ';
  appendShortNumber(out, scale.height, 0);
  out += "\">\n";
}

void appendBackground(std::string& out, const PictureScale& scale, const std::string& imageLink) {
  out += "<rect";
  appendAttribute(out, "width", scale.width);
  appendAttribute(out, "height", scale.height);
  out += " fill=\"#fff\"/>\n";
  if (imageLink.empty()) return;
  out += "<image xlink:href=\"";
  appendUriPath(out, imageLink);
  out += '"';
  appendAttribute(out, "width", scale.width);
  appendAttribute(out, "height", scale.height);
  out += " preserveAspectRatio=\"none\"/>\n";
}

void appendFrameOutlines(PreviewBuffer& buffer, const AtlasFrameList& frames, size_t page,
                         const TextureColours& colours, const PictureScale& scale) {
  std::string& out = buffer.pending;
  // Dashed, so that faces along a frame's edge still show on top of it.
  out += "<g fill=\"none\"";
  appendLengthAttribute(out, "stroke-width", 1.5 * scale.pixel);
  out += " stroke-dasharray=\"";
  appendLength(out, 6 * scale.pixel);
  out += ' ';
  appendLength(out, 3 * scale.pixel);
  out += "\">\n";
  for (size_t i = 0; i < frames.frames.size(); ++i) {
    const AtlasFrame& frame = frames.frames[i];
    if (frame.page != page) continue;
    auto colour = colours.ofFrame.find(i);
    FrameRect rect = frameRect(frame);
    out += "<rect";
    appendAttribute(out, "x", rect.x);
    appendAttribute(out, "y", rect.y);
    appendAttribute(out, "width", rect.width);
    appendAttribute(out, "height", rect.height);
    out += " stroke=\"";
    out += colour == colours.ofFrame.end() ? kUnusedFrameColour : colour->second;
    out += "\"/>\n";
    buffer.maybeFlush();
  }
  out += "</g>\n";
}

// One path for all the faces of a group, named by its texture.
void appendGroupPath(PreviewBuffer& buffer, const XFileData& model, const FaceGroups& groups,
                     const TextureColours& colours, const PictureScale& scale, size_t group) {
  std::string& out = buffer.pending;
  bool placed = group < groups.textures.size();
  out += "<path";
  if (placed) {
    out += " stroke=\"";
    out += colours.ofGroup[group];
    out += "\" fill=\"";
    out += colours.ofGroup[group];
    out += '"';
  } else {
    // Coordinates left in their own texture's space would paint over everything if filled.
    out += " stroke=\"";
    out += kUnplacedColour;
    out += "\" fill=\"none\" stroke-dasharray=\"";
    appendLength(out, 4 * scale.pixel);
    out += ' ';
    appendLength(out, 2 * scale.pixel);
    out += '"';
  }
  out += " d=\"";
  appendFacePath(buffer, model, groups, group, scale.width, scale.height);
  out += "\"><title>";
  if (placed) {
    appendXmlText(out, groups.textures[group]);
  } else {
    out += textIn(Text::unplacedTexturesTitle, consoleLanguage());
  }
  out += "</title></path>\n";
}

void appendGroupPaths(PreviewBuffer& buffer, const XFileData& model, const FaceGroups& groups,
                      const TextureColours& colours, const PictureScale& scale) {
  std::string& out = buffer.pending;
  out += "<g stroke-linejoin=\"round\" fill-opacity=\"0.25\"";
  appendLengthAttribute(out, "stroke-width", scale.pixel);
  out += ">\n";
  // The last group, the faces without a place, is drawn too.
  for (size_t g = 0; g <= groups.textures.size(); ++g) {
    if (groups.start[g] == groups.start[g + 1]) continue;
    appendGroupPath(buffer, model, groups, colours, scale, g);
  }
  out += "</g>\n";
}

void appendFrameLabels(PreviewBuffer& buffer, const AtlasFrameList& frames, size_t page,
                       const PictureScale& scale) {
  std::string& out = buffer.pending;
  out += "<g font-family=\"sans-serif\" fill=\"#000\" stroke=\"#fff\" paint-order=\"stroke\"";
  appendLengthAttribute(out, "font-size", kLabelFontSize * scale.pixel);
  appendLengthAttribute(out, "stroke-width", 3 * scale.pixel);
  out += ">\n";
  for (const AtlasFrame& frame : frames.frames) {
    if (frame.page != page) continue;
    // A label stays inside the part of its frame that lies on the page, cut to its width; a
    // frame too low for a line of text gets none.
    FrameRect rect = frameRect(frame);
    double left = std::max(rect.x, 0.0);
    double top = std::max(rect.y, 0.0);
    double width = (std::min(rect.x + rect.width, scale.width) - left) / scale.pixel;
    double height = (std::min(rect.y + rect.height, scale.height) - top) / scale.pixel;
    if (height < kLabelLineHeight) continue;
    LabelFit fit = fitLabel(frame.name, (width - 2 * kLabelInset) / kLabelFontSize);
    if (!fit.shown) continue;
    out += "<text";
    appendAttribute(out, "x", left + kLabelInset * scale.pixel);
    appendAttribute(out, "y", top + kLabelBaseline * scale.pixel);
    out += '>';
    appendLabel(out, frame.name, fit);
    out += "</text>\n";
    buffer.maybeFlush();
  }
  out += "</g>\n";
}

void appendBorder(std::string& out, const PictureScale& scale) {
  out += "<rect";
  appendAttribute(out, "width", scale.width);
  appendAttribute(out, "height", scale.height);
  out += " fill=\"none\" stroke=\"#000\"";
  appendLengthAttribute(out, "stroke-width", 2 * scale.pixel);
  out += "/>\n";
}

// One page, drawn in this order: the frames under the faces and the labels over both.
void appendPage(PreviewBuffer& buffer, const XFileData& model, const FaceGroups& groups,
                RunAtlas& atlas, size_t page, const PictureScale& scale,
                const std::string& imageLink) {
  TextureColours colours = chooseColours(groups, atlas);
  appendBackground(buffer.pending, scale, imageLink);
  appendFrameOutlines(buffer, atlas.frames, page, colours, scale);
  appendGroupPaths(buffer, model, groups, colours, scale);
  appendFrameLabels(buffer, atlas.frames, page, scale);
  appendBorder(buffer.pending, scale);
}

// Each page's image name above it, cut to the page's width.
void appendCaptions(std::string& out, const std::vector<MergedTexture>& pages,
                    const PictureLayout& layout) {
  const double pixel = layout.picture.pixel;
  out += "<g font-family=\"sans-serif\" fill=\"#000\"";
  appendLengthAttribute(out, "font-size", kLabelFontSize * pixel);
  out += ">\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    LabelFit fit = fitLabel(pages[i].imageName, pages[i].width / pixel / kLabelFontSize);
    if (!fit.shown) continue;
    out += "<text";
    appendAttribute(out, "x", layout.spots[i].x);
    appendAttribute(out, "y", layout.spots[i].y - kCaptionRaise * pixel);
    out += '>';
    appendLabel(out, pages[i].imageName, fit);
    out += "</text>\n";
  }
  out += "</g>\n";
}

// The merged image of a page, linked from the picture; empty where there is none to link.
std::string pageImageLink(const std::string& previewPath, const RunAtlas& atlas, size_t page) {
  // A packed page is written after the picture, where the run put it.
  return page < atlas.pageFiles.size()
             ? relativeLink(previewPath, systemPath(atlas.pageFiles[page]))
             : mergedImageLink(previewPath, atlas.path, atlas.pages[page].imageName);
}

// The picture: one page as the whole of it, several each in a nested <svg> at its spot, which
// also keeps what reaches past a page (a frame, faces without a place) off its neighbours.
void appendDocument(PreviewBuffer& buffer, const std::string& previewPath, const XFileData& model,
                    const TexturePlacementTable& placements, RunAtlas& atlas) {
  const PictureLayout layout = layoutPages(atlas.pages);
  const bool several = atlas.pages.size() > 1;
  appendHead(buffer.pending, layout.picture);
  if (several) appendCaptions(buffer.pending, atlas.pages, layout);
  for (size_t page = 0; page < atlas.pages.size(); ++page) {
    const MergedTexture& merged = atlas.pages[page];
    assert(merged.width > 0 && merged.height > 0);
    PictureScale scale;
    scale.width = merged.width;
    scale.height = merged.height;
    scale.pixel = layout.picture.pixel;
    if (several) {
      std::string& out = buffer.pending;
      out += "<svg";
      appendAttribute(out, "x", layout.spots[page].x);
      appendAttribute(out, "y", layout.spots[page].y);
      appendAttribute(out, "width", scale.width);
      appendAttribute(out, "height", scale.height);
      out += ">\n";
    }
    FaceGroups groups = groupFaces(model, placements, page, page == 0);
    appendPage(buffer, model, groups, atlas, page, scale, pageImageLink(previewPath, atlas, page));
    if (several) buffer.pending += "</svg>\n";
    buffer.maybeFlush();
  }
  buffer.pending += "</svg>\n";
}

}  // namespace

bool reportPreviewFailure(const std::string& previewPath, const std::string& cause) {
  printText<Text::previewFailed>();
  printText<Text::fileName>(previewPath.c_str());
  if (!cause.empty()) printErrorText<Text::writeFailureCause>(cause.c_str());
  return false;
}

std::string mergedImageLink(const std::string& previewPath, const std::string& atlasPath,
                            const std::string& imageName) {
  namespace fs = std::filesystem;
  if (imageName.empty()) return std::string();
  std::error_code error;
  fs::path image = systemPath(atlasPath).parent_path() / systemPath(imageName);
  if (!fs::is_regular_file(image, error)) return std::string();
  return relativeLink(previewPath, image);
}

std::string relativeLink(const std::string& previewPath, const std::filesystem::path& image) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path from = fs::absolute(systemPath(previewPath), error).parent_path();
  if (error) return std::string();
  fs::path to = fs::absolute(image, error);
  if (error) return std::string();
  // Empty where no relative link exists (another drive, say): the picture then goes without.
  // UTF-8, as a browser reads the percent-encoded bytes of a file link.
  return to.lexically_normal().lexically_relative(from.lexically_normal()).generic_u8string();
}

bool writeUvPreview(const std::string& previewPath, const XFileData& model,
                    const TexturePlacementTable& placements, RunAtlas& atlas,
                    const std::vector<std::string>& filesRead, PendingOutput& output) {
  assert(!atlas.pages.empty());
  if (previewPath.empty()) return reportPreviewFailure(previewPath, "");
  // A mistyped option must not put the picture in place of a mesh or the atlas description;
  // the last mesh is read once more when the output is written.
  for (const std::string& read : filesRead) {
    if (sameFile(previewPath, read)) return reportPreviewFailure(previewPath, "");
  }
  if (!beginOutputFile(previewPath.c_str(), output)) {
    return reportPreviewFailure(previewPath, output.failure);
  }
  PreviewBuffer buffer;
  buffer.stream = output.stream;
  appendDocument(buffer, previewPath, model, placements, atlas);
  buffer.flush();
  if (buffer.failed) {
    noteOutputError(output, buffer.error);
    discardOutputFile(output);
    return reportPreviewFailure(previewPath, output.failure);
  }
  if (!closeOutputFile(output)) return reportPreviewFailure(previewPath, output.failure);
  printText<Text::previewWritten>(previewPath.c_str());
  return true;
}
