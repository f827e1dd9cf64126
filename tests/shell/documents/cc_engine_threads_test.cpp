// The engine's two hand-overs between threads, one writer and one reader each. Run
// under ThreadSanitizer as well; under AddressSanitizer a copy freed too early shows
// as a use after free.

#include "shell/documents/halvo_cc_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace halvo {
namespace {

// Map number g: 1 + g % 64 bindings, each naming g in its minimum and its cc.
CcMap numberedMap(std::uint32_t g) {
    CcMap map;
    // Count, cc and minimum all follow from g, so a reader can recompute them and notice a map
    // mixed from two numbers. For g = 130 the count is 1 + 2 = 3 and the cc is 2.
    map.count = 1 + g % kCcMapCapacity;
    for (std::uint32_t i = 0; i < map.count; ++i) {
        CcBinding& b = map.bindings[i];
        b.paramIndex = static_cast<std::int32_t>(g % HALVO_PARAM_COUNT);
        b.cc = static_cast<std::uint8_t>(g % 128);
        b.hasMin = 1;
        b.min = g;
        b.hasMax = 1;
        b.max = g + 1.0;
    }
    return map;
}

TEST(CcMapStoreThreads, OneWriterOneReader) {
    constexpr std::uint32_t kMaps = 20000;
    CcMapStore store;
    std::atomic<bool> writerDone{false};
    // The reader only sets this flag; the test thread checks it after the join.
    std::atomic<bool> failed{false};

    std::thread reader([&] {
        CcRouterState state;
        CcResolution out[kCcMapCapacity];
        double lastSeen = -1;
        std::uint64_t reads = 0;
        bool finalRead = false;
        while (!finalRead) {
            // Loaded before the read, not after it. Once the flag is seen, one more full pass
            // follows, and that pass must find the last map published.
            finalRead = writerDone.load(std::memory_order_acquire);
            store.takeChanged();
            const CcMap* map = store.beginRead();
            // Numbered maps have at least one binding, so a count of 0 can only be the map the
            // store starts with.
            if (map->count > 0) {
                const double g = map->bindings[0].min;
                const auto n = static_cast<std::uint32_t>(g);
                // The reader may miss maps, since the writer does not wait for it, but it must
                // never see an older one after a newer one.
                bool whole = map->count == 1 + n % kCcMapCapacity && g >= lastSeen;
                for (std::uint32_t i = 0; whole && i < map->count; ++i) {
                    whole = map->bindings[i].min == g && map->bindings[i].cc == n % 128;
                }
                if (!whole) failed.store(true);
                lastSeen = g;
                // The bindings of a map share one cc, so each must answer. The state is kept
                // across maps and has to start over when a new one arrives.
                if (ccResolve(*map, map->bindings[0].cc, 1, static_cast<std::int32_t>(reads % 128), &state,
                              nullptr, nullptr, out, kCcMapCapacity) != map->count) {
                    failed.store(true);
                }
            }
            store.endRead();
            ++reads;
        }
        if (lastSeen != kMaps - 1) failed.store(true);
    });

    for (std::uint32_t g = 0; g < kMaps; ++g) {
        ASSERT_TRUE(store.publish(numberedMap(g)));
        // Collecting now and then, while the reader is running, lets copies pile up and be freed
        // during reads.
        if (g % 16 == 0) store.collect();
    }
    writerDone.store(true, std::memory_order_release);
    reader.join();
    EXPECT_FALSE(failed.load());

    // With the reader gone, two more epochs release every replaced copy.
    store.endRead();
    store.endRead();
    store.collect();
    EXPECT_EQ(store.retiredCount(), 0u);
}

TEST(CcActivityFeedThreads, LatestValueOfEveryControllerArrives) {
    constexpr int kRounds = 300;
    CcActivityFeed feed;
    std::atomic<bool> recorderDone{false};

    std::thread recorder([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (int cc = 0; cc < 128; ++cc) feed.record(cc, 1 + round % 16, (round + cc) % 128);
            if (round % 32 == 0) std::this_thread::yield();
        }
        recorderDone.store(true, std::memory_order_release);
    });

    int last[128];
    for (int& v : last) v = -1;
    // Far fewer than 128 records, so controllers regularly stay pending from one drain to the
    // next.
    CcActivityRecord out[16];
    std::int64_t now = 0;
    for (;;) {
        // Read before the dirty flag. In the other order, a value recorded between the two checks
        // could be left behind.
        const bool done = recorderDone.load(std::memory_order_acquire);
        if (done && feed.dirty.load() == 0) break;
        // Moves a full interval per drain, so no controller is ever held back for being too early.
        now += kCcActivityIntervalMs;
        const std::uint32_t n = feed.drain(now, out, 16);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (out[i].cc >= 128) {
                ADD_FAILURE() << "controller " << int{out[i].cc};
                continue;
            }
            last[out[i].cc] = out[i].value;
        }
    }
    recorder.join();
    for (int cc = 0; cc < 128; ++cc) {
        // Values in between may be overwritten, but the last round must arrive: for cc 0 that is
        // 299 % 128 = 43.
        EXPECT_EQ(last[cc], (kRounds - 1 + cc) % 128) << cc;
        EXPECT_EQ(feed.slots[cc].load(), 0u) << cc;
    }
}

}  // namespace
}  // namespace halvo
