// Fuzzes the CC map reader: record invariants on success, trailing bytes, and a
// write/read fixed point after one round.
#include <memory>
#include <string>

#include "tests/shell/documents/fuzz/fuzz_checks.h"

using namespace halvo;
using fuzzcheck::require;

namespace {
bool read(const std::string& text, CcMap& map) { return parseCcMapJson(text.data(), text.size(), map); }
std::string write(const CcMap& map) {
    std::string s;
    writeCcMapJson(s, map);
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto map = std::make_unique<CcMap>();
    if (!parseCcMapJson(data, size, *map)) return 0;
    fuzzcheck::checkCcMap(*map);
    // Later comparisons use this text instead of the input, so differences in spacing or number
    // spelling between input and writer don't count as errors.
    const std::string first = write(*map);

    std::string input(reinterpret_cast<const char*>(data), size);
    auto other = std::make_unique<CcMap>();
    require(!read(input + "0", *other), "trailing byte accepted");
    // The refused read may have stored some bindings already, so the next read starts from a new
    // map.
    other = std::make_unique<CcMap>();
    require(read(input + "\t", *other), "trailing space refused");
    require(write(*other) == first, "trailing space changed the record");

    auto again = std::make_unique<CcMap>();
    require(read(first, *again), "written map refused");
    // The map read back must hold the same invariants as the first one, even though its text came
    // from the writer and not from the fuzzer.
    fuzzcheck::checkCcMap(*again);
    require(write(*again) == first, "no fixed point");
    return 0;
}
