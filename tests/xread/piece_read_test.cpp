// Large lists read in pieces, on several threads or in rounds on one, give the model and the
// messages of a read one token at a time: plain lists, and lists with every kind of text that
// ends the pieces early.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

struct Read {
  bool ok = false;
  std::string model;
  std::string printed;
};

// The model is described even when the read fails, so what a failed read leaves behind is compared
// as well. By default lists are read in pieces; the token-by-token reading has to be asked for.
Read readOn(const std::string& path, size_t threads, ListReading lists = ListReading::inPieces) {
  std::unique_ptr<WorkerPool> pool = startWorkerPool(threads);
  Read read;
  XFileData model;
  read.printed =
      captureStdout([&] { read.ok = readXFile(model, path.c_str(), pool.get(), lists); });
  read.model = describeModel(model);
  return read;
}

// A grid mesh of side x side vertices, every list long enough to be read in pieces. `twist`
// gets each list's entries (as lines) before they are joined, to change some of them.
using Twist = std::function<void(const std::string& list, std::vector<std::string>& lines)>;

// Each list's count is written from the untwisted entries, so a twist changes what a list holds
// but not what it claims. `side` must be at least 2, since texture coordinates are divided by side
// - 1.
std::string gridScene(int side, const Twist& twist, const std::string& lineEnd = "\r\n") {
  // `lines` is taken by value, so a twist touches only this copy. That matters for `faces`, which
  // is joined twice, as "faces" and as "normal faces": changing one leaves the other plain.
  auto joined = [&](const std::string& list, std::vector<std::string> lines) {
    twist(list, lines);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      // The separator between entries is added here, so the text a twist puts in carries only the
      // entry's own semicolons.
      text += lines[i] + (i + 1 < lines.size() ? "," : ";") + lineEnd;
    }
    return text;
  };
  const int vertices = side * side;
  std::vector<std::string> positions, normals, coords, faces, materials;
  char entry[128];
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::snprintf(entry, sizeof entry, " %f;%f;%f;", x * 0.013, y * 0.029,
                    std::sin(x * 0.05) * std::cos(y * 0.05));
      positions.push_back(entry);
      normals.push_back(" 0.000000;0.000000;1.000000;");
      std::snprintf(entry, sizeof entry, " %f;%f;", x / (side - 1.0), y / (side - 1.0));
      coords.push_back(entry);
    }
  }
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      // Each grid cell becomes two triangles sharing a diagonal. With side 130 the first cell
      // gives 0,1,131 and 0,131,130.
      int a = y * side + x;
      std::snprintf(entry, sizeof entry, " 3;%d,%d,%d;", a, a + 1, a + side + 1);
      faces.push_back(entry);
      std::snprintf(entry, sizeof entry, " 3;%d,%d,%d;", a, a + side + 1, a + side);
      faces.push_back(entry);
      // Faces in the first quarter of the rows get material 0 and the rest 1. With side 130 that
      // is rows 0 to 32, as 32 * 4 / 130 is 0 and 33 * 4 / 130 is 1. The second push gives the
      // cell's other triangle the same material, keeping one index per face.
      materials.push_back(y * 4 / side == 0 ? " 0" : " 1");
      materials.push_back(materials.back());
    }
  }
  const std::string faceCount = std::to_string(faces.size());
  std::string text = "xof 0303txt 0032" + lineEnd + "Mesh Grid {" + lineEnd;
  text += " " + std::to_string(vertices) + ";" + lineEnd + joined("vertices", positions);
  text += " " + faceCount + ";" + lineEnd + joined("faces", faces);
  text += " MeshNormals {" + lineEnd + " " + std::to_string(vertices) + ";" + lineEnd +
          joined("normals", normals) + " " + faceCount + ";" + lineEnd +
          joined("normal faces", faces) + " }" + lineEnd;
  text += " MeshTextureCoords {" + lineEnd + " " + std::to_string(vertices) + ";" + lineEnd +
          joined("coords", coords) + " }" + lineEnd;
  text += " MeshMaterialList {" + lineEnd + " 2;" + lineEnd + " " + faceCount + ";" + lineEnd +
          joined("materials", materials);
  // Two materials, matching the "2;" written at the head of the list.
  for (const char* name : {"Wall", "Roof"}) {
    text += std::string("  Material ") + name + " { 1;1;1;1;; 5; 0;0;0;; 0;0;0;;" + lineEnd +
            "   TextureFilename { \"" + name + ".png\"; }" + lineEnd + "  }" + lineEnd;
  }
  return text + " }" + lineEnd + "}" + lineEnd;
}

