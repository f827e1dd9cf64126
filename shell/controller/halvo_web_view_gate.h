#pragma once
// The door to the editor. createWebViewEditor finds the editor root and, when there
// is one, asks the controller's editor factory for its plug view; without a root it
// refuses, says so on standard error and records the editor error.
//
// EditorFactory is the port through which the editor library makes its view: the
// module hands the web-view editor's factory to every controller it creates (as the
// context of the controller's create function), so a controller made without one,
// as in tests of the controller alone, plainly has no editor. Factories are static
// objects that outlive every controller (borrowed). Main thread only.

#include <string>

#include "vst3/abi/iplugview.h"

namespace halvo {

class HalvoController;

struct EditorFactory {
    // The plug view for `controller` (borrowed) over the root folder `uiRoot` (never
    // empty), or null. NEW REFERENCE.
    Steinberg::IPlugView* (*makeView)(HalvoController* controller, const std::string& uiRoot);
};

// The view for `controller` (borrowed) with `rootOverride` (null: this module's own
// editor root), or null; null too when the controller has no editor factory. NEW
// REFERENCE.
Steinberg::IPlugView* createWebViewEditor(HalvoController* controller, const char* rootOverride);

}  // namespace halvo
