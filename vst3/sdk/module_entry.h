#pragma once
// Linux module entry and exit. Hosts call ModuleEntry once per dlopen with the
// module's handle and ModuleExit before each dlclose; the calls nest, so the
// module counts them and only the first entry and the last exit do any work.

#define VST3_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

VST3_MODULE_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
VST3_MODULE_EXPORT bool ModuleExit();

namespace vst3 {
// The handle given to the first ModuleEntry, or null outside entry and exit.
void* moduleHandle();
// How many ModuleEntry calls have not yet been matched by a ModuleExit.
int moduleEntryCount();
}  // namespace vst3
