#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "remap.h"

namespace {

constexpr size_t kNoPage = SIZE_MAX;

// Whether the model's used texture names are written in CP932, as exporters on Japanese Windows
// write them: the merged image's name is then written so too, so that the programs that read
// the sources can read it.
bool namesAreCp932(const XFileData& model, const std::vector<int32_t>& groupOfMaterial) {
  std::string converted;
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const char* name = model.materials[m].textureFileName;
    const bool used = groupOfMaterial[m] >= 0;
    if (used && !isUtf8(name) && cp932ToUtf8(name, converted)) return true;
  }
  return false;
}

const TexturePlacement* placementOf(const TexturePlacementTable& placements, size_t material) {
  return material < placements.records.size() ? &placements.records[material] : nullptr;
}

size_t pageOf(const TexturePlacementTable& placements, size_t material) {
  const TexturePlacement* record = placementOf(placements, material);
  return record && record->hasName && !record->kept ? record->page : kNoPage;
}

bool keptOutOfTheAtlas(const TexturePlacementTable& placements, size_t material) {
  const TexturePlacement* record = placementOf(placements, material);
  return record && record->kept;
}

// Which materials faces use, and whether some face has none (or names one there is not): both
// from one pass over the faces.
struct FaceMaterials {
  std::vector<char> used;
  bool someFaceWithout = false;
};

// Notes faces [begin, end) of a mesh in `found`.
void noteFaceMaterials(const MeshData& mesh, size_t begin, size_t end, FaceMaterials& found) {
  for (size_t i = begin; i < end; ++i) {
    const int32_t material = mesh.faces[i].materialIndex;
    if (material >= 0 && static_cast<size_t>(material) < found.used.size()) {
      found.used[static_cast<size_t>(material)] = 1;
    } else {
      found.someFaceWithout = true;
    }
  }
}

// A large mesh's faces are noted in runs on the pool's threads, each run on its own, and merged.
FaceMaterials faceMaterialsOf(const XFileData& model, WorkerPool* pool) {
  const size_t materials = model.materials.size();
  FaceMaterials found;
  found.used.assign(materials, 0);
  for (const MeshData& mesh : model.meshes) {
    const size_t perTask = facesPerTask(mesh, pool);
    const size_t runs = chunkCount(mesh.faces.size(), perTask);
    if (runs <= 1 || threadCountOf(pool) <= 1) {
      noteFaceMaterials(mesh, 0, mesh.faces.size(), found);
      continue;
    }
    std::vector<FaceMaterials> ofRun(runs);
    forEachChunk(pool, mesh.faces.size(), perTask, [&](size_t run, size_t begin, size_t end) {
      ofRun[run].used.assign(materials, 0);
      noteFaceMaterials(mesh, begin, end, ofRun[run]);
    });
    for (const FaceMaterials& noted : ofRun) {
      for (size_t m = 0; m < materials; ++m) found.used[m] |= noted.used[m];
      found.someFaceWithout |= noted.someFaceWithout;
    }
  }
  return found;
}

// The first material not of a mesh passed through, or the last.
int32_t firstOwnMaterial(const XFileData& model) {
  size_t first = 0;
  while (first + 1 < model.materials.size() && model.materials[first].passedThrough) ++first;
  return static_cast<int32_t>(first);
}

// What tells a used material's group apart: its kind, its page and, grouping by look, its look
// bit for bit.
struct GroupKey {
  uint32_t words[13] = {};
  bool operator==(const GroupKey& other) const {
    return std::memcmp(words, other.words, sizeof words) == 0;
  }
};

