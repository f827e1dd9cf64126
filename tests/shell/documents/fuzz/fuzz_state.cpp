// Fuzzes the state document reader: record invariants on success, trailing bytes,
// and a write/read fixed point after one round.
#include <memory>
#include <string>

#include "tests/shell/documents/fuzz/fuzz_checks.h"

using namespace halvo;
using fuzzcheck::require;

namespace {
bool read(const std::string& text, StateChunk& chunk) { return parseStateJson(text.data(), text.size(), chunk); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto chunk = std::make_unique<StateChunk>();
    if (!parseStateJson(data, size, *chunk)) return 0;
    fuzzcheck::checkState(*chunk);
    // The first write may drop or respell what the input held, so stability is demanded only from
    // this text onwards.
    const std::string first = fuzzcheck::writeState(*chunk);

    std::string input(reinterpret_cast<const char*>(data), size);
    auto other = std::make_unique<StateChunk>();
    require(!read(input + "x", *other), "trailing byte accepted");
    // The refused read may leave partial content behind, and a new chunk keeps that out of the
    // comparison with the first text.
    other = std::make_unique<StateChunk>();
    require(read(input + " ", *other), "trailing space refused");
    require(fuzzcheck::writeState(*other) == first, "trailing space changed the record");

    auto again = std::make_unique<StateChunk>();
    require(read(first, *again), "written document refused");
    // Checking again catches a written document that parses but yields a chunk breaking the rules,
    // such as a flag without its data.
    fuzzcheck::checkState(*again);
    require(fuzzcheck::writeState(*again) == first, "no fixed point");
    return 0;
}
