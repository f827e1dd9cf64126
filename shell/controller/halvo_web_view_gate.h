#pragma once
// The door to the web-view editor. createWebViewEditor finds the editor root and,
// when there is one, asks the editor library for its plug view; without a root it
// refuses, says so on standard error and records the editor error.

#include <cstddef>
#include <string>

#include "vst3/abi/iplugview.h"

namespace halvo {

class HalvoController;

// The view for `controller` (borrowed) with `rootOverride` (null: this module's own
// editor root), or null. NEW REFERENCE.
Steinberg::IPlugView* createWebViewEditor(HalvoController* controller, const char* rootOverride);

// The editor library's plug view over the root folder `uiRoot` (never empty), or null.
// NEW REFERENCE. A module built without the editor has only the stand-in here, which
// gives null.
Steinberg::IPlugView* makeWebViewPlugView(HalvoController* controller, const std::string& uiRoot);

}  // namespace halvo