struct GroupKeyHash {
  size_t operator()(const GroupKey& key) const {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, a word at a time
    for (uint32_t word : key.words) hash = (hash ^ word) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};

GroupKey keyOf(const MaterialData& material, const MaterialGroup& group,
               MaterialGrouping grouping) {
  GroupKey key;
  key.words[0] = static_cast<uint32_t>(group.kind);
  key.words[1] = static_cast<uint32_t>(group.page);
  if (grouping == MaterialGrouping::byLook) {
    const MaterialLook look = lookOf(material);
    static_assert(sizeof look == 11 * sizeof(uint32_t), "a look is eleven floats");
    std::memcpy(key.words + 2, &look, sizeof look);
  }
  return key;
}

// The groups as they are found: each new one goes to the end of its kind's list (one list per
// page for the textured ones), so that each list is in order of its lowest-indexed material.
struct GroupLists {
  std::vector<std::vector<MaterialGroup>> onPage;
  std::vector<MaterialGroup> keptOut;
  std::vector<MaterialGroup> untextured;
  std::unordered_map<GroupKey, int32_t, GroupKeyHash> found;  // index within its list

  std::vector<MaterialGroup>& listOf(const MaterialGroup& group) {
    if (group.kind == MaterialGroup::onPage) return onPage[group.page];
    return group.kind == MaterialGroup::keptOut ? keptOut : untextured;
  }

  // The index within its list of the group that `group`'s material joins: a new one at the end
  // where no group has its key.
  int32_t join(const MaterialGroup& group, const GroupKey& key) {
    std::vector<MaterialGroup>& list = listOf(group);
    auto inserted = found.emplace(key, listCount(list));
    if (inserted.second) list.push_back(group);
    return inserted.first->second;
  }
};

// The group a used material starts, before it is looked up.
MaterialGroup groupOfOwn(const XFileData& model, const TexturePlacementTable& placements,
                         size_t pageCount, size_t m) {
  MaterialGroup group;
  group.firstMaterial = static_cast<int32_t>(m);
  if (hasNoTexture(model.materials[m])) {
    group.kind = MaterialGroup::untextured;
  } else if (keptOutOfTheAtlas(placements, m)) {
    group.kind = MaterialGroup::keptOut;
  } else {
    // A texture the placement gave no page goes with the first page.
    const size_t page = pageOf(placements, m);
    group.page = page < pageCount ? page : 0;
  }
  return group;
}

}  // namespace

MaterialLook lookOf(const MaterialData& material) {
  MaterialLook look;
  std::memcpy(look.faceColor, material.faceColor, sizeof look.faceColor);
  look.power = material.power;
  std::memcpy(look.specularColor, material.specularColor, sizeof look.specularColor);
  std::memcpy(look.emissiveColor, material.emissiveColor, sizeof look.emissiveColor);
  return look;
}

