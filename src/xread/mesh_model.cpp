/*
 * Builds up the shared model and does the matrix arithmetic on it. Meshes and materials are
 * appended to one XFileData, and a file read into a model of its own is merged in with its face
 * material indices shifted to the joint list. Questions about textures and used materials go from
 * a face's index to that list, where an index out of range counts as no material. The transform
 * functions treat points as row vectors, so translation sits in the fourth row.
 */
#include "mesh_model.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

void addMesh(XFileData& model, MeshData mesh) {
  mesh.sourcePath = model.sourcePath;
  model.meshes.push_back(std::move(mesh));
}

void addMaterial(XFileData& model, const MaterialData& material) {
  model.materials.push_back(material);
}

void appendFileModel(XFileData& model, XFileData& file) {
  // Taken before the insert below, while the count is still the offset: with 5 materials already
  // there, a face's index 2 becomes 7, and -1 stays -1.
  const int32_t firstMaterial = listCount(model.materials);
  model.materials.insert(model.materials.end(), file.materials.begin(), file.materials.end());
  for (MeshData& mesh : file.meshes) {
    for (MeshFace& face : mesh.faces) {
      if (face.materialIndex >= 0) face.materialIndex += firstMaterial;
    }
    model.meshes.push_back(std::move(mesh));
  }
  for (DroppedContent& dropped : file.dropped) model.dropped.push_back(std::move(dropped));
  // Swapped, not moved: what `model` held goes back with `file`, to be written over there.
  std::swap(model.sourcePath, file.sourcePath);
  // Must come before the clear: the moved-from meshes still count here, so the list tells whether
  // the file gave any.
  if (!file.meshes.empty()) std::swap(model.header, file.header);
  file.meshes.clear();
  file.materials.clear();
  file.dropped.clear();
}

void clearMesh(MeshData& mesh) {
  mesh = MeshData{};
  // A default MeshData is named "null", but the reader starts from an empty name.
  mesh.name[0] = '\0';
}

bool hasNoTexture(const MaterialData& material) {
  return std::strcmp(material.textureFileName, "null") == 0;
}

void copyModelName(char (&field)[kModelNameSize], const char* text) {
  size_t length = std::strlen(text);
  // Leaves one byte for the terminating zero.
  if (length > kModelNameSize - 1) length = kModelNameSize - 1;
  std::memcpy(field, text, length);
  field[length] = '\0';
}

bool isQuotableName(const char* name) {
  for (const char* c = name; *c; ++c) {
    // Unsigned, because where char is signed, bytes from 0x80 up would be negative and fail the
    // test against 0x20.
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

const MaterialData& faceMaterial(const XFileData& model, const MeshFace& face) {
  // Its default texture name "null" makes hasNoTexture true for faces without a material. Being
  // static, it outlives the returned reference.
  static const MaterialData noMaterial;
  if (face.materialIndex < 0 || static_cast<size_t>(face.materialIndex) >= model.materials.size()) {
    return noMaterial;
  }
  return model.materials[static_cast<size_t>(face.materialIndex)];
}

bool meshUsesTexture(const XFileData& model, const MeshData& mesh) {
  for (const MeshFace& face : mesh.faces) {
    if (!hasNoTexture(faceMaterial(model, face))) return true;
  }
  return false;
}

bool sameTransform(const Transform& a, const Transform& b) {
  for (int i = 0; i < 16; ++i) {
    // Exact comparison without tolerance: a NaN makes a transform differ even from itself.
    if (a.m[i] != b.m[i]) return false;
  }
  return true;
}

Transform multiply(const Transform& a, const Transform& b) {
  // A separate result lets callers assign the product back to one of the operands.
  Transform product;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a.m[row * 4 + k] * b.m[k * 4 + column];
      product.m[row * 4 + column] = sum;
    }
  }
  return product;
}

