#pragma once
// Reading a bank folder into a StagedBank.
//
// loadRuntimeBank reads bank.json, verifies every declared asset against its
// declared size and SHA-256, reads the chosen instrument or kit document, decodes
// the WAV assets its zones use (each once) and stages them. It keeps no state,
// writes nothing and prints nothing; every failure is an outcome and a text.
//
// Memory: no asset is held whole. Assets are hashed in fixed pieces; the played
// ones are read again (or, with a declared digest, only then hashed), a piece at
// a time, straight into the arena, and must give the digest verified, so a file
// changed in between fails as a digest mismatch. What a load holds at once, the
// arena and one piece, is bounded by a budget checked before the arena is taken
// ("bank-too-large"). Every way a load starts (a page request, a restored state,
// a hosted download) comes through here.
//
// Threads: the caller's; the loader shares nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sha256.h"
#include "shell/banks/staged_bank.h"

namespace halvo {

// folder: the bank folder. arenaLimit: most arena frames allowed, 0 for no limit.
// instrument: the instrument or kit id wanted, empty for the first entry that
// names a document.
RuntimeBankLoad loadRuntimeBank(const std::string& folder, std::uint64_t arenaLimit,
                                const std::string& instrument);

// 1 for "release", 2 for "legato", 0 for anything else (exact comparison).
std::uint32_t triggerCode(const std::string& name);

// SHA-256 of a byte range as 64 lowercase hexadecimal digits.
inline std::string sha256Hex(const void* bytes, std::size_t length) {
    return platform::sha256Hex(bytes, length);
}

}  // namespace halvo
