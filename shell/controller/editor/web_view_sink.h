#pragma once
// How a page-bound text becomes the script the web view evaluates:
//   window.halvoHost && window.halvoHost._deliver(<text>);
//
// The text is a JSON document and is inserted as a script expression. Two things in
// it would break that: a raw control byte inside a string (a line feed ends a script
// string literal) and U+2028/U+2029 (line terminators to older script engines). Both
// are escaped as \uXXXX inside strings, which leaves the value the page receives as
// it was; white space between tokens stays as it is. Text that is not valid UTF-8 is
// not delivered at all.

#include <string>
#include <string_view>

namespace halvo {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
bool isValidUtf8(std::string_view text);

// `json` with control bytes and U+2028/U+2029 inside its strings written as \uXXXX.
std::string escapeForScript(std::string_view json);

// The delivery script for `json`; false (and `script` untouched) when `json` is not
// valid UTF-8.
bool buildDeliveryScript(std::string_view json, std::string* script);

}  // namespace halvo
