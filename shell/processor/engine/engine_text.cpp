#include "shell/processor/engine/engine_text.h"

#include <charconv>
#include <cstring>

namespace halvo {

const char* formatG(char* buf, std::size_t capacity, double x, int precision) {
    if (buf == nullptr || capacity == 0) return buf;
    // std::to_chars with a format and a precision is defined as printf's
    // conversion with that precision in the C locale.
    char tmp[64];
    const auto res = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::general, precision);
    std::size_t n = res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - tmp) : 0;
    if (n >= capacity) n = capacity - 1;
    std::memcpy(buf, tmp, n);
    buf[n] = '\0';
    return buf;
}

}  // namespace halvo
