// Writes a set of photo-like textures and a scene that uses each of them once, the same bytes for
// the same arguments: COUNT PNG images of 16 to 512 pixels a side (each side on its own), smooth
// colour noise over several scales with fine grain on top, so that they compress as photographs
// do rather than as flat colour; and FOLDER/scene.x, one quad per texture.
//
//   quorvix_photo_textures FOLDER COUNT SEED
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  int32_t between(int32_t low, int32_t high) {
    return low + static_cast<int32_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Value noise on a lattice of `cell` pixels, smoothly interpolated: one octave.
struct Lattice {
  int32_t cell = 1;
  int32_t across = 0;
  std::vector<float> values;
  float at(int32_t x, int32_t y) const {
    const float fx = static_cast<float>(x) / static_cast<float>(cell);
    const float fy = static_cast<float>(y) / static_cast<float>(cell);
    const int32_t ix = static_cast<int32_t>(fx);
    const int32_t iy = static_cast<int32_t>(fy);
    float tx = fx - static_cast<float>(ix);
    float ty = fy - static_cast<float>(iy);
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto v = [&](int32_t px, int32_t py) { return values[static_cast<size_t>(py * across + px)]; };
    const float top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
    const float bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
  }
};

Lattice lattice(int32_t width, int32_t height, int32_t cell, Numbers& numbers) {
  Lattice l;
  l.cell = cell;
  l.across = width / cell + 2;
  const int32_t down = height / cell + 2;
  l.values.resize(static_cast<size_t>(l.across * down));
  for (float& value : l.values) value = static_cast<float>(numbers.unit() * 2 - 1);
  return l;
}

// One texture: a base colour, three fields of noise over scales from 64 to 4 pixels mixed into
// the channels (so that they move together, as light and material do), and grain of a few levels.
std::vector<uint8_t> photo(int32_t width, int32_t height, Numbers& numbers) {
  const int32_t cells[] = {64, 24, 9, 4};
  const float weights[] = {70, 28, 12, 6};
  std::vector<Lattice> fields[3];
  for (auto& field : fields) {
    for (int32_t cell : cells) field.push_back(lattice(width, height, cell, numbers));
  }
  float base[3];
  float mix[3][3];
  for (int c = 0; c < 3; ++c) {
    base[c] = static_cast<float>(60 + numbers.unit() * 130);
    for (int f = 0; f < 3; ++f) mix[c][f] = static_cast<float>(f == 0 ? 0.8 : numbers.unit() * 0.4);
  }
  std::vector<uint8_t> pixels(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float field[3] = {0, 0, 0};
      for (int f = 0; f < 3; ++f) {
        for (size_t o = 0; o < std::size(cells); ++o)
          field[f] += weights[o] * fields[f][o].at(x, y);
      }
      uint8_t* pixel = &pixels[4 * (static_cast<size_t>(y) * width + x)];
      const float grain = static_cast<float>(numbers.between(-2, 2));
      for (int c = 0; c < 3; ++c) {
        float value = base[c] + grain;
        for (int f = 0; f < 3; ++f) value += mix[c][f] * field[f];
        pixel[c] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
      }
      pixel[3] = 255;
    }
  }
  return pixels;
}

bool writeText(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// One quad per texture in a row, each with the whole of its texture.
std::string scene(size_t count) {
  std::string x = "xof 0303txt 0032\n\nMesh Photos {\n " + std::to_string(4 * count) + ";\n";
  for (size_t i = 0; i < count; ++i) {
    const std::string left = std::to_string(i) + ".0";
    const std::string right = std::to_string(i + 1) + ".0";
    x += " " + left + ";0.0;0.0;, " + right + ";0.0;0.0;, " + right + ";1.0;0.0;, " + left +
         ";1.0;0.0;" + (i + 1 < count ? ",\n" : ";\n");
  }
  x += " " + std::to_string(count) + ";\n";
  for (size_t i = 0; i < count; ++i) {
    const size_t v = 4 * i;
    x += " 4;" + std::to_string(v) + "," + std::to_string(v + 1) + "," + std::to_string(v + 2) +
         "," + std::to_string(v + 3) + (i + 1 < count ? ";,\n" : ";;\n");
  }
  x += " MeshTextureCoords {\n  " + std::to_string(4 * count) + ";\n";
  for (size_t i = 0; i < count; ++i) {
    x += std::string("  0.0;1.0;, 1.0;1.0;, 1.0;0.0;, 0.0;0.0;") + (i + 1 < count ? ",\n" : ";\n");
  }
  x += " }\n MeshMaterialList {\n  " + std::to_string(count) + ";\n  " + std::to_string(count) +
       ";\n";
  for (size_t i = 0; i < count; ++i) {
    x += "  " + std::to_string(i) + (i + 1 < count ? ",\n" : ";;\n");
  }
  for (size_t i = 0; i < count; ++i) {
    x += "  Material { 1.0;1.0;1.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "
         "\"photo" +
         std::to_string(i) + ".png\"; } }\n";
  }
  x += " }\n}\n";
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quorvix_photo_textures FOLDER COUNT SEED\n");
    return 2;
  }
  const std::string folder = argv[1];
  const size_t count = std::strtoul(argv[2], nullptr, 10);
  Numbers numbers{std::strtoull(argv[3], nullptr, 10)};
  // Written as a camera or a paint program would: well compressed, once.
  stbi_write_png_compression_level = 9;
  for (size_t i = 0; i < count; ++i) {
    const int32_t width = numbers.between(16, 512);
    const int32_t height = numbers.between(16, 512);
    const std::vector<uint8_t> pixels = photo(width, height, numbers);
    // Opaque: three channels, as photographs are stored.
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() / 4 * 3);
    for (size_t p = 0; p < pixels.size(); p += 4) rgb.insert(rgb.end(), &pixels[p], &pixels[p + 3]);
    const std::string path = folder + "/photo" + std::to_string(i) + ".png";
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), 3 * width)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (!writeText(folder + "/scene.x", scene(count))) {
    std::fprintf(stderr, "cannot write %s/scene.x\n", folder.c_str());
    return 1;
  }
  return 0;
}
