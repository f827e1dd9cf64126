// State and messages on the main thread while the audio thread processes: the
// only shared values are the engine's desired parameters, its real-time queue and
// the pad-override publication.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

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

// Every number that follows `key` in `text`, in order.
std::vector<double> numbersAfter(const std::string& text, const std::string& key) {
    std::vector<double> out;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        out.push_back(std::strtod(text.c_str() + at + key.size(), nullptr));
    }
    return out;
}

// A host that sets up on its processing thread, a refused set-up among them,
// while the main thread reports bank failures and asks for the latency. The
// set-up's figures and diagnostics and the main thread's readers and writers of
// the same list meet only under the engine's set-up lock: no report under
// ThreadSanitizer, each report shows one set-up whole, and no diagnostic takes a
// sequence number another already holds.
TEST_F(ProcessorTest, SetUpOnTheProcessingThreadWhileTheMainThreadReports) {
    fake::g.config.refuseNon48k = true;  // 44.1 kHz runs behind the rate adapter
    vhost::ProcessBlock block(processor, 256);
    activate(block);  // 48 kHz, 256 frames: the old set-up
    const uint32 oldLatency = processor->getLatencySamples();
    EXPECT_EQ(oldLatency, 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    std::thread processing([&] {
        ProcessSetup refused = block.setup();
        refused.sampleRate = 0;
        ProcessSetup fresh = block.setup();
        fresh.sampleRate = 44100;
        fresh.maxSamplesPerBlock = 512;
        int i = 0;
        while (!stop.load(std::memory_order_acquire) || i < 20) {
            EXPECT_EQ(processor->setActive(false), kResultOk);
            EXPECT_EQ(processor->setupProcessing(refused), kResultFalse);
            EXPECT_EQ(processor->setupProcessing(fresh), kResultOk);
            EXPECT_EQ(processor->setActive(true), kResultOk);
            ++i;
            cycles.store(i, std::memory_order_release);
        }
    });
    const uint32 newLatency = 35;  // 44100 x 20 / 48000 + 16, rounded up
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until || cycles.load(std::memory_order_acquire) < 20) {
        send("halvo.loadRuntimeBank", "user-folder\n/nowhere");
        const uint32 latency = processor->getLatencySamples();
        EXPECT_TRUE(latency == oldLatency || latency == newLatency) << latency;
    }
    stop.store(true, std::memory_order_release);
    processing.join();
    send("halvo.diag.transportPoll", nullptr);  // the refused set-ups' due report

    const std::set<std::pair<double, double>> setups = {{48000, 256}, {44100, 512}};
    const std::vector<vhost::SentMessage> reports = peer->withId("halvo.runtimeDiagnostics");
    ASSERT_GT(reports.size(), 1u);
    for (const vhost::SentMessage& r : reports) {
        const std::string listed = r.json.substr(0, r.json.find(",\"firstError\""));
        const std::vector<double> rates = numbersAfter(listed, "\"sampleRate\":");
        const std::vector<double> blocks = numbersAfter(listed, "\"maxBlockFrames\":");
        ASSERT_EQ(rates.size(), blocks.size());
        // One document is written from one copy: every entry shows the same set-up.
        for (std::size_t i = 0; i < rates.size(); ++i) {
            EXPECT_EQ(setups.count({rates[i], blocks[i]}), 1u) << rates[i] << " " << blocks[i];
            EXPECT_EQ(rates[i], rates[0]);
        }
        const std::vector<double> sequences = numbersAfter(listed, "{\"format\":\"halvo-plugin-runtime-diagnostic/v1\",\"schemaVersion\":1,\"sequence\":");
        for (std::size_t i = 1; i < sequences.size(); ++i) EXPECT_LT(sequences[i - 1], sequences[i]);
    }
    // Each diagnostic recorded took exactly one number, kept or dropped.
    const halvo_runtime_diagnostic_ring& ring = processor->kernelEngine().diagnostics();
    EXPECT_EQ(ring.count, halvo::kRuntimeDiagnosticCapacity);
    EXPECT_EQ(ring.nextSequence, 1 + ring.count + ring.dropped);
    for (std::uint32_t i = 0; i < ring.count; ++i) EXPECT_EQ(ring.entries[i].sequence, i + 1);
    for (const vhost::SentMessage& r : peer->sent) EXPECT_EQ(r.thread, std::this_thread::get_id()) << r.id;
}

}  // namespace
}  // namespace proctest
