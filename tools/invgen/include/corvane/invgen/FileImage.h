// The content of a drive data file as plain values, and its normalized form.
//
// A FileImage holds the records of one data file in file order, with the
// record structs the reader hands out. buildImage() gives what the writer
// stores for a model; a reader's records give what it handed out. Both print
// through normalize(), so the two texts compare line by line.
#pragma once

#include "corvane/invgen/ModelDescription.h"

#include "hxdatafile/records.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::invgen {

using Title = std::array<char, 30>;

struct GroupImage {
    S_GROUP_HEADER header{};
    std::vector<S_PARA_INFO> params;
};

struct FileImage {
    S_DEVICE_INFO device{};
    std::vector<std::int32_t> diag;
    S_IO_HEADER io{};
    std::vector<S_TERMINAL_INFO> inputs;
    std::vector<S_TERMINAL_INFO> outputs;
    std::vector<Title> inputTitles;
    std::vector<Title> outputTitles;
    S_TRIP_HEADER trip{};
    std::vector<Title> tripNames;
    std::vector<Title> warnNames;
    std::vector<std::int32_t> tripAddrs;
    std::vector<std::int32_t> warnAddrs;
    std::vector<S_TRIP_DATA> tripData;
    std::vector<S_TRIP_DATA> warnData;
    std::vector<std::vector<Title>> messages; // the titles of each message
    std::vector<S_COMMON_INFO> common;
    std::vector<GroupImage> groups;
    std::vector<std::int32_t> initOrder;
};

// The records the writer stores for `model`; every count equals its array.
FileImage buildImage(const Model& model);

// What a reader hands out for a stored image: message titles that begin with
// 0x05 'C' or 0x05 'F' carry the degree sign (UTF-8 C2 B0) instead.
void applyReaderFixups(FileImage& image);

// The normalized text: one "path = value" line per field, in file order.
std::string normalize(const FileImage& image);

// normalize() of what a reader hands out for `model`.
std::string normalize(const Model& model);

// How a text field prints in the normalized form: a JSON string when its
// bytes are UTF-8 followed only by zero bytes, otherwise "hex:" and every byte.
std::string fieldText(const char* data, std::size_t size);

} // namespace corvane::invgen
