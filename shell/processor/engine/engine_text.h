#pragma once
// Number text for the engine's standard-error and trace lines.
//
// Hosts and toolkits change the process locale, and printf's %g follows it (a
// comma for the decimal point in many locales). These write what "%.<p>g" writes
// in the C locale, whatever the process locale is, without allocating, so the
// audio thread may use them.

#include <cstddef>

namespace halvo {

// Writes x as "%.<precision>g" in the C locale into buf (NUL-terminated; cut when
// the buffer is too small) and returns buf.
const char* formatG(char* buf, std::size_t capacity, double x, int precision);

// Room for any "%.17g" text and its NUL.
inline constexpr std::size_t ENGINE_NUMBER_TEXT = 32;

}  // namespace halvo
