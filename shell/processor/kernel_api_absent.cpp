// Built instead of kernel_api.cpp while the program has no kernel: every call
// refuses, so an engine's setup fails with "kernel instance creation failed".
#include "shell/processor/kernel_api.h"

namespace halvo {

namespace {
void noInit() {}
void noSink(tnpr_velmod_panic_sink, void*) {}
double refuse0() { return 0.0; }
double refuseCreate(std::uint32_t, std::uint32_t, std::uint32_t, double) { return 0.0; }
void emptyView(std::uint32_t, float** data, std::size_t* count) {
    if (data != nullptr) *data = nullptr;
    if (count != nullptr) *count = 0;
}
double badHandle4(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, double) { return 1.0; }
double badHandle2(std::uint32_t, std::uint32_t) { return 1.0; }
double badHandle1(std::uint32_t) { return 1.0; }
}  // namespace

KernelApi& kernelExports() {
    static KernelApi api{noInit,    noSink,    refuse0,    refuse0,    refuseCreate, emptyView,
                         emptyView, badHandle4, badHandle2, badHandle1, badHandle1,  {}};
    return api;
}

}  // namespace halvo
