#pragma once
// KernelApi: the table of kernel functions an engine calls.
//
// Every engine reaches the kernel through one of these tables. The module's
// engines use kernelExports(), whose entries are the kernel's own exports; a test
// hands an engine a table of its own (a kernel that refuses the host rate, fails
// a call or traps), which is the only way the 48 kHz fallback and the rate
// adapter can run against a kernel that accepts every rate.
//
// A table stands for one kernel runtime: `started` is the once flag under which
// the first setup installs the panic sink and starts that runtime, so the real
// kernel is started exactly once per process whatever number of engines use it.
// Tables are static objects that outlive every engine using them (borrowed).

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "kernel/velmod.h"

namespace halvo {

// The status of a call the kernel took. Its event kinds (velmora::EVENT_*) come
// with its exports, from kernel/velmod.h.
inline constexpr double KERNEL_STATUS_OK = 0.0;

struct KernelApi {
    void (*runtimeInit)();
    void (*setPanicSink)(tnpr_velmod_sink sink, void* context);
    double (*collect)();
    double (*abiVersion)();
    double (*create)(std::uint32_t maxFrames, std::uint32_t inputChannels,
                     std::uint32_t outputChannels, double sampleRate);
    void (*inputView)(std::uint32_t handle, float** data, std::size_t* count);
    void (*outputView)(std::uint32_t handle, float** data, std::size_t* count);
    double (*pushEvent)(std::uint32_t handle, std::uint32_t kind, std::uint32_t frame,
                        std::uint32_t a, double value);
    double (*process)(std::uint32_t handle, std::uint32_t frames);
    double (*reset)(std::uint32_t handle);
    double (*destroy)(std::uint32_t handle);
    std::once_flag started;
};

// The kernel linked into this program: its own exports.
KernelApi& kernelExports();

}  // namespace halvo
