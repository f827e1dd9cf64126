/*
 * Hashes the buffer in one EVP_Digest call and spells the 32 bytes as hex; an impossible argument
 * or a failed digest yields the empty string.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace halvo::platform {

std::string sha256Hex(const void* bytes, std::size_t length) {
    static const unsigned char kNoBytes = 0;
    if (bytes == nullptr && length != 0) {
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // For length 0 a dummy byte's address replaces the caller's pointer, which may be null.
    if (EVP_Digest(length == 0 ? &kNoBytes : bytes, length, digest,
                   &digestLength, EVP_sha256(), nullptr) != 1 ||
        digestLength != 32) {
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (unsigned int i = 0; i < 32; ++i) {
        // High nibble first: 0xA7 becomes "a7".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace halvo::platform
