#pragma once
// What the engine answers when restored state names a sample bank. Shared by the
// state chunk (which can tell "no bank" from "a bank this module cannot supply")
// and the engine, which records the failing outcomes as diagnostics.

#include <cstdint>

namespace halvo {

enum class BankRecallOutcome : std::uint8_t {
    NoBank = 0,           // the state names no bank
    NotContained = 2,     // the named bank is not contained in this module
    DigestMismatch = 3,   // the named bank's manifest digest differs from the one expected
};

}  // namespace halvo
