#pragma once
// Shared by the engine tests: an engine on the fake kernel and host buffers.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_kernel.h"
#include "shell/processor/engine/kernel_engine.h"

namespace enginetest {

// Host output buffers of `channels` x `frames`, filled with a marker value so that
// untouched samples show.
struct Outputs {
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    Outputs(int channels, int frames, float marker = 7.0f)
        : data(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), marker)) {
        for (auto& c : data) ptrs.push_back(c.data());
    }
    float* const* channels() { return ptrs.data(); }
    int count() const { return static_cast<int>(ptrs.size()); }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { fake::resetAll(); }
    std::unique_ptr<halvo::KernelEngine> makeEngine() {
        return std::make_unique<halvo::KernelEngine>(fake::api());
    }
    // Log entries of one kind for the slot of `handle`, in order.
    std::vector<fake::LogEntry> pushes(std::uint32_t handle, std::uint32_t kind) {
        std::vector<fake::LogEntry> out;
        const int s = static_cast<int>((handle - 1) % fake::SLOTS);
        for (int i = 0; i < fake::g.logCount; ++i) {
            if (fake::g.log[i].slot == s && fake::g.log[i].kind == kind) out.push_back(fake::g.log[i]);
        }
        return out;
    }
};

inline bool hasCode(const halvo_runtime_diagnostic_ring& ring, std::uint32_t code, std::uint8_t severity) {
    for (std::uint32_t i = 0; i < ring.count; ++i) {
        if (ring.entries[i].code == code && ring.entries[i].severity == severity) return true;
    }
    return false;
}

}  // namespace enginetest
