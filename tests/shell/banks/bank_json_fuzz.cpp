// Any bytes through the bank JSON reader: it must never read outside its range,
// overflow its stack or leak, whatever the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/banks/bank_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    halvo::JsonValue value;
    if (halvo::parseJsonDocument(bytes, value) && value.kind == halvo::JsonValue::kObject) {
        // Lookups over whatever was read.
        (void)value.find("format");
        (void)value.str("id", "");
    }
    return 0;
}
