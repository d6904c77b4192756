// How the time to find a texture's image grows with the size of its folder. A folder of N images
// whose names differ from the models' in letter case ("Texture0001.PNG" for "texture0001.png"), so
// that every search misses the name as written and goes to the folder's names, is searched for
// each of its images: with the listings a run keeps (each folder listed once), and beside it with
// the folder listed afresh for every search, as before the run kept them.
//
//   quorvix_image_search [FOLDER]   (FOLDER receives the images' folders; default: a fresh one in
//   /tmp)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string numbered(const char* stem, size_t i, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%04zu%s", stem, i, extension);
  return name;
}

// A folder of `count` empty files, named in other letter cases than the models name them.
std::string imageFolder(const std::string& base, size_t count) {
  const std::string folder = base + "/" + std::to_string(count);
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < count; ++i) {
    std::FILE* file = std::fopen((folder + "/" + numbered("Texture", i, ".PNG")).c_str(), "wb");
    if (file) std::fclose(file);
  }
  return folder;
}

// Seconds to find every image of the folder, one search per model texture; false when one is
// not found.
bool searchAll(const std::string& modelFolder, size_t count, bool keepListings, double& seconds) {
  const SystemFileQuery files;
  FolderListings runListings(files);
  const Clock::time_point start = Clock::now();
  bool allFound = true;
  for (size_t i = 0; i < count; ++i) {
    FolderListings freshListings(files);
    FolderListings& listings = keepListings ? runListings : freshListings;
    allFound &= findTextureImage(numbered("texture", i, ".png"), modelFolder, {}, listings).found;
  }
  seconds = secondsSince(start);
  return allFound;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base;
  if (argc > 1) {
    base = argv[1];
  } else {
    char made[] = "/tmp/quorvix-search-bench-XXXXXX";
    if (!mkdtemp(made)) return 1;
    base = made;
  }
  std::printf("%-8s %-28s %-28s\n", "names", "the run's listings", "listed for every search");
  std::printf("%-8s %-13s %-14s %-13s %-14s\n", "", "total s", "us per miss", "total s",
              "us per miss");
  for (size_t count : {1000, 2000}) {
    const std::string folder = imageFolder(base, count);
    double kept = 0.0;
    double fresh = 0.0;
    if (!searchAll(folder, count, true, kept) || !searchAll(folder, count, false, fresh)) {
      std::fprintf(stderr, "an image of %s was not found\n", folder.c_str());
      return 1;
    }
    const double misses = static_cast<double>(count);
    std::printf("%-8zu %-13.4f %-14.2f %-13.4f %-14.2f\n", count, kept, 1e6 * kept / misses, fresh,
                1e6 * fresh / misses);
  }
  if (argc <= 1) std::filesystem::remove_all(base);
  return 0;
}
