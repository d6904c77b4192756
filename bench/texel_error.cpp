// How far remapped coordinates land from where they sampled, by the exact rule and by
// --snap-texels, on a real model. Each texture the model's faces use gets a pseudo-random picture
// (smooth shading under hard-edged panels, the same on every machine) of a size of its own,
// placed on one page at odd offsets with its border copied into the padding around it, as a
// packer leaves it. The model is merged onto that page by each rule, and every textured corner
// whose coordinates lie in one repeat is compared with its source: the offset in texels of where it
// lands in its frame (median, and the largest), and the bilinear colour it samples on the page
// against the one it sampled in its own picture (mean and largest difference in levels of 255),
// the coordinates read back from the written file.
//
//   quorvix_texel_error MODEL.x [FOLDER]   (FOLDER receives the description; default: /tmp)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "remap/remap.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

// splitmix64: the same numbers on every machine.
struct Numbers {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// RGB in levels of 255, row after row.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<double> texels;

  const double* at(int32_t x, int32_t y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return &texels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                   3];
  }
  double* at(int32_t x, int32_t y) {
    return &texels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                   3];
  }
};

Picture blank(int32_t width, int32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.texels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0.0);
  return picture;
}

// Smooth waves of colour under rectangles of flat colour with hard edges, as painted textures
// have both.
Picture texturePicture(int32_t width, int32_t height, uint64_t seed) {
  Numbers numbers{seed};
  Picture picture = blank(width, height);
  double phase[3][2];
  for (auto& channel : phase) {
    channel[0] = numbers.unit() * 6.3;
    channel[1] = numbers.unit() * 6.3;
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t k = 0; k < 3; ++k) {
        picture.at(x, y)[k] =
            128.0 + 60.0 * std::sin(x * 0.11 + phase[k][0]) * std::cos(y * 0.07 + phase[k][1]);
      }
    }
  }
  for (int32_t panel = 0; panel < 40; ++panel) {
    const int32_t x0 = static_cast<int32_t>(numbers.unit() * width);
    const int32_t y0 = static_cast<int32_t>(numbers.unit() * height);
    const int32_t x1 = std::min(width, x0 + 2 + static_cast<int32_t>(numbers.unit() * width / 4));
    const int32_t y1 = std::min(height, y0 + 2 + static_cast<int32_t>(numbers.unit() * height / 4));
    double colour[3];
    for (double& c : colour) c = std::floor(numbers.unit() * 256.0);
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        for (int32_t k = 0; k < 3; ++k) picture.at(x, y)[k] = colour[k];
      }
    }
  }
  return picture;
}

// Bilinear at (u, v) of the picture, its edges clamped: texel centres at whole numbers plus a half.
void bilinear(const Picture& picture, double u, double v, double (&colour)[3]) {
  const double x = u * picture.width - 0.5;
  const double y = v * picture.height - 0.5;
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const double fx = x - x0;
  const double fy = y - y0;
  const auto ix = static_cast<int32_t>(x0);
  const auto iy = static_cast<int32_t>(y0);
  for (int32_t k = 0; k < 3; ++k) {
    colour[k] = (1 - fx) * (1 - fy) * picture.at(ix, iy)[k] +
                fx * (1 - fy) * picture.at(ix + 1, iy)[k] +
                (1 - fx) * fy * picture.at(ix, iy + 1)[k] + fx * fy * picture.at(ix + 1, iy + 1)[k];
  }
}

struct Frame {
  std::string name;
  int32_t x = 0, y = 0;
  Picture picture;
};

constexpr int32_t kPadding = 2;

// The frames side by side on one page, each at an odd offset, its border copied into the padding.
Picture layOut(std::vector<Frame>& frames) {
  int32_t width = kPadding + 1;
  int32_t height = 0;
  for (Frame& frame : frames) {
    frame.x = width + kPadding;
    frame.y = kPadding + 1;
    width = frame.x + frame.picture.width + kPadding + 1;
    height = std::max(height, frame.y + frame.picture.height + kPadding);
  }
  Picture page = blank(width, height);
  for (const Frame& frame : frames) {
    for (int32_t y = -kPadding; y < frame.picture.height + kPadding; ++y) {
      for (int32_t x = -kPadding; x < frame.picture.width + kPadding; ++x) {
        std::copy_n(frame.picture.at(x, y), 3, page.at(frame.x + x, frame.y + y));
      }
    }
  }
  return page;
}