// Changes entry `at` of list `list` to `text`.
Twist change(const std::string& list, size_t at, const std::string& text) {
  // Captures by copy, because the returned function outlives the arguments. An index past the end
  // of the list changes nothing and reports nothing, which would leave the scene plain, so `at`
  // has to fit the grid's size.
  return [=](const std::string& name, std::vector<std::string>& lines) {
    if (name == list && at < lines.size()) lines[at] = text;
  };
}

Twist plain() {
  return [](const std::string&, std::vector<std::string>&) {};
}

struct SceneCase {
  const char* name;
  std::string text;
};

std::vector<SceneCase> sceneCases() {
  // Gives 130 * 130 = 16900 vertices and 2 * 129 * 129 = 33282 faces. The entry numbers in the
  // cases and the counts replaced further down depend on this value, so they have to change along
  // with it.
  const int side = 130;
  std::vector<SceneCase> cases = {
      {"plain", gridScene(side, plain())},
      {"line feeds only", gridScene(side, plain(), "\n")},
      {"one line", gridScene(side, plain(), " ")},
      {"carriage returns only", gridScene(side, plain(), "\r")},
      {"hash comment among vertices", gridScene(side, change("vertices", 9000, " 1;2;3; # note"))},
      {"slash comment among coords", gridScene(side, change("coords", 20000, " 0.5;0.5; // x"))},
      {"quoted real", gridScene(side, change("coords", 15000, " \"0.25\";0.5;"))},
      {"string holding a list end",
       gridScene(side, change("vertices", 12000, " 1;\"2;;\n 3\";4;"))},
      {"brace among normals", gridScene(side, change("normals", 11000, " 0;0;{1;"))},
      {"long real",
       gridScene(side, change("vertices", 10000, " 1." + std::string(1100, '5') + ";2;3;"))},
      {"real with a tail", gridScene(side, change("vertices", 13000, " 1.5abc;2;3;"))},
      {"odd reals", gridScene(side, change("vertices", 14000, " -0;+.5;1e3;"))},
      {"bare sign and dot", gridScene(side, change("vertices", 14500, " -;.;1e;"))},
      {"entry across lines", gridScene(side, change("vertices", 16000, " 1;\r\n2;\r\n3;"))},
      {"empty separators", gridScene(side, change("vertices", 17000, " 1;;;2,,,3;\t"))},
      {"zero byte", gridScene(side, change("vertices", 18000, std::string(" 1;2;\0;", 7)))},
      {"fanned face", gridScene(side, change("faces", 20000, " 5;0,1,2,3,4;"))},
      {"quad", gridScene(side, change("faces", 20001, " 4;0,1,2,3;"))},
      {"face naming no vertex", gridScene(side, change("faces", 30000, " 3;0,1,99999999;"))},
      {"negative corner", gridScene(side, change("faces", 30001, " 3;0,-1,2;"))},
      {"face of two corners", gridScene(side, change("faces", 25000, " 2;0,1;"))},
      {"normals face of two corners", gridScene(side, change("normal faces", 25000, " 2;0,1;"))},
      {"normals face of five", gridScene(side, change("normal faces", 26000, " 5;0,1,2,3,4;"))},
      {"real corner", gridScene(side, change("faces", 27000, " 3;0,1.0,2;"))},
      {"material index real", gridScene(side, change("materials", 28000, " 1.5"))},
      {"material index word", gridScene(side, change("materials", 29000, " one"))},
      {"huge corner count", gridScene(side, change("faces", 31000, " 99999999999;0,1,2;"))},
      {"infinite vertex", gridScene(side, change("vertices", 15500, " 1;1e40;3;"))},
      {"infinite coord", gridScene(side, change("coords", 9500, " 0.5;-1e400;"))},
  };
  // A list whose count claims more entries than it has, and a file cut short inside a list.
  std::string claimsMore = gridScene(side, plain());
  // The first match is the vertex count; the normals and texture coordinates keep their own 16900.
  // The list now claims 100 entries more than it has, so a reader that trusts the count runs into
  // the text after it.
  claimsMore.replace(claimsMore.find(" 16900;"), 7, " 17000;");
  cases.push_back({"vertex count claims more", claimsMore});
  // Counts that claim fewer entries than the list's text holds: a round that reads past them
  // finds more text of the list's own shape.
  const std::string plainScene = gridScene(side, plain());
  const std::string faceCount = " " + std::to_string(2 * (side - 1) * (side - 1)) + ";";
  std::string fewerFaces = plainScene;
  // The first match is the mesh's face count. Claiming 33000 of 33282 leaves 282 well-formed faces
  // unread where the next part should begin.
  fewerFaces.replace(fewerFaces.find(faceCount), faceCount.size(), " 33000;");
  cases.push_back({"face count claims fewer", fewerFaces});
  std::string fewerIndices = plainScene;
  // The last match is the count of the material list, since the face count is written for the
  // mesh, then for the normals, then for the materials.
  fewerIndices.replace(fewerIndices.rfind(faceCount), faceCount.size(), " 33000;");
  cases.push_back({"material index count claims fewer", fewerIndices});
  std::string cut = gridScene(side, plain());
  // The face list takes up far more than 300000 characters just before the normals, so stepping
  // back that far lands inside it.
  cases.push_back({"cut inside the faces", cut.substr(0, cut.find(" MeshNormals") - 300000)});
  cases.push_back(
      {"cut inside the coords", cut.substr(0, cut.find(" MeshTextureCoords") + 400000)});
  return cases;
}

