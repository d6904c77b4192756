// How many meshes and materials (a renderer's draw calls) a scene has before and after a pack,
// with the meshes merged and with the colours baked as well. The scene's texture images are
// stand-ins, written in a fresh folder beside copies of its files: one colour each, of the size
// the given atlas descriptions give a frame of that name (matched by base name, extension and
// letter case aside), else 64 x 64.
//
//   quorvix_draw_calls [--frames ATLAS.json]... FILE.x...
#include <fcntl.h>
#include <picojson.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "pack/pack.h"
#include "xread/xread.h"

namespace {

namespace fs = std::filesystem;

std::string readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs `action` with standard output and standard error out of sight.
template <typename Action>
void quietly(Action action) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = dup(1);
  const int err = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  action();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(null);
  close(out);
  close(err);
}

// A name's base name without extension, in lower case: how stand-ins find their frame's size.
std::string keyOf(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

struct Size {
  int width = 64;
  int height = 64;
};

// Every frame's source size in the descriptions, by key.
std::map<std::string, Size> frameSizes(const std::vector<std::string>& atlases) {
  std::map<std::string, Size> sizes;
  auto take = [&](const std::string& name, const picojson::value& frame) {
    if (!frame.is<picojson::object>() || !frame.contains("sourceSize")) return;
    const picojson::value& size = frame.get("sourceSize");
    sizes.emplace(keyOf(name),
                  Size{int(size.get("w").get<double>()), int(size.get("h").get<double>())});
  };
  std::function<void(const picojson::value&)> frames = [&](const picojson::value& list) {
    if (list.is<picojson::object>()) {
      for (const auto& [name, frame] : list.get<picojson::object>()) take(name, frame);
    } else if (list.is<picojson::array>()) {
      for (const picojson::value& frame : list.get<picojson::array>()) {
        if (frame.contains("filename")) take(frame.get("filename").get<std::string>(), frame);
      }
    }
  };
  for (const std::string& path : atlases) {
    picojson::value root;
    std::string text = readWhole(path);
    if (!picojson::parse(root, text).empty()) continue;
    if (root.contains("frames")) frames(root.get("frames"));
    if (root.contains("textures")) {
      for (const picojson::value& page : root.get("textures").get<picojson::array>()) {
        frames(page.get("frames"));
      }
    }
  }
  return sizes;
}

struct Counts {
  size_t meshes = 0;
  size_t materials = 0;  // that faces use, those alike in every field counted once
};

Counts countsOf(const XFileData& model) {
  Counts counts;
  counts.meshes = model.meshes.size();
  const std::vector<bool> used = usedMaterials(model);
  std::set<std::string> distinct;
  for (size_t m = 0; m < model.materials.size(); ++m) {
    if (!used[m]) continue;
    const MaterialData& material = model.materials[m];
    std::string key = std::string(material.name) + '\n' + material.textureFileName + '\n';
    for (float value : material.faceColor) key += std::to_string(value) + ' ';
    for (float value : material.specularColor) key += std::to_string(value) + ' ';
    for (float value : material.emissiveColor) key += std::to_string(value) + ' ';
    distinct.insert(key + std::to_string(material.power));
  }
  counts.materials = distinct.size();
  return counts;
}

// Runs the tool in this process on `inputs` with `options`, its own output out of sight; the
// written model's counts, or none when the run did not complete.
bool runTool(std::vector<std::string> args, const std::vector<std::string>& inputs,
             const std::string& output, Counts& after) {
  args.insert(args.begin(), {"quorvix", "--no-pause", "-o", output});
  args.insert(args.end(), inputs.begin(), inputs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  bool done = false;
  XFileData written;
  quietly([&] {
    CommandLine commandLine;
    if (!parseCommandLine(int(argv.size()), argv.data(), commandLine)) return;
    RunState run = runStateFor(commandLine);
    done = runMerge(run, standardInput()) == MergeResult::completed &&
           writeMergedOutput(run, commandLine) == WriteResult::written &&
           readXFile(written, output.c_str());
  });
  after = countsOf(written);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> atlases;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      atlases.push_back(argv[++i]);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: quorvix_draw_calls [--frames ATLAS.json]... FILE.x...\n");
    return 2;
  }
  const std::map<std::string, Size> sizes = frameSizes(atlases);
  const fs::path dir =
      fs::temp_directory_path() / ("quorvix_draw_calls_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::string> inputs;
  for (const std::string& file : files) {
    inputs.push_back((dir / fs::path(file).filename()).string());
    fs::copy_file(file, inputs.back(), fs::copy_options::overwrite_existing);
  }
  XFileData model;
  quietly([&] {
    for (const std::string& input : inputs) readXFile(model, input.c_str());
  });
  const Counts before = countsOf(model);
  // One stand-in per texture name, where the model's folder puts it.
  std::set<std::string> written;
  size_t images = 0;
  for (const MaterialData& material : model.materials) {
    if (hasNoTexture(material) || material.passedThrough) continue;
    // By its base name in the model's folder, where the image search looks too.
    std::string name = material.textureFileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    if (name.empty() || !written.insert(name).second) continue;
    const auto found = sizes.find(keyOf(name));
    const Size size = found != sizes.end() ? found->second : Size{};
    const size_t hash = std::hash<std::string>{}(name);
    std::vector<unsigned char> pixels(size_t(size.width) * size_t(size.height) * 4);
    for (size_t p = 0; p < pixels.size(); p += 4) {
      pixels[p] = static_cast<unsigned char>(hash);
      pixels[p + 1] = static_cast<unsigned char>(hash >> 8);
      pixels[p + 2] = static_cast<unsigned char>(hash >> 16);
      pixels[p + 3] = 255;
    }
    const fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    const std::string png =
        encodePng(pixels.data(), size.width, size.height, kDefaultPngLevel, nullptr);
    std::ofstream file(path, std::ios::binary);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    images += !png.empty() && file.good();
  }
  const struct {
    const char* what;
    std::vector<std::string> options;
  } runs[] = {
      {"--pack", {}},
      {"--pack --merge-meshes", {"--merge-meshes"}},
      {"--pack --merge-meshes --bake-colors", {"--merge-meshes", "--bake-colors"}},
  };
  std::printf("%s (%zu stand-in images)\n", fs::path(files.front()).filename().string().c_str(),
              images);
  std::printf("  %-38s meshes %4zu  materials %4zu\n", "as read", before.meshes, before.materials);
  for (const auto& run : runs) {
    std::vector<std::string> options = {"--pack", (dir / "atlas.png").string()};
    options.insert(options.end(), run.options.begin(), run.options.end());
    Counts after;
    if (runTool(options, inputs, (dir / "out.x").string(), after)) {
      std::printf("  %-38s meshes %4zu  materials %4zu\n", run.what, after.meshes, after.materials);
    } else {
      std::printf("  %-38s (the run did not complete)\n", run.what);
    }
  }
  fs::remove_all(dir);
  return 0;
}
