#pragma once
// Reading back what the code under test wrote.
#include <fstream>
#include <sstream>
#include <string>

namespace storage_tests {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace storage_tests
