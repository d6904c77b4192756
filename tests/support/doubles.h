// Stand-ins for what the tool gets from outside in a real run: a console that never answers,
// models built in code and the placement table the atlas would give.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "remap/remap.h"
#include "xread/mesh_model.h"

// Never answers: a run that would have to ask ends at its first question.
struct NoAnswers : ConsoleInput {
  bool readLine(std::string&) override { return false; }
  bool readWord(std::string&) override { return false; }
  NumberInput readNumber(long&) override { return NumberInput::endOfInput; }
};

// Two meshes of `vertices` vertices each with normals, coordinates, colours and faces of one
// textured material or of none, the second ("moved") moved by its frame; read from `source`.
// The default count makes every list long enough to be shared among threads.
XFileData largeModel(const std::string& source, int32_t vertices = 70001);

// Makes the file at `path` the model's header, as reading it would.
void useHeaderOf(XFileData& model, const std::string& path);

// A record for every material with a texture, named for it and placed by `place`, the first of
// each name found by it; the materials without texture get an empty record, as in a run.
TexturePlacementTable placementTable(const XFileData& model,
                                     const std::function<void(TexturePlacement&)>& place);
