// Writing the model as a new ".x" text file behind the header of its last input file.
#pragma once

#include <string>

#include "../xread/mesh_model.h"

// Writes the model to `outputPath` through a temporary file; false, after its message, when the
// source cannot be loaded or is not a text file, or the output cannot be written whole.
bool writeXFile(const XFileData& model, const std::string& outputPath);

// Appends a float as printf's "%f" prints it widened to double.
void appendFixed6(std::string& out, float value);
