#pragma once
// SHA-256 digests as text, over OpenSSL's EVP interface.

#include <cstddef>
#include <string>

namespace halvo::platform {

// The SHA-256 digest of bytes[0, length) as 64 lowercase hexadecimal digits.
// bytes may be null when length is 0. Returns an empty string only when the
// digest cannot be computed at all, which no 64-digit text ever equals.
std::string sha256Hex(const void* bytes, std::size_t length);

}  // namespace halvo::platform
