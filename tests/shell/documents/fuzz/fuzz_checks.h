#pragma once
// Shared checks of the document fuzz targets: the invariants every successfully read
// record must hold, and writers that turn a read record back into a document so a
// target can test that writing and reading again reaches a fixed point.

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/documents/halvo_bridge_message.h"
#include "shell/documents/halvo_cc_map.h"
#include "shell/documents/halvo_pad_overrides.h"
#include "shell/documents/halvo_state_chunk.h"

namespace fuzzcheck {

// Aborts with `what` when `ok` is false, so libFuzzer records the input.
void require(bool ok, const char* what);

void checkCcMap(const halvo::CcMap& map);
void checkPads(const halvo::SamplerPadOverrides& pads);
void checkState(const halvo::StateChunk& chunk);
void checkBridge(const halvo::BridgeMessage& message);

// The state document of what `chunk` holds.
std::string writeState(const halvo::StateChunk& chunk);

// A page message holding every member of `message` that the parser fills.
std::string writeBridge(const halvo::BridgeMessage& message);

}  // namespace fuzzcheck
