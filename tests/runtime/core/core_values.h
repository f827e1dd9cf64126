#pragma once
// Reader for data/core_values.txt, the script language's own answers written
// by tests/tools/core_values_oracle.js: one case per line, a tag first, then
// fields separated by single blanks (numbers as 16 hexadecimal digits of
// their bits).

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rtest {

inline std::vector<std::vector<std::string>> core_values(const std::string &tag) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(std::string(VELMORA_TEST_DATA) + "/core_values.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, tag.size() + 1, tag + " ") != 0) continue;
        std::vector<std::string> fields;
        size_t at = tag.size() + 1;
        // Messages run to the end of the line: callers join the tail back.
        while (at <= line.size()) {
            const size_t end = line.find(' ', at);
            fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

inline double bits_f64(const std::string &hex) {
    const uint64_t bits = std::stoull(hex, nullptr, 16);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline uint64_t f64_bits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// "-" stands for the empty text.
inline std::string unhex(const std::string &hex) {
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Fields from `from` on, joined by blanks (a message with blanks in it).
inline std::string tail(const std::vector<std::string> &fields, size_t from) {
    std::string out;
    for (size_t i = from; i < fields.size(); ++i) {
        if (i > from) out += ' ';
        out += fields[i];
    }
    return out;
}

}  // namespace rtest
