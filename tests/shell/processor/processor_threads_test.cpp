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

}  // namespace
}  // namespace proctest
