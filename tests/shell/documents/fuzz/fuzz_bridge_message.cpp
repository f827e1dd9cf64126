// Fuzzes the editor message parser: record invariants on success, trailing bytes,
// and a write/read fixed point after one round.
#include <memory>
#include <string>

#include "tests/shell/documents/fuzz/fuzz_checks.h"

using namespace halvo;
using fuzzcheck::require;

namespace {
bool read(const std::string& text, BridgeMessage& m) { return parseBridgeMessage(text.data(), text.size(), m); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = std::make_unique<BridgeMessage>();
    if (!parseBridgeMessage(data, size, *message)) return 0;
    fuzzcheck::checkBridge(*message);
    // The first write is the reference text. The input itself can't serve, because its spacing and
    // member order may differ from what the writer produces.
    const std::string first = fuzzcheck::writeBridge(*message);

    std::string input(reinterpret_cast<const char*>(data), size);
    auto other = std::make_unique<BridgeMessage>();
    require(!read(input + "}", *other), "trailing byte accepted");
    // A new record is used because the read just refused may have filled part of the old one, and
    // nothing here requires a failed read to leave its target alone.
    other = std::make_unique<BridgeMessage>();
    require(read(input + "\n", *other), "trailing space refused");
    require(fuzzcheck::writeBridge(*other) == first, "trailing space changed the record");

    auto again = std::make_unique<BridgeMessage>();
    require(read(first, *again), "written message refused");
    fuzzcheck::checkBridge(*again);
    // Comparing two written texts covers the members that writeBridge emits, not those it leaves
    // out.
    require(fuzzcheck::writeBridge(*again) == first, "no fixed point");
    return 0;
}
