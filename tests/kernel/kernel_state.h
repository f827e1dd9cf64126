#pragma once
// A processor state prepared at 48 kHz (or another rate) with every parameter
// at its default, for the tests that drive the kernel's internals directly.
#include "kernel/velmod.h"
#include "kernel/velmora_kernel.h"

#include <gtest/gtest.h>

#include <memory>

namespace kerneltest {

struct StateDeleter {
    void operator()(velmora::ProcessorState *s) const { velmora::destroyState(s); }
};
using StatePtr = std::unique_ptr<velmora::ProcessorState, StateDeleter>;

inline StatePtr prepared(double rate = 48000) {
    static const bool tablesBuilt = (tnpr_velmod_runtime_init(), true);  // the kernel's start-up
    (void)tablesBuilt;
    StatePtr s(velmora::createState());
    EXPECT_TRUE(velmora::prepare(s.get(), velmora::PrepareConfig{0, 128, 2, rate}));
    for (int i = 0; i < velmora::VELMORA_PUBLIC_PARAM_COUNT; ++i)
        EXPECT_TRUE(velmora::setParameter(s.get(), velmora::parameterId(i), velmora::PARAM_DEFAULTS[i]));
    return s;
}

// Sets parameter `index` through its id, as an event would.
inline bool set(velmora::ProcessorState *s, int index, double v) {
    return velmora::setParameter(s, velmora::parameterId(index), v);
}

}  // namespace kerneltest
