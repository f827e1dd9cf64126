// Fuzzes the pad-override reader: record invariants on success, the target left
// alone on failure, trailing bytes, and a write/read fixed point after one round.
#include <string>

#include "tests/shell/documents/fuzz/fuzz_checks.h"

using namespace halvo;
using fuzzcheck::require;

namespace {
bool read(const std::string& text, SamplerPadOverrides& set) {
    return parseSamplerPadOverridesJson(text.data(), text.size(), set);
}
std::string write(const SamplerPadOverrides& set) {
    std::string s;
    writeSamplerPadOverridesJson(s, set);
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The set starts with one recognisable pad, so a failed read that clears or partly fills it is
    // noticed.
    SamplerPadOverrides set(1);
    set[0].name = "sentinel";
    set[0].mask = 1;
    if (!parseSamplerPadOverridesJson(data, size, set)) {
        // Only the size and the name are compared; a change to the mask would not be seen here.
        require(set.size() == 1 && set[0].name == "sentinel", "failed read changed the set");
        return 0;
    }
    fuzzcheck::checkPads(set);
    const std::string first = write(set);

    std::string input(reinterpret_cast<const char*>(data), size);
    SamplerPadOverrides other;
    require(!read(input + "\"", other), "trailing byte accepted");
    // The same set is used again after the refused read, because a failed read must leave it as it
    // was. It never held the sentinel, so a sentinel surviving the first successful read would
    // make the two texts differ.
    require(read(input + "\r", other), "trailing space refused");
    require(write(other) == first, "trailing space changed the record");

    SamplerPadOverrides again;
    require(read(first, again), "written set refused");
    fuzzcheck::checkPads(again);
    require(write(again) == first, "no fixed point");
    return 0;
}