TEST(PieceRead, GivesTheModelAndMessagesOfATokenByTokenRead) {
  const std::string dir = makeTempDir();
  for (const SceneCase& scene : sceneCases()) {
    SCOPED_TRACE(scene.name);
    const std::string path = dir + "/scene.x";
    writeFile(path, scene.text);
    // The reference for this scene: one thread, with no list read in pieces. The reads below use
    // the same path, so any message that names the file can match word for word.
    const Read one = readOn(path, 1, ListReading::tokenByToken);
    // One thread reads in rounds, each ending inside an entry of three reals.
    for (size_t threads : {1, 3, 8}) {
      const Read many = readOn(path, threads);
      // Compared with the reference and not with true, because some scenes are meant to fail and
      // must then fail in the same way.
      EXPECT_EQ(many.ok, one.ok) << threads << " threads";
      EXPECT_EQ(many.printed, one.printed) << threads << " threads";
      EXPECT_EQ(firstDifference(many.model, one.model), "") << threads << " threads";
    }
  }
}

TEST(PieceRead, ANumberThatIsNotFiniteFailsNamingItsEntryOnAnyNumberOfThreads) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/scene.x";
  // A `block` of nullptr marks a read that must succeed. 1e40, -1e39 and 1e300 fit a double but
  // not a float, while -1e400 fits neither, and each has to be reported. Entry 16899 is the last
  // of the 16900 vertices.
  const struct {
    const char* list;
    size_t entry;
    const char* text;
    const char* block;
  } cases[] = {
      {"vertices", 16000, " 1;2;3e38;", nullptr},  // the largest floats are finite
      {"vertices", 15500, " 1;1e40;3;", "Mesh"},
      {"vertices", 16300, " 1;1e40;3;", "Mesh"},
      {"vertices", 16899, " -1e39;0;0;", "Mesh"},
      {"normals", 12000, " 0;1e300;0;", "MeshNormals"},
      {"coords", 9500, " 0.5;-1e400;", "MeshTextureCoords"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The first one counts: a second bad entry further on is never named.
    writeFile(path, gridScene(130, [&](const std::string& name, std::vector<std::string>& lines) {
                change(c.list, c.entry, c.text)(name, lines);
                // Puts the same bad text 100 entries further on, where another thread may meet it
                // first. For entry 16899 there is no such place, so that case has a single bad
                // entry.
                if (name == c.list && c.block && c.entry + 100 < lines.size()) {
                  lines[c.entry + 100] = c.text;
                }
              }));
    // The entry number in the message counts from 0 within its own list, the same index that
    // `change` uses.
    const std::string expected =
        c.block
            ? shown<Text::nonFiniteEntry>(path.c_str(), "Grid", c.block, static_cast<int>(c.entry))
            : "";
    for (size_t threads : {1, 4}) {
      const Read read = readOn(path, threads);
      EXPECT_EQ(read.ok, c.block == nullptr) << threads << " threads";
      EXPECT_EQ(read.printed, expected) << threads << " threads";
    }
  }
}

TEST(PieceRead, PlainSceneIsReadWhole) {
  // The plain grid holds nothing a read must stop at: the check above compares real lists.
  const std::string dir = makeTempDir();
  writeFile(dir + "/scene.x", gridScene(130, plain()));
  const Read read = readOn(dir + "/scene.x", 4);
  // The comparison test would also pass if both ways of reading failed alike, so this one pins
  // down that the plain scene reads without a message and yields its mesh.
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.printed, "");
  EXPECT_NE(read.model.find("mesh Grid"), std::string::npos);
}

}  // namespace