// A texture's frame name as the description gives it: looked up as the run maps it, and quoted.
std::string frameName(const std::string& texture) {
  std::string mapped = texture;
  mapTextureName(mapped);
  std::string quoted;
  for (char c : mapped) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

std::string description(const std::vector<Frame>& frames, const Picture& page) {
  std::string json = "{\"frames\": {";
  for (const Frame& frame : frames) {
    const std::string w = std::to_string(frame.picture.width);
    const std::string h = std::to_string(frame.picture.height);
    if (json.back() != '{') json += ", ";
    json += "\"" + frameName(frame.name) + "\": {\"frame\": {\"x\": " + std::to_string(frame.x) +
            ", \"y\": " + std::to_string(frame.y) + ", \"w\": " + w + ", \"h\": " + h +
            "}, \"sourceSize\": {\"w\": " + w + ", \"h\": " + h + "}}";
  }
  return json +
         "}, \"meta\": {\"image\": \"page.png\", \"size\": {\"w\": " + std::to_string(page.width) +
         ", \"h\": " + std::to_string(page.height) + "}}}\n";
}

struct Figures {
  size_t corners = 0;
  std::vector<double> offsetU, offsetV;
  double colourSum = 0.0;
  double colourLargest = 0.0;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double largestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (double value : values) largest = std::max(largest, std::fabs(value));
  return largest;
}

bool measure(const std::string& modelPath, const std::string& atlasPath, const XFileData& source,
             const std::vector<Frame>& frames, const Picture& page, bool snap, Figures& figures) {
  RunState run;
  run.options.threads = 1;
  run.options.snapTexels = snap;
  run.inputPaths = {modelPath};
  run.atlasGiven = true;
  run.givenAtlasPath = atlasPath;
  if (runMerge(run, standardInput()) != MergeResult::completed) return false;
  // Measured as written: the file's six decimals are what a user's engine reads.
  const std::string writtenPath = atlasPath + ".x";
  XFileData written;
  const bool readBack =
      writeXFile(run.model, writtenPath) && readXFile(written, writtenPath.c_str());
  std::remove(writtenPath.c_str());
  if (!readBack || written.meshes.size() != source.meshes.size()) return false;
  std::map<std::string, const Frame*> frameOf;
  for (const Frame& frame : frames) frameOf[frame.name] = &frame;
  for (size_t m = 0; m < source.meshes.size(); ++m) {
    const MeshData& in = source.meshes[m];
    const MeshData& out = written.meshes[m];
    for (size_t f = 0; f < in.faces.size(); ++f) {
      auto found = frameOf.find(faceMaterial(source, in.faces[f]).textureFileName);
      if (found == frameOf.end()) continue;
      const Frame& frame = *found->second;
      // A face that lies in one repeat is moved back to the first before placement.
      const FaceRepeats repeats = faceRepeats(in, in.faces[f]);
      const double shiftU = repeats.u.fits ? repeats.u.k : 0.0;
      const double shiftV = repeats.v.fits ? repeats.v.k : 0.0;
      for (int32_t c = 0; c < in.faces[f].indexCount; ++c) {
        const int32_t from = cornerTexCoord(in, in.faces[f], c);
        const int32_t to = cornerTexCoord(out, out.faces[f], c);
        if (from < 0 || to < 0) continue;
        const TexCoord2 given = in.texCoords[static_cast<size_t>(from)];
        const double wasU = shiftedCoordinate(given.u, shiftU);
        const double wasV = shiftedCoordinate(given.v, shiftV);
        const TexCoord2 is = out.texCoords[static_cast<size_t>(to)];
        if (!(wasU >= 0.0 && wasU <= 1.0 && wasV >= 0.0 && wasV <= 1.0)) continue;
        ++figures.corners;
        figures.offsetU.push_back(static_cast<double>(is.u) * page.width - frame.x -
                                  wasU * frame.picture.width);
        figures.offsetV.push_back(static_cast<double>(is.v) * page.height - frame.y -
                                  wasV * frame.picture.height);
        double want[3], got[3];
        bilinear(frame.picture, wasU, wasV, want);
        bilinear(page, is.u, is.v, got);
        for (int32_t k = 0; k < 3; ++k) {
          const double difference = std::fabs(got[k] - want[k]);
          figures.colourSum += difference / 3.0;
          figures.colourLargest = std::max(figures.colourLargest, difference);
        }
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODEL.x [FOLDER]\n", argv[0]);
    return 2;
  }
  const std::string modelPath = argv[1];
  const std::string atlasPath = std::string(argc > 2 ? argv[2] : "/tmp") + "/quorvix_texel_error_" +
                                std::to_string(getpid()) + ".json";
  // The figures go to standard output; the merges' own lines, on either stream, nowhere.
  FILE* figuresOut = fdopen(dup(STDOUT_FILENO), "w");
  if (!figuresOut || !std::freopen("/dev/null", "w", stdout) ||
      !std::freopen("/dev/null", "w", stderr)) {
    return 1;
  }
  XFileData source;
  if (!readXFile(source, modelPath.c_str())) {
    std::fprintf(figuresOut, "%s cannot be read\n", modelPath.c_str());
    return 1;
  }
  // One picture per texture a face uses, of sizes from 64 to 512 that differ on both axes.
  const int32_t sides[] = {256, 512, 128, 64};
  std::vector<Frame> frames;
  std::map<std::string, bool> named;
  for (const MeshData& mesh : source.meshes) {
    for (const MeshFace& face : mesh.faces) {
      const MaterialData& material = faceMaterial(source, face);
      if (hasNoTexture(material) || named[material.textureFileName]) continue;
      named[material.textureFileName] = true;
      const size_t k = frames.size();
      Frame frame;
      frame.name = material.textureFileName;
      frame.picture = texturePicture(sides[k % 4], sides[(k + 1) % 4], 0x51ED + k);
      frames.push_back(std::move(frame));
    }
  }
  if (frames.empty()) {
    std::fprintf(figuresOut, "%s has no textured face\n", modelPath.c_str());
    return 1;
  }
  const Picture page = layOut(frames);
  {
    FILE* json = std::fopen(atlasPath.c_str(), "wb");
    if (!json) return 1;
    const std::string text = description(frames, page);
    std::fwrite(text.data(), 1, text.size(), json);
    std::fclose(json);
  }
  std::fprintf(figuresOut, "%s: %zu textures on a %dx%d page\n", modelPath.c_str(), frames.size(),
               page.width, page.height);
  std::fprintf(figuresOut, "%-14s %8s %18s %18s %12s %12s\n", "rule", "corners",
               "median texel u, v", "largest u, v", "mean colour", "max colour");
  for (const bool snap : {true, false}) {
    Figures figures;
    if (!measure(modelPath, atlasPath, source, frames, page, snap, figures)) {
      std::fprintf(figuresOut, "the merge failed\n");
      std::remove(atlasPath.c_str());
      return 1;
    }
    std::fprintf(figuresOut, "%-14s %8zu %8.3f, %7.3f %8.3f, %7.3f %12.2f %12.1f\n",
                 snap ? "--snap-texels" : "exact", figures.corners, median(figures.offsetU) + 0.0,
                 median(figures.offsetV) + 0.0, largestMagnitude(figures.offsetU),
                 largestMagnitude(figures.offsetV),
                 figures.corners ? figures.colourSum / static_cast<double>(figures.corners) : 0.0,
                 figures.colourLargest);
  }
  std::remove(atlasPath.c_str());
  return 0;
}