bool invert(const Transform& transform, Transform& inverse) {
  // Gauss-Jordan elimination with partial pivoting on [M | I].
  double work[4][8];
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      work[row][column] = transform.m[row * 4 + column];
      work[row][column + 4] = row == column ? 1.0 : 0.0;
    }
  }
  for (int column = 0; column < 4; ++column) {
    int pivot = column;
    for (int row = column + 1; row < 4; ++row) {
      if (std::fabs(work[row][column]) > std::fabs(work[pivot][column])) pivot = row;
    }
    double lead = work[pivot][column];
    // Even the largest candidate is zero, so the matrix is singular, or the pivot is infinite or
    // NaN; `inverse` is still untouched here.
    if (lead == 0.0 || !std::isfinite(lead)) return false;
    if (pivot != column) {
      for (int k = 0; k < 8; ++k) std::swap(work[pivot][k], work[column][k]);
    }
    for (int k = 0; k < 8; ++k) work[column][k] /= lead;
    for (int row = 0; row < 4; ++row) {
      if (row == column) continue;
      // Kept in a copy, since the loop below zeroes this entry when k reaches `column`.
      double factor = work[row][column];
      for (int k = 0; k < 8; ++k) work[row][k] -= factor * work[column][k];
    }
  }
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      inverse.m[row * 4 + column] = work[row][column + 4];
      // Overflow in the elimination shows up here; `inverse` is then partly overwritten and must
      // not be used.
      if (!std::isfinite(inverse.m[row * 4 + column])) return false;
    }
  }
  return true;
}

Vector3 transformPoint(const Vector3& point, const Transform& transform) {
  const double v[4] = {point.x, point.y, point.z, 1.0};
  double out[4] = {0.0, 0.0, 0.0, 0.0};
  for (int column = 0; column < 4; ++column) {
    for (int k = 0; k < 4; ++k) out[column] += v[k] * transform.m[k * 4 + column];
  }
  // A result of (2, 4, 6, 2) becomes (1, 2, 3); a fourth component of 0 would divide by zero, so
  // the point is left undivided.
  if (out[3] != 1.0 && out[3] != 0.0) {
    for (int k = 0; k < 3; ++k) out[k] /= out[3];
  }
  return Vector3{static_cast<float>(out[0]), static_cast<float>(out[1]),
                 static_cast<float>(out[2])};
}

Transform normalTransform(const Transform& transform) {
  auto at = [&transform](int row, int column) { return transform.m[row * 4 + column]; };
  Transform cofactors;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Taking the other rows and columns cyclically builds the cofactor's sign into the order of
      // the factors, so no alternating sign is needed.
      int r0 = (row + 1) % 3;
      int r1 = (row + 2) % 3;
      int c0 = (column + 1) % 3;
      int c1 = (column + 2) % 3;
      cofactors.m[row * 4 + column] = at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
    }
  }
  double determinant = 0.0;
  for (int column = 0; column < 3; ++column) {
    determinant += at(0, column) * cofactors.m[column];
  }
  // A mirroring transform turns the cofactors inward: scaling x by -1 gives the diagonal (1, -1,
  // -1), which is flipped to (-1, 1, 1).
  if (determinant < 0.0) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) cofactors.m[row * 4 + column] *= -1.0;
    }
  }
  return cofactors;
}

Vector3 transformNormal(const Vector3& normal, const Transform& normalMatrix) {
  const double n[3] = {normal.x, normal.y, normal.z};
  double out[3] = {0.0, 0.0, 0.0};
  for (int column = 0; column < 3; ++column) {
    for (int k = 0; k < 3; ++k) out[column] += n[k] * normalMatrix.m[k * 4 + column];
  }
  double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  // A zero normal, or one flattened to zero, stays as it is instead of becoming NaN.
  if (length > 0.0 && std::isfinite(length)) {
    for (double& component : out) component /= length;
  }
  return Vector3{static_cast<float>(out[0]), static_cast<float>(out[1]),
                 static_cast<float>(out[2])};
}

void noteUsedMaterials(const MeshData& mesh, size_t begin, size_t end, size_t firstMaterial,
                       std::vector<char>& used) {
  assert(end <= mesh.faces.size());
  for (size_t i = begin; i < end; ++i) {
    const int32_t material = mesh.faces[i].materialIndex;
    // With `firstMaterial` 5, index 7 sets used[2], while index 3 belongs to an earlier material
    // and is skipped.
    if (material < 0 || static_cast<size_t>(material) < firstMaterial) continue;
    const size_t k = static_cast<size_t>(material) - firstMaterial;
    if (k < used.size()) used[k] = 1;
  }
}

std::vector<bool> usedMaterials(const XFileData& model) {
  std::vector<char> noted(model.materials.size(), 0);
  for (const MeshData& mesh : model.meshes) noteUsedMaterials(mesh, 0, mesh.faces.size(), 0, noted);
  return std::vector<bool>(noted.begin(), noted.end());
}
