#pragma once
// The order of the drive keys in a graph channel's drive list: by first
// character (bus type) in byte order, then digit runs by their value and
// other text by bytes, so that RTU_2 comes before RTU_10 and
// TCP_127.0.0.9 before TCP_127.0.0.10; keys equal in that order (leading
// zeros) by bytes. One strict weak order, so any sort gives one result.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::graph {

bool driveKeyLess(std::string_view a, std::string_view b);

// Sorts the keys (not the not-used entry) into the drive-list order.
void sortDriveKeys(std::vector<std::string>& keys);

} // namespace corvane::graph
