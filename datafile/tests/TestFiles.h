// Data files for the tests of the reader, generated at test time with the
// model-description writer.
#pragma once

#include "hxdatafile/DataFileInfo.h"

#include "corvane/invgen/DataFileWriter.h"
#include "corvane/invgen/FileImage.h"

#include <filesystem>
#include <string>

namespace corvane::datafile::test {

namespace fs = std::filesystem;

// A small model that uses every table: 2 messages (one with the degree-sign
// titles 05 'C', 05 'F' "/min" and 05 'X'), 3 groups of 2, 3 and 1
// parameters, 2 common items, 2 inputs and 1 output with titles, 3 trips
// with 2 words and 1 data item, 2 warnings with 1 word and 1 data item,
// 2 init-order entries and 3 diagnosis numbers.
invgen::Model smallModel(const std::string& model = "TST", const std::string& codeVersion = "1.00");

// A fresh, empty folder under $TMPDIR.
fs::path freshDir(const std::string& name);

// Writes the model to folder/DataFile/<model>/<fileName> (the model's own
// file name when empty) and returns the path.
fs::path writeInto(const fs::path& folder, const invgen::Model& model,
                   const invgen::Damage& damage = {}, const std::string& fileName = {});

// What a loaded file hands out, in the normalized text of the writer.
std::string normalized(const CDataFileInfo& info);

// The bytes of a file.
std::string readBytes(const fs::path& file);
void writeBytes(const fs::path& file, const std::string& bytes);

} // namespace corvane::datafile::test
