// Atlases written by real sprite packers, merged through the whole run and the written file read
// back: every corner is compared with where the atlas puts it, worked out here from the JSON's
// own numbers, and every face with the material of its frame's page and its own look.
#include <gtest/gtest.h>
#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "support/doubles.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

// The writer's implementation is in the library (src/pack).
#include <stb_image_write.h>

namespace {

// Ends in a slash, so names such as "real/cards.json" are appended as they stand.
const std::string kAtlases = std::string(QUORVIX_TEST_DATA) + "/atlases/";

// Remembers the latest step reported, which tells how far a run got. It starts at atlasIntake, so
// that value alone does not prove that a step was started.
struct LastStep : MergeObserver {
  MergeStep last = MergeStep::atlasIntake;
  void stepStarted(MergeStep step) override { last = step; }
};

// One frame in the JSON's numbers.
struct JsonFrame {
  // Index into JsonAtlas::pages; placed() needs that page's size to turn pixels into texture
  // coordinates.
  size_t page = 0;
  double x = 0.0;
  double y = 0.0;
  double height = 0.0;  // "frame" h: the trimmed height, unrotated
  // The untrimmed size, which source coordinates from 0 to 1 span. The trim below is how far
  // inside it the packed rectangle begins.
  double sourceWidth = 0.0;
  double sourceHeight = 0.0;
  double trimX = 0.0;
  double trimY = 0.0;
  bool rotated = false;
};

struct JsonPage {
  std::string image;
  double width = 0.0;
  double height = 0.0;
};

// An image the test writes beside the description, for what its "meta" leaves out.
struct BesideImage {
  std::string name;  // none when empty
  int width = 0;
  int height = 0;
};

// The two members belong together: each frame's page number is a position in pages, so pages must
// not be reordered once frames are in.
struct JsonAtlas {
  std::vector<JsonPage> pages;
  std::map<std::string, JsonFrame> frames;  // a name's first frame, pages in order
};

// A file that does not parse, or whose root is no object, gives an empty object. Reading goes on
// after the recorded failure, and the first at() for a required key then throws.
picojson::object parseObject(const std::string& path) {
  picojson::value root;
  std::string error = picojson::parse(root, readFile(path));
  EXPECT_EQ(error, "") << path;
  return root.is<picojson::object>() ? root.get<picojson::object>() : picojson::object{};
}

// The reference points into the object passed in, which must outlive it. A missing key throws from
// at().
const picojson::object& objectAt(const picojson::object& object, const char* name) {
  return object.at(name).get<picojson::object>();
}

double numberAt(const picojson::object& object, const char* name) {
  return object.at(name).get<double>();
}

// Reads the keys that placed() needs. The "frame" width is left out, since only the height enters
// the sum, and only for rotated frames.
JsonFrame frameFrom(const picojson::object& entry, size_t page) {
  JsonFrame frame;
  frame.page = page;
  const picojson::object& rectangle = objectAt(entry, "frame");
  frame.x = numberAt(rectangle, "x");
  frame.y = numberAt(rectangle, "y");
  frame.height = numberAt(rectangle, "h");
  const picojson::object& source = objectAt(entry, "sourceSize");
  frame.sourceWidth = numberAt(source, "w");
  frame.sourceHeight = numberAt(source, "h");
  // Without this key the frame counts as untrimmed, and both offsets keep their zero.
  if (entry.count("spriteSourceSize")) {
    frame.trimX = numberAt(objectAt(entry, "spriteSourceSize"), "x");
    frame.trimY = numberAt(objectAt(entry, "spriteSourceSize"), "y");
  }
  // count() goes first because at() would throw for a description that leaves "rotated" out, which
  // means not rotated here.
  frame.rotated = entry.count("rotated") && entry.at("rotated").get<bool>();
  return frame;
}

// Must run before addPage() for the same page: the current number of pages is the index that page
// is about to get. Called the other way round, every frame would point one page too far. Frames
// come either as an array with "filename" in each entry or as an object keyed by name; emplace()
// keeps the first frame when a name comes again.
void addFrames(const picojson::value& frames, JsonAtlas& atlas) {
  const size_t page = atlas.pages.size();
  if (frames.is<picojson::array>()) {
    for (const picojson::value& entry : frames.get<picojson::array>()) {
      const picojson::object& object = entry.get<picojson::object>();
      atlas.frames.emplace(object.at("filename").get<std::string>(), frameFrom(object, page));
    }
    return;
  }
  for (const auto& [name, entry] : frames.get<picojson::object>()) {
    atlas.frames.emplace(name, frameFrom(entry.get<picojson::object>(), page));
  }
}

// Takes a page of a multi-page file or the "meta" of a single description, as both keep the image
// name and size under the same keys. Name and size fall back to the beside image separately, so a
// "meta" that names its image but lacks "size" still gets the right one of each.
void addPage(const picojson::object& page, const BesideImage& beside, JsonAtlas& atlas) {
  JsonPage added;
  added.image = page.count("image") ? page.at("image").get<std::string>() : beside.name;
  added.width = page.count("size") ? numberAt(objectAt(page, "size"), "w") : beside.width;
  added.height = page.count("size") ? numberAt(objectAt(page, "size"), "h") : beside.height;
  atlas.pages.push_back(added);
}

// The pages and frames of a description: a multi-page file's pages, or a multipack's pages with
// the given one first.
JsonAtlas readJsonAtlas(const std::string& folder, const std::string& file,
                        const BesideImage& beside) {
  JsonAtlas atlas;
  const picojson::object root = parseObject(folder + file);
  // A root "textures" array holds its pages complete, each with its own frames, image and size, so
  // "meta" is not looked at in that form.
  if (root.count("textures")) {
    for (const picojson::value& page : root.at("textures").get<picojson::array>()) {
      addFrames(page.get<picojson::object>().at("frames"), atlas);
      addPage(page.get<picojson::object>(), beside, atlas);
    }
    return atlas;
  }
  // The given description goes in first and so becomes page 0; the related ones follow in the
  // order it lists them. Giving the other file of a multipack therefore swaps the page numbers.
  std::vector<picojson::object> files = {root};
  const picojson::object& meta = objectAt(root, "meta");
  if (meta.count("related_multi_packs")) {
    // The related names are taken relative to the same folder, which is why copyScene() puts all
    // descriptions side by side.
    for (const picojson::value& other : meta.at("related_multi_packs").get<picojson::array>()) {
      files.push_back(parseObject(folder + other.get<std::string>()));
    }
  }
  for (const picojson::object& page : files) {
    addFrames(page.at("frames"), atlas);
    addPage(objectAt(page, "meta"), beside, atlas);
  }
  return atlas;
}

// Cuts towards zero, so a negative start is rounded up: -1.5 becomes -1, not -2.
int32_t whole(double value) {
  return static_cast<int32_t>(std::trunc(value));
}

// Where a source coordinate lands in its frame's merged texture: exactly, or snapped down to a
// whole source texel first.
TexCoord2 placed(const JsonFrame& frame, const JsonPage& page, TexCoord2 source, bool snapped) {
  // Widened first, so that the sums below are worked in double and rounded to float once, at the
  // end.
  const double u = source.u;
  const double v = source.v;
  // Snapping plays no part for rotated frames: both settings expect the same value. Example: a
  // frame at x 10, y 20 with height 30, source size 16 by 40, trim 2 and 4. Source u 0.25 and v
  // 0.5 are texel 4, 20, or 2, 16 inside the trimmed picture. Its packed x is 10 + 30 - 16 = 24
  // and its packed y is 20 + 2 = 22, each then divided by the page size.
  if (frame.rotated) {
    // Turned clockwise: the source's v runs leftwards across the packed pixels, its u downwards.
    return TexCoord2{
        static_cast<float>((frame.x + frame.height - (frame.sourceHeight * v - frame.trimY)) /
                           page.width),
        static_cast<float>((frame.y + (frame.sourceWidth * u - frame.trimX)) / page.height)};
  }
  // Example with size 33, value 0.5, start 10 and a page 64 wide: exactly, 10 + 16.5 gives 26.5 /
  // 64 = 0.4140625. Snapped, 16.5 is cut to 16 and the result is 26 / 64 = 0.40625. The sums hold
  // a double, so the division by the whole page size keeps its fraction.
  auto axis = [snapped](double value, double size, double start, double merged) {
    if (!snapped) return static_cast<float>((start + value * size) / whole(merged));
    const double texels = std::trunc(whole(size) * value);
    return static_cast<float>((texels + whole(start)) / whole(merged));
  };
  // The start is where the untrimmed source's corner would lie on the page. With a frame at x 10
  // and 4 columns trimmed off it is 6, so source column 4 lands on 10, the first packed pixel. It
  // can be negative near the page's edge.
  return TexCoord2{axis(u, frame.sourceWidth, frame.x - frame.trimX, page.width),
                   axis(v, frame.sourceHeight, frame.y - frame.trimY, page.height)};
}

// A float as the written file gives it back: six decimals, read to a double, then a float.
float asWritten(float value) {
  // Large enough for any finite float: "%f" writes at most a sign, 39 digits, the point and six
  // decimals. One third, for example, comes back as 0.333333, so an expected value must take this
  // way too before it can equal a written one.
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return static_cast<float>(std::strtod(text, nullptr));
}

// Without a slash rfind() gives npos, and adding 1 wraps it to 0, so the whole name is returned.
// Backslashes are not treated as separators.
std::string baseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// A scene of scenes/ and its descriptions in a fresh folder; returns the folder.
std::string copyScene(const std::string& scene, const std::vector<std::string>& atlasFiles,
                      const BesideImage& beside) {
  const std::string dir = makeTempDir() + "/";
  writeFile(dir + scene, readFile(kAtlases + "scenes/" + scene));
  for (const std::string& file : atlasFiles) {
    // The folder part is dropped, so "real/monsters.json" ends up right beside the scene, where
    // mergeScene() and readJsonAtlas() look for it by base name.
    writeFile(dir + baseName(file), readFile(kAtlases + file));
  }
  if (!beside.name.empty()) {
    // Four channels of one flat value: the cases need the image for its name and its size, not for
    // its pixels.
    std::vector<unsigned char> pixels(static_cast<size_t>(beside.width * beside.height) * 4, 0x80);
    // The last argument is the length of a row in bytes, four per pixel; the writer returns 0 on
    // failure.
    EXPECT_NE(stbi_write_png((dir + beside.name).c_str(), beside.width, beside.height, 4,
                             pixels.data(), beside.width * 4),
              0);
  }
  return dir;
}

// The defaults describe a run that did not finish, and written stays empty unless the merge
// completed, so check result before reading it.
struct MergeOutcome {
  MergeResult result = MergeResult::endedEarly;
  MergeStep lastStep = MergeStep::atlasIntake;
  std::string console;
  std::string errors;
  XFileData written;  // read back from the file written, when the merge completed
};

// Runs one merge with a fresh RunState on the files copyScene() laid out. The atlas is given up
// front, by its base name, since the copies lie flat in dir.
MergeOutcome mergeScene(const std::string& dir, const std::string& scene,
                        const std::string& atlasFile, bool looseNames, bool snapTexels = false) {
  RunState run;
  run.inputPaths = {dir + scene};
  run.atlasGiven = true;
  run.givenAtlasPath = dir + baseName(atlasFile);
  run.options.looseNames = looseNames;
  run.options.snapTexels = snapTexels;
  NoAnswers noAnswers;
  LastStep steps;
  MergeOutcome outcome;
  // The captures are nested so that one run fills both texts. Writing and reading back happen
  // inside them as well, so whatever they print is part of console or errors.
  outcome.errors = captureStderr([&] {
    outcome.console = captureStdout([&] {
      outcome.result = runMerge(run, noAnswers, &steps);
      if (outcome.result != MergeResult::completed) return;
      // The suffix follows the full scene name, as in monsters.x_m.x, so the source scene is not
      // overwritten.
      const std::string output = dir + scene + "_m.x";
      EXPECT_TRUE(writeXFile(run.model, output));
      EXPECT_TRUE(readXFile(outcome.written, output.c_str()));
    });
  });
  outcome.lastStep = steps.last;
  return outcome;
}

// One scene with its descriptions and the result wanted. Every texture name in the scene's
// materials needs an entry in frameOf, matched character for character, including the doubled
// backslashes that the scene's text holds.
struct AtlasCase {
  std::string scene;                    // in scenes/
  std::vector<std::string> atlasFiles;  // copied beside it; the run is given the first
  bool looseNames = false;
  std::map<std::string, std::string> frameOf;  // texture name as the scene writes it -> frame
  // Looked up by JsonFrame::page, so the order must be that of readJsonAtlas(), with the given
  // description's page first.
  std::vector<std::string> pageImages;         // the images the pages' materials name, in order
  BesideImage beside;
};

// Without the last argument the beside image has an empty name, and copyScene() then writes no
// image.
AtlasCase sceneOn(std::string scene, std::vector<std::string> atlasFiles, bool looseNames,
                  std::map<std::string, std::string> frameOf, std::vector<std::string> pageImages,
                  BesideImage beside = BesideImage{}) {
  AtlasCase made;
  made.scene = std::move(scene);
  made.atlasFiles = std::move(atlasFiles);
  made.looseNames = looseNames;
  made.frameOf = std::move(frameOf);
  made.pageImages = std::move(pageImages);
  made.beside = std::move(beside);
  return made;
}

const std::string kWallCp932 = "\x95\xC7.png";  // 壁.png as Japanese Windows writes it

// Shared by both multipack cases: the names lead to the same frames whichever page is given, and
// only the page numbers differ.
const std::map<std::string, std::string> kMultipackNames = {
    {"star1.png", "star1.png"},
    {"goldmine_10_5.png", "goldmine_10_5.png"},
    {"star4.tga", "star4.png"},
    {"C:\\\\art\\\\Star2.png", "star2.png"}};

// Built once, on the first call; the reference stays good for the rest of the program.
const std::vector<AtlasCase>& atlasCases() {
  static const std::vector<AtlasCase> cases = {
      sceneOn("monsters.x", {"real/monsters.json"}, true,
              {{"skully.png", "skully.png"},
               {"flowerTop.tga", "flowerTop.png"},
               {"C:\\\\art\\\\monsters\\\\eggHead.png", "eggHead.png"},
               {"HELMLOK.PNG", "helmlok.png"}},
              {"monsters.png"}),
      sceneOn("fighter.x", {"real/fighter.json"}, true,
              {{"rollSequence0000.png", "rollSequence0000.png"},
               {"textures\\\\rollSequence0007.tga", "rollSequence0007.png"},
               {"./rollSequence0010.bmp", "rollSequence0010.png"},
               {"RollSequence0023", "rollSequence0023.png"}},
              {"fighter.png"}),
      sceneOn("cards.x", {"real/cards.json"}, true,
              {{"0_13.png", "0_13.png"},
               {"0_10.png", "0_10.png"},
               {"./0_14.dds", "0_14.png"},
               {"cards\\\\Black.png", "black.png"},
               {"1_big.png", "1_big.png"}},
              {"cards.png"}),
      sceneOn("dudes.x", {"real/dudes.json"}, true,
              {{"flowerTop.png", "flowerTop.png"},
               {"textures\\\\helmlok", "helmlok.png"},
               {"eggHead.tga", "eggHead.png"}},
              {"dudes.png"}),
      sceneOn("buildings.x", {"real/buildings@1x.json"}, false,
              {{"wind_extractor_10.png", "wind_extractor_10.png"},
               {"goldmine_10_5.tga", "goldmine_10_5.png"}},
              {"buildings@1x.png"}),
      // Either page of a multipack may be given: it comes first, the page it names second.
      sceneOn("multipack.x", {"real/building1-0.json", "real/building1-1.json"}, true,
              kMultipackNames, {"building1-0.png", "building1-1.png"}),
      sceneOn("multipack.x", {"real/building1-1.json", "real/building1-0.json"}, true,
              kMultipackNames, {"building1-1.png", "building1-0.png"}),
      sceneOn("sunny_land.x", {"real/sunny-land-atlas.json"}, true,
              {{"assets\\\\atlas\\\\player-idle\\\\player-idle-1.png", "player-idle/player-idle-1"},
               {"bee/bee-3", "bee/bee-3"},
               {"Star\\\\star-2.tga", "star/star-2"},
               {"slug-4.bmp", "slug/slug-4"}},
              {"atlas.png"}),
      sceneOn("multi_page.x", {"real/multi-webp.json"}, true,
              {{"bg0.png", "bg0"},
               {"bg11", "bg11"},
               {"textures/bg12.tga", "bg12"},
               {"BG05.webp", "bg05"}},
              {"multi-webp-0.webp", "multi-webp-1.webp"}),
      sceneOn("digits.x", {"real/digits-aseprite.json"}, true,
              {{"0123456789 0.ase", "0123456789 0.ase"},
               {"0123456789 7.png", "0123456789 7.ase"},
               {"digits\\\\0123456789 9.tga", "0123456789 9.ase"}},
              {"0123456789.png"}),
      sceneOn(
          "kayahr.x", {"real/kayahr.aseprite.json"}, true,
          {{"kayahr.aseprite", "kayahr.aseprite"}, {"sprites\\\\Kayahr.png", "kayahr.aseprite"}},
          {"kayahr.png"}),
      sceneOn("free_tex_packer.x", {"real/spritesheet-free-tex-packer.json"}, true,
              {{"pic-sensei.jpg", "pic-sensei.jpg"},
               {"bunny.tga", "bunny.png"},
               {"C:\\\\art\\\\pic-sensei.png", "pic-sensei.jpg"}},
              {"spritesheet.png"}),
      // The doors share a base name: the innermost folder decides. The merged image is named in
      // CP932, as the scene's names are.
      sceneOn("cp932_and_folders.x", {"names.json"}, true,
              {{kWallCp932, "壁.png"},
               {"C:\\\\art\\\\House\\\\door.dds", "house/door.png"},
               {"shed\\\\.\\\\Door.png", "shed/door.png"}},
              {"\x89\xC6.png"}),
      // "meta" without "image" and "size": the image named like the description, its size from
      // its header; without "size" only: the size of the image it names.
      sceneOn("props.x", {"props.json"}, false,
              {{"crate.png", "crate.png"}, {"barrel.png", "barrel.png"}}, {"props.png"},
              BesideImage{"props.png", 70, 41}),
      sceneOn("props.x", {"tiles.json"}, false,
              {{"crate.png", "crate.png"}, {"barrel.png", "barrel.png"}}, {"tiles_sheet.png"},
              BesideImage{"tiles_sheet.png", 90, 50}),
  };
  return cases;
}

// Merges each case twice, exact and snapped, and rebuilds the expected result from the source
// scene and the JSON. It first finds each source material's frame, then works out which materials
// the merged file should hold and in what order, and last walks all faces corner by corner. A
// failed ASSERT leaves the whole test, so the cases after it are not run.
TEST(RealAtlases, EveryCornerLandsWhereItsFrameSaysOnItsPagesMaterial) {
  for (const AtlasCase& c : atlasCases()) {
    SCOPED_TRACE(c.scene + " on " + c.atlasFiles.front());
    const std::string dir = copyScene(c.scene, c.atlasFiles, c.beside);
    XFileData source;
    captureStdout([&] { EXPECT_TRUE(readXFile(source, (dir + c.scene).c_str())); });
    // The code below reads meshes[0] only, so a scene with more than one mesh would go partly
    // unchecked.
    ASSERT_EQ(source.meshes.size(), 1u);
    const JsonAtlas json = readJsonAtlas(dir, baseName(c.atlasFiles.front()), c.beside);

    // Exactly by default; snapped to whole source texels as earlier versions did.
    for (const bool snapped : {false, true}) {
      SCOPED_TRACE(snapped ? "--snap-texels" : "exact");
      MergeOutcome merged = mergeScene(dir, c.scene, c.atlasFiles.front(), c.looseNames, snapped);
      ASSERT_EQ(merged.result, MergeResult::completed) << merged.console;
      // Only the message's first ten characters are searched for, so any values filled in further
      // on do not matter.
      EXPECT_EQ(merged.console.find(std::string(textOf(Text::placementNotFound)).substr(0, 10)),
                std::string::npos)
          << merged.console;

      // Each source material's frame, from the case's names.
      std::vector<const JsonFrame*> frameOfMaterial;
      // Fills a list parallel to source.materials. The pointers lead into json.frames, which is
      // const and outlives them.
      for (const MaterialData& material : source.materials) {
        auto name = c.frameOf.find(material.textureFileName);
        ASSERT_NE(name, c.frameOf.end()) << material.textureFileName;
        auto frame = json.frames.find(name->second);
        ASSERT_NE(frame, json.frames.end()) << name->second;
        frameOfMaterial.push_back(&frame->second);
      }
      // One material per page and look that faces use, page by page, each made from the first
      // material of its look there.
      auto sameLookAs = [](const MaterialData& a, const MaterialData& b) {
        // The colours are compared byte by byte, so 0.0 and -0.0 would count as different looks.
        // Name and texture are left out on purpose: materials that differ only there are expected
        // to become one.
        return std::memcmp(a.faceColor, b.faceColor, sizeof a.faceColor) == 0 &&
               a.power == b.power &&
               std::memcmp(a.specularColor, b.specularColor, sizeof a.specularColor) == 0 &&
               std::memcmp(a.emissiveColor, b.emissiveColor, sizeof a.emissiveColor) == 0;
      };
      // A material that no face uses is expected to have no counterpart in the merged file.
      std::vector<bool> used(source.materials.size(), false);
      for (const MeshFace& face : source.meshes[0].faces) {
        used.at(static_cast<size_t>(face.materialIndex)) = true;
      }
      // SIZE_MAX marks a source material without a merged one yet. Unused materials keep it, and
      // no face asks for them.
      std::vector<size_t> materialOfSource(source.materials.size(), SIZE_MAX);
      std::vector<size_t> firstSourceMaterial;
      // Going by page first and source order second gives the expected numbering. Say material 0
      // is on page 1, and materials 1 and 2 are on page 0 with the same look. Material 1 becomes
      // merged material 0, material 2 joins it, and material 0 becomes merged material 1, so
      // firstSourceMaterial ends as {1, 0}.
      for (size_t page = 0; page < json.pages.size(); ++page) {
        for (size_t m = 0; m < source.materials.size(); ++m) {
          if (!used[m] || frameOfMaterial[m]->page != page) continue;
          for (size_t k = 0; k < firstSourceMaterial.size(); ++k) {
            const size_t first = firstSourceMaterial[k];
            // The page has to agree as well as the look, because a material names a single image:
            // the same look on two pages needs two materials. At most one entry can match, since a
            // look is added once per page, so the loop needs no break.
            if (frameOfMaterial[first]->page == page &&
                sameLookAs(source.materials[first], source.materials[m])) {
              materialOfSource[m] = k;
            }
          }
          if (materialOfSource[m] != SIZE_MAX) continue;
          materialOfSource[m] = firstSourceMaterial.size();
          firstSourceMaterial.push_back(m);
        }
      }
      const XFileData& written = merged.written;
      // An ASSERT, because the loop below indexes the written materials by the expected count.
      ASSERT_EQ(written.materials.size(), firstSourceMaterial.size());
      for (size_t k = 0; k < firstSourceMaterial.size(); ++k) {
        const MaterialData& made = written.materials[k];
        const MaterialData& from = source.materials[firstSourceMaterial[k]];
        EXPECT_EQ(std::string(made.textureFileName),
                  c.pageImages.at(frameOfMaterial[firstSourceMaterial[k]]->page))
            << k;
        // The merged material takes its name from the first source material of its group; the
        // names of those that joined it are gone.
        EXPECT_STREQ(made.name, from.name) << k;
        EXPECT_EQ(made.faceColor[0], from.faceColor[0]) << k;
      }

      ASSERT_EQ(written.meshes.size(), 1u);
      const MeshData& in = source.meshes[0];
      const MeshData& out = written.meshes[0];
      // Faces are paired by position, so the merge must keep both their number and their order.
      ASSERT_EQ(out.faces.size(), in.faces.size());
      for (size_t f = 0; f < in.faces.size(); ++f) {
        const MeshFace& inFace = in.faces[f];
        const MeshFace& outFace = out.faces[f];
        const JsonFrame& frame = *frameOfMaterial[static_cast<size_t>(inFace.materialIndex)];
        EXPECT_EQ(static_cast<size_t>(outFace.materialIndex),
                  materialOfSource[static_cast<size_t>(inFace.materialIndex)])
            << "face " << f;
        ASSERT_EQ(outFace.indexCount, inFace.indexCount);
        for (int32_t corner = 0; corner < inFace.indexCount; ++corner) {
          // Coordinates are reached through each face's own indices on both sides, so the merged
          // file may number its texture coordinates and vertices differently from the source.
          const TexCoord2 from = in.texCoords[static_cast<size_t>(inFace.texCoordIndices[corner])];
          const TexCoord2 want = placed(frame, json.pages[frame.page], from, snapped);
          const TexCoord2 got = out.texCoords[static_cast<size_t>(outFace.texCoordIndices[corner])];
          // Plain equality works for these floats because the expected value went through the same
          // six-decimal text as the written one.
          EXPECT_EQ(got.u, asWritten(want.u))
              << "face " << f << " corner " << corner << " u " << from.u << " v " << from.v;
          EXPECT_EQ(got.v, asWritten(want.v))
              << "face " << f << " corner " << corner << " u " << from.u << " v " << from.v;
          // Placing textures must leave the geometry alone, so positions are compared with the
          // source's as read, without any rounding.
          const Vector3& at = out.vertices[static_cast<size_t>(outFace.vertexIndices[corner])];
          const Vector3& was = in.vertices[static_cast<size_t>(inFace.vertexIndices[corner])];
          EXPECT_EQ(at.x, was.x) << "face " << f << " corner " << corner;
          EXPECT_EQ(at.y, was.y) << "face " << f << " corner " << corner;
        }
      }
    }
  }
}

// A name that only the loose rule would take, and a loose tie: either ends the run at the second
// coverage check, before anything is placed.
TEST(RealAtlases, ALooseNameWithoutTheOptionOrATieEndsTheRunAtTheCoverageCheck) {
  // The first case expects only two names of monsters.x to be missing. Its flowerTop.tga is not
  // among them: a different extension alone is accepted without the option, as buildings.x relies
  // on too.
  const struct {
    std::string scene;
    std::string atlas;
    bool looseNames;
    std::vector<std::string> missing;  // as the second check lists them
    std::string note;                  // on standard output
    std::string errors;                // on standard error
  } cases[] = {
      {"monsters.x",
       "real/monsters.json",
       false,
       {"C:\\\\art\\\\monsters\\\\eggHead.png", "HELMLOK.PNG"},
       "",
       shown<Text::looseNameHint>("C:\\\\art\\\\monsters\\\\eggHead.png", "eggHead.png") +
           shown<Text::looseNameHint>("HELMLOK.PNG", "helmlok.png")},
      {"ambiguous.x",
       "names.json",
       true,
       {"textures\\\\win.png"},
       shown<Text::looseNameAmbiguous>("textures\\\\win.png", "[a/win.png], [b/win.png]"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene + " on " + c.atlas);
    const std::string dir = copyScene(c.scene, {c.atlas}, BesideImage{});
    MergeOutcome merged = mergeScene(dir, c.scene, c.atlas, c.looseNames);
    EXPECT_EQ(merged.result, MergeResult::endedEarly);
    // Coverage is the last step the observer heard of, so no later step was started.
    EXPECT_EQ(merged.lastStep, MergeStep::coverage);
    // Compares all of standard error, so a hint for any other name, or a repeated one, fails here.
    EXPECT_EQ(merged.errors, c.errors);
    // An empty note is found at position 0, so this check passes by itself for the case that
    // expects none.
    EXPECT_NE(merged.console.find(c.note), std::string::npos) << merged.console;
    if (!c.looseNames) {
      // Without the option standard output holds nothing of the loose rule.
      const std::string matched = textOf(Text::looseNameMatched);
      // Only the text ahead of the first '%' is searched for, as the rest depends on the names
      // filled in.
      EXPECT_EQ(merged.console.find(matched.substr(0, matched.find('%'))), std::string::npos)
          << merged.console;
    }
    // From the second heading on the output must match to its very end, so nothing may be printed
    // after the line that ends the run. The names in missing must stand in the order the check
    // lists them.
    const size_t second = merged.console.find(shown<Text::coverageSecondHeading>());
    ASSERT_NE(second, std::string::npos) << merged.console;
    std::string listed;
    for (const std::string& name : c.missing) listed += shown<Text::missingTexture>(name.c_str());
    EXPECT_EQ(merged.console.substr(second),
              shown<Text::coverageSecondHeading>() + listed + shown<Text::texturesMissing>() +
                  shown<Text::usedTextureMissing>() + shown<Text::runEnds>());
  }
}

}  // namespace
