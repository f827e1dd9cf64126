// Fuzz target: every double's text is short, NUL-terminated, reads back to the
// same number, and ToUint32 agrees with an exact model (fmod is exact).
#include "runtime/core/tnr_num.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < sizeof(double)) return 0;
    double x;
    std::memcpy(&x, data, sizeof x);
    char buf[tnr_num_buffer_size];
    const size_t n = tnr_f64_to_str(buf, x);
    if (n > tnr_num_text_max || buf[n] != '\0' || std::strlen(buf) != n) std::abort();
    if (std::isfinite(x)) {
        if (std::strtod(buf, nullptr) != x) std::abort();
        double r = std::fmod(std::trunc(x), 4294967296.0);
        if (r < 0) r += 4294967296.0;
        if (static_cast<double>(tnr_to_uint32(x)) != r) std::abort();
    } else if (tnr_to_uint32(x) != 0) {
        std::abort();
    }
    return 0;
}
