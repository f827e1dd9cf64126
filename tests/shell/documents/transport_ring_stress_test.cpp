// Two threads through the transport ring: every fact the consumer takes is whole
// (all its fields come from one push), facts arrive in push order, and the last push
// is always the one left to take. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "shell/documents/halvo_transport_feed.h"

using namespace halvo;

namespace {

constexpr std::int64_t kPushes = 1000000;

// Every field of fact i is a function of i, so a torn copy shows.
TransportFact factFor(std::int64_t i) {
    TransportFact f;
    f.atFrame = i;
    f.source = static_cast<std::uint8_t>(i % 3);
    f.playing = static_cast<std::uint8_t>(i & 1);
    f.capabilityLoop = static_cast<std::uint8_t>((i >> 1) & 1);
    f.tempo = static_cast<double>(i) * 0.5;
    f.numerator = static_cast<std::int32_t>(i % 1000);
    f.denominator = static_cast<std::int32_t>(i % 7);
    f.ppqPosition = static_cast<double>(i) + 0.25;
    f.barPositionPpq = static_cast<double>(-i);
    f.loopStartPpq = static_cast<double>(i) * 2;
    f.loopEndPpq = static_cast<double>(i) * 3;
    f.sampleRate = static_cast<double>(i + 1);
    f.projectTimeSamples = ~i;
    return f;
}

bool whole(const TransportFact& f) {
    const TransportFact e = factFor(f.atFrame);
    return f.source == e.source && f.playing == e.playing && f.capabilityLoop == e.capabilityLoop &&
           f.tempo == e.tempo && f.numerator == e.numerator && f.denominator == e.denominator &&
           f.ppqPosition == e.ppqPosition && f.barPositionPpq == e.barPositionPpq &&
           f.loopStartPpq == e.loopStartPpq && f.loopEndPpq == e.loopEndPpq && f.sampleRate == e.sampleRate &&
           f.projectTimeSamples == e.projectTimeSamples;
}

}  // namespace

TEST(TransportRingStress, ConsumerNeverSeesATornOrOlderFact) {
    auto ring = std::make_unique<DiagnosticTransportRing>();
    std::atomic<bool> done{false};

    std::thread producer([&] {
        for (std::int64_t i = 1; i <= kPushes; ++i) ring->push(factFor(i));
        done.store(true, std::memory_order_release);
    });

    std::int64_t last = 0;
    std::int64_t taken = 0;
    std::int64_t torn = 0;
    std::int64_t backwards = 0;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        TransportFact f;
        while (ring->drainLatest(f)) {
            ++taken;
            if (!whole(f)) ++torn;
            if (f.atFrame <= last) ++backwards;
            last = f.atFrame;
        }
        if (finished) break;
    }
    producer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(last, kPushes);  // the newest fact is never lost
    EXPECT_GT(taken, 0);
    TransportFact f;
    EXPECT_FALSE(ring->drainLatest(f));
    EXPECT_LE(ring->droppedCount(), static_cast<std::uint32_t>(kPushes));
}
