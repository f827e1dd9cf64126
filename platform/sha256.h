#pragma once
// SHA-256 digests as text, over OpenSSL's EVP interface.

#include <cstddef>
#include <string>

namespace halvo::platform {

// The SHA-256 digest of bytes[0, length) as 64 lowercase hexadecimal digits.
// bytes may be null when length is 0. Returns an empty string only when the
// digest cannot be computed at all, which no 64-digit text ever equals.
std::string sha256Hex(const void* bytes, std::size_t length);

// The same digest over bytes handed in pieces, for files too large to hold whole.
// Ownership: owns its OpenSSL context; not copyable.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    // Adds bytes[0, length); bytes may be null when length is 0.
    void update(const void* bytes, std::size_t length);
    // The digest of every piece added, as sha256Hex gives it; empty when OpenSSL
    // failed at any step. Ends the stream: later updates are ignored.
    std::string finishHex();

private:
    void* context_;  // EVP_MD_CTX, kept out of this header
    bool failed_;
};

}  // namespace halvo::platform
