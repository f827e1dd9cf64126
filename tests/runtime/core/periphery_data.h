#pragma once
// Reading the node-generated expectation files of the runtime periphery
// (tests/tools/periphery_oracle.js): one case a line, space-separated
// fields, texts as UTF-8 hexadecimal ("-" for empty), doubles as bit
// patterns.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ptest {

inline std::vector<std::vector<std::string>> read_lines(const std::string &path) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(path);
    EXPECT_TRUE(in) << "missing " << path;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::vector<std::string> fields;
        std::string f;
        while (ss >> f) fields.push_back(f);
        if (!fields.empty()) out.push_back(std::move(fields));
    }
    return out;
}

inline std::string unhex(const std::string &h) {
    if (h == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline double from_bits(const std::string &h) {
    const uint64_t b = std::stoull(h, nullptr, 16);
    double d = 0;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

inline uint64_t to_bits(double d) {
    uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Same double, NaN matching NaN and the sign of zero counting.
inline bool same(double a, double b) { return (a != a && b != b) || to_bits(a) == to_bits(b); }

}  // namespace ptest
