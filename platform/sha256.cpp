/*
 * Hashes a buffer in one call or in pieces through a stream, both ending in the same hex
 * conversion, and reports a failure at any stage as an empty string.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace halvo::platform {

namespace {

std::string hexOf(const unsigned char* digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (unsigned int i = 0; i < 32; ++i) {
        // High half first: byte 0x3A becomes "3a".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string sha256Hex(const void* bytes, std::size_t length) {
    static const unsigned char kNoBytes = 0;
    if (bytes == nullptr && length != 0) {
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // Empty input is hashed through a real address, so a null pointer never reaches OpenSSL.
    if (EVP_Digest(length == 0 ? &kNoBytes : bytes, length, digest,
                   &digestLength, EVP_sha256(), nullptr) != 1 ||
        digestLength != 32) {
        return std::string();
    }
    return hexOf(digest);
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()), failed_(false) {
    // A constructor has no result to return, so a failed set-up is remembered and surfaces in
    // finishHex.
    failed_ = context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1;
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Stream::update(const void* bytes, std::size_t length) {
    if (failed_ || length == 0) return;
    if (bytes == nullptr || EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, length) != 1) failed_ = true;
}

std::string Sha256Stream::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool ok = !failed_ && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &digestLength) == 1 &&
                    digestLength == 32;
    // The context is finalised now; marking it failed makes later updates do nothing and a second
    // finishHex return empty.
    failed_ = true;
    return ok ? hexOf(digest) : std::string();
}

}  // namespace halvo::platform