bool sameLook(const MaterialLook& a, const MaterialLook& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

MaterialGroups groupMaterials(const XFileData& model, const TexturePlacementTable& placements,
                              size_t pageCount, MaterialGrouping grouping, WorkerPool* pool) {
  assert(pageCount > 0);
  const FaceMaterials faceMaterials = faceMaterialsOf(model, pool);
  const std::vector<char>& used = faceMaterials.used;
  GroupLists lists;
  lists.onPage.resize(pageCount);
  // Per used material: its group as found, within its kind's list.
  std::vector<MaterialGroup> own(model.materials.size());
  std::vector<int32_t> withinList(model.materials.size(), -1);
  for (size_t m = 0; m < model.materials.size(); ++m) {
    if (!used[m]) continue;
    own[m] = groupOfOwn(model, placements, pageCount, m);
    if (own[m].kind == MaterialGroup::keptOut) {
      // Its own image under its own name: a material of its own, whatever its look.
      withinList[m] = listCount(lists.keptOut);
      lists.keptOut.push_back(own[m]);
    } else {
      withinList[m] = lists.join(own[m], keyOf(model.materials[m], own[m], grouping));
    }
  }
  size_t pagesUsed = 0;
  for (const std::vector<MaterialGroup>& page : lists.onPage) pagesUsed += !page.empty();
  if (grouping == MaterialGrouping::onePerPage && (pageCount == 1 || pagesUsed == 0)) {
    // One page takes every textured face, and the model's first material names it, used or not.
    for (std::vector<MaterialGroup>& page : lists.onPage) page.clear();
    MaterialGroup first;
    first.firstMaterial = firstOwnMaterial(model);
    lists.onPage[0].push_back(first);
    for (size_t m = 0; m < own.size(); ++m) {
      if (withinList[m] >= 0 && own[m].kind == MaterialGroup::onPage) {
        own[m].page = 0;
        withinList[m] = 0;
      }
    }
  }

  // The textured groups page by page, those kept out, then those without texture.
  MaterialGroups groups;
  std::vector<int32_t> startOfPage(pageCount, 0);
  for (size_t page = 0; page < pageCount; ++page) {
    startOfPage[page] = listCount(groups.groups);
    groups.groups.insert(groups.groups.end(), lists.onPage[page].begin(), lists.onPage[page].end());
  }
  const int32_t startOfKept = listCount(groups.groups);
  groups.groups.insert(groups.groups.end(), lists.keptOut.begin(), lists.keptOut.end());
  const int32_t startOfUntextured = listCount(groups.groups);
  groups.groups.insert(groups.groups.end(), lists.untextured.begin(), lists.untextured.end());
  groups.groupOfMaterial.assign(model.materials.size(), -1);
  for (size_t m = 0; m < own.size(); ++m) {
    if (withinList[m] < 0) continue;
    const MaterialGroup::Kind kind = own[m].kind;
    const int32_t start = kind == MaterialGroup::onPage    ? startOfPage[own[m].page]
                          : kind == MaterialGroup::keptOut ? startOfKept
                                                           : startOfUntextured;
    groups.groupOfMaterial[m] = start + withinList[m];
  }
  // Faces without a material go with the first material without texture, or, where no face
  // has one, with a white one.
  if (!lists.untextured.empty()) {
    groups.groupWithoutMaterial = startOfUntextured;
  } else if (faceMaterials.someFaceWithout) {
    MaterialGroup white;
    white.kind = MaterialGroup::untextured;
    groups.groupWithoutMaterial = listCount(groups.groups);
    groups.groups.push_back(white);
  }
  return groups;
}

int32_t groupOfFace(const MaterialGroups& groups, const MeshFace& face) {
  if (face.materialIndex < 0 ||
      static_cast<size_t>(face.materialIndex) >= groups.groupOfMaterial.size()) {
    return groups.groupWithoutMaterial;
  }
  return groups.groupOfMaterial[static_cast<size_t>(face.materialIndex)];
}

void collapseMaterials(XFileData& model, const TexturePlacementTable& placements,
                       const std::vector<MergedTexture>& pages, MaterialGrouping grouping,
                       WorkerPool* pool) {
  assert(!pages.empty());
  if (model.materials.empty()) return;
  const MaterialGroups groups = groupMaterials(model, placements, pages.size(), grouping, pool);
  const bool cp932 = namesAreCp932(model, groups.groupOfMaterial);
  std::vector<MaterialData> collapsed;
  for (const MaterialGroup& group : groups.groups) {
    if (group.firstMaterial < 0) {
      MaterialData white;
      copyModelName(white.name, "untextured");
      for (float& channel : white.faceColor) channel = 1.0f;
      collapsed.push_back(white);
      continue;
    }
    collapsed.push_back(model.materials[static_cast<size_t>(group.firstMaterial)]);
    if (group.kind == MaterialGroup::onPage) {
      std::string name = pages[group.page].imageName;
      std::string converted;
      if (cp932 && utf8ToCp932Exactly(name, converted)) name = converted;
      copyModelName(collapsed.back().textureFileName, name.c_str());
    }
  }
  for (MeshData& mesh : model.meshes) {
    // Each face's new index depends on its own old one only.
    forEachChunk(pool, mesh.faces.size(), facesPerTask(mesh, pool),
                 [&](size_t, size_t begin, size_t end) {
                   for (size_t i = begin; i < end; ++i) {
                     mesh.faces[i].materialIndex = groupOfFace(groups, mesh.faces[i]);
                   }
                 });
  }
  model.materials = std::move(collapsed);
}
