/*
 * Reads a whole data file below TABULON_DATA_DIR, in binary mode so that no byte is translated; a
 * file that cannot be opened gives an empty string.
 */
#pragma once
// Reading the test data files.
#include <fstream>
#include <iterator>
#include <string>

namespace tabulon::package::testing {

inline std::string readDataFile(const std::string& relative) {
    std::ifstream in(std::string(TABULON_DATA_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tabulon::package::testing
