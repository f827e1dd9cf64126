#pragma once
// Where the editor page lives: the "Resources/ui" folder of the bundle that holds a
// module image (Velmora.vst3/Contents/x86_64-linux/Velmora.so gives
// Velmora.vst3/Contents/Resources/ui).

#include <string>

namespace halvo {

// The editor root for the image path `imagePath`: the file name and the folder
// holding it are dropped, "Resources/ui" is appended, and the result is returned
// with every link and "." or ".." resolved when it is an existing folder; else empty.
std::string uiRootForImagePath(const std::string& imagePath);

// The editor root of the image that contains `address` (dladdr, then realpath);
// empty for null, for an address in no image, or when the image has no root.
std::string uiRootForImageAddress(const void* address);

// The editor root of this module; empty when it has none.
std::string pluginUiRoot();

}  // namespace halvo

extern "C" {

// uiRootForImageAddress as NUL-terminated UTF-8 in a per-thread buffer that the next
// call on the same thread replaces; null when there is no root.
__attribute__((visibility("default"))) const char* halvoUiRootForImageAddress(const void* address);

// This module's editor root in a per-thread buffer of its own (replaced by the next
// call on the thread, freed when the thread ends); "" when there is none.
__attribute__((visibility("default"))) const char* halvoPluginUiRootForDiagnostics();
}
