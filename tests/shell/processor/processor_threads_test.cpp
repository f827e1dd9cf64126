// State and messages on the main thread while the audio thread processes: the
// only shared values are the engine's desired parameters, its real-time queue and
// the pad-override publication.
#include <atomic>
#include <thread>

#include "processor_fixture.h"

namespace proctest {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST_F(ProcessorTest, MainThreadWorkWhileTheAudioThreadProcesses) {
    vhost::ProcessBlock block(processor, 256);
    activate(block);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load(std::memory_order_acquire) || i < 50) {
            block.inputEvents().noteOn(i % 256, static_cast<int16>(40 + i % 40), 0.6f);
            block.inputChanges().add(12, (i * 7) % 256, (i % 10) / 10.0);
            block.run(processor, i % 5 == 0 ? 0 : 256);
            ++i;
            blocks.store(i, std::memory_order_release);
        }
    });

    const std::string states[] = {
        "{\"params\":{\"master.level\":0.3,\"ir.damping\":1},\"variation\":2}",
        "{\"params\":{\"master.level\":0.9},\"sampler\":{\"v\":1,\"pads\":{\"kick\":{\"gain\":2}}}}",
    };
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(restore(states[round % 2]), kResultOk);
        EXPECT_FALSE(state().empty());
        send("halvo.padOverrides", "{\"snare\":{\"pan\":0.5}}");
        if (round % 50 == 0) send("halvo.loadRuntimeBank", "user-folder\n/nowhere");
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_GE(blocks.load(), 50);
}

// Hosts that render offline (Ardour's export) deactivate and reactivate the
// processor on their processing thread between blocks. The controller handles the
// processor's messages synchronously and only on the main thread, so none may be
// sent from there: the host facts that activation refreshes wait for the next
// main-thread call. A message sent from the processing thread here is delivered
// into the peer's list while the main thread reads it, which ThreadSanitizer
// reports, and is caught by its thread id besides.
TEST_F(ProcessorTest, ActivationOnTheProcessingThreadSendsNothingFromThere) {
    vhost::ProcessBlock block(processor, 256);
    activate(block);
    const std::thread::id mainThread = std::this_thread::get_id();
    const int factsBefore = peer->count("halvo.diag.hostFacts");
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load(std::memory_order_acquire) || i < 20) {
            block.inputEvents().noteOn(0, static_cast<int16>(40 + i % 40), 0.6f);
            block.run(processor, 256);
            processor->setProcessing(false);
            EXPECT_EQ(processor->setActive(false), kResultOk);
            EXPECT_EQ(processor->setActive(true), kResultOk);
            processor->setProcessing(true);
            block.run(processor, 256);
            ++i;
            cycles.store(i, std::memory_order_release);
        }
    });
    for (int round = 0; round < 100 || cycles.load(std::memory_order_acquire) < 20; ++round) {
        EXPECT_FALSE(state().empty());
        ASSERT_EQ(restore("{\"params\":{\"master.level\":0.5}}"), kResultOk);
        send("halvo.diag.transportPoll", nullptr);
        for (const vhost::SentMessage& r : peer->sent) EXPECT_EQ(r.thread, mainThread) << r.id;
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    // The activations' facts arrive at the next main-thread call, once.
    const int factsBeforeDrain = peer->count("halvo.diag.hostFacts");
    send("halvo.diag.transportPoll", nullptr);
    EXPECT_EQ(peer->count("halvo.diag.hostFacts"), factsBeforeDrain + 1);
    send("halvo.diag.transportPoll", nullptr);
    EXPECT_EQ(peer->count("halvo.diag.hostFacts"), factsBeforeDrain + 1);
    EXPECT_GT(peer->count("halvo.diag.hostFacts"), factsBefore);
    for (const vhost::SentMessage& r : peer->sent) EXPECT_EQ(r.thread, mainThread) << r.id;
}

}  // namespace
}  // namespace proctest
