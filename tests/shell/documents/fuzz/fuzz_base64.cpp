// Fuzzes the Base64 decoder: sizes and caps, a byte more always fails, and
// encoding what was decoded decodes to the same bytes.
#include <string>
#include <string_view>
#include <vector>

#include "tests/shell/documents/fuzz/fuzz_checks.h"

using namespace halvo;
using fuzzcheck::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The 7 is leftover content: if an empty text decodes and the decoder keeps or appends to what
    // was there, the size check fails with 1 byte against a limit of 0.
    std::vector<std::uint8_t> out = {7};
    if (!base64Decode(text, out, 1u << 20)) return 0;
    require(out.size() <= size / 4 * 3, "decoded size");

    std::vector<std::uint8_t> capped;
    // A cap one byte below the decoded size must be refused. An empty result is left out because
    // size() - 1 would wrap to the largest size_t.
    if (!out.empty()) require(!base64Decode(text, capped, out.size() - 1), "cap ignored");
    require(!base64Decode(std::string(text) + "A", capped, 1u << 20), "length not a multiple of 4 accepted");

    std::string encoded;
    base64Append(encoded, out.data(), out.size());
    // This accepts only input with full padding and no skipped characters, since the encoder
    // writes 4 characters per started group of 3 bytes.
    require(encoded.size() == size, "encoded size");
    std::vector<std::uint8_t> back;
    require(base64Decode(encoded, back, out.size()), "encoding refused");
    require(back == out, "bytes differ");
    std::string again;
    base64Append(again, back.data(), back.size());
    require(again == encoded, "no fixed point");
    return 0;
}
