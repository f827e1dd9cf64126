// Two engines rendering on two threads at once produce the audio they produce
// one after the other: the kernel gate keeps their kernel calls apart, and the
// main thread may change desired values while a block renders.
#include <thread>

#include "engine_fixture.h"

using namespace enginetest;
using halvo::KernelEngine;

namespace {

constexpr int BLOCKS = 60;
constexpr int FRAMES = 256;

std::vector<float> render(KernelEngine& e, int seed) {
    std::vector<float> all;
    Outputs out(2, FRAMES);
    for (int b = 0; b < BLOCKS; ++b) {
        e.pushParamNormalized(12, ((b + seed) % 5) / 5.0, 17 * seed % FRAMES);
        if (b % 3 == 0) e.pushNoteOn(60 + seed, 0.2 + 0.1 * seed, 31 * seed % FRAMES, 0, 0);
        if (b % 3 == 2) e.pushNoteOff(60 + seed, 5, 0, 0);
        e.processBlock(nullptr, 0, out.channels(), 2, FRAMES);
        all.insert(all.end(), out.data[0].begin(), out.data[0].end());
        all.insert(all.end(), out.data[1].begin(), out.data[1].end());
    }
    return all;
}

void runPair(halvo::KernelApi& api, bool converted, bool together, std::vector<float>& a, std::vector<float>& b) {
    fake::resetAll();
    fake::g.config.refuseNon48k = converted;
    auto ea = std::make_unique<KernelEngine>(api);
    auto eb = std::make_unique<KernelEngine>(api);
    ASSERT_TRUE(ea->setup(44100, FRAMES));
    ASSERT_TRUE(eb->setup(44100, FRAMES));
    if (together) {
        std::thread ta([&] { a = render(*ea, 1); });
        std::thread tb([&] { b = render(*eb, 2); });
        // The main thread restores a value meanwhile; it equals the default, so
        // the audio is unchanged whenever it lands.
        for (int i = 0; i < 200; ++i) ea->setParamValue(3, 0.5);
        ta.join();
        tb.join();
    } else {
        a = render(*ea, 1);
        b = render(*eb, 2);
    }
}

TEST(EngineThreads, TwoEnginesAtOnceRenderWhatTheyRenderInTurn) {
    for (bool converted : {false, true}) {
        std::vector<float> seqA, seqB, parA, parB;
        runPair(fake::api(), converted, false, seqA, seqB);
        runPair(fake::api(), converted, true, parA, parB);
        ASSERT_EQ(seqA.size(), parA.size());
        EXPECT_TRUE(seqA == parA) << converted;
        EXPECT_TRUE(seqB == parB) << converted;
        EXPECT_FALSE(seqA == seqB);
    }
}

TEST(EngineThreads, TwoEnginesOnTheKernelAtOnce) {
    std::vector<float> seqA, seqB, parA, parB;
    runPair(halvo::kernelExports(), false, false, seqA, seqB);
    runPair(halvo::kernelExports(), false, true, parA, parB);
    ASSERT_EQ(seqA.size(), parA.size());
    EXPECT_TRUE(seqA == parA);
    EXPECT_TRUE(seqB == parB);
    EXPECT_FALSE(seqA == seqB);
    EXPECT_FALSE(KernelEngine::kernelTrapped());
}

}  // namespace
