// Hosts add and drop references from several threads (a scanner thread, the UI
// thread, the audio thread's message queue): the count must stay exact and the
// object must die once, on whichever thread lets go last.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vst3/sdk/fobject.h"
#include "vst3/sdk/smartpointer.h"

namespace {

using namespace Steinberg;

std::atomic<int> gDeaths{0};

class Shared : public FObject {
public:
    ~Shared() override { gDeaths.fetch_add(1); }
    int payload = 42;
};

TEST(RefCountThreads, ConcurrentAddRefAndReleaseKeepTheCountExact) {
    gDeaths = 0;
    auto* object = new Shared();
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < kRounds; ++i) {
                IPtr<Shared> held = shared(object);
                if (held->payload != 42) std::abort();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(gDeaths.load(), 0);
    object->release();
    EXPECT_EQ(gDeaths.load(), 1);
}

TEST(RefCountThreads, TheLastOfManyHoldersDeletesOnce) {
    gDeaths = 0;
    for (int round = 0; round < 200; ++round) {
        auto* object = new Shared();
        constexpr int kHolders = 4;
        for (int i = 1; i < kHolders; ++i) object->addRef();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kHolders; ++i)
            threads.emplace_back([object, &go] {
                while (!go.load()) std::this_thread::yield();
                object->release();
            });
        go = true;
        for (auto& th : threads) th.join();
    }
    EXPECT_EQ(gDeaths.load(), 200);
}

}  // namespace
