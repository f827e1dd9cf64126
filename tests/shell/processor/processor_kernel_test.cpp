// The processor on the module's own kernel: a struck note sounds, at the kernel's
// rate and at another, and steady processing stays off the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "shell/processor/halvo_processor.h"
#include "tests/host/host_context.h"
#include "tests/host/process_block.h"
#include "tests/support/alloc_counter.h"

namespace proctest {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The parameter is the sample rate. The processor is built without a KernelApi argument, so it
// runs on the module's own kernel instead of the fake one.
class KernelProcessorTest : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override {
        processor = new halvo::HalvoProcessor();
        ASSERT_EQ(processor->initialize(host.get()), kResultOk);
    }
    void TearDown() override {
        processor->terminate();
        processor->release();
    }

    vhost::Ref<vhost::HostApplication> host = vhost::makeHost<vhost::HostApplication>();
    halvo::HalvoProcessor* processor = nullptr;
};

TEST_P(KernelProcessorTest, StruckNoteSounds) {
    vhost::ProcessBlock block(processor, 512, GetParam());
    ASSERT_EQ(processor->setupProcessing(block.setup()), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    ASSERT_EQ(block.run(processor, 512), kResultOk);

    block.inputEvents().noteOn(37, 69, 0.9f);
    double peak = 0;
    std::size_t allocations = 0;
    // Twenty blocks give the note time to be heard. Their sizes vary, 512, 300, 300 and again, and
    // stay within the 512 announced at setup.
    for (int i = 0; i < 20; ++i) {
        ProcessData& d = block.prepare(i % 3 == 0 ? 512 : 300);
        {
            // The scope encloses only process(), so heap use by the test's own prepare, outputPeak
            // and advance is not counted. Frees count too, since releasing memory is heap work as
            // well.
            testsupport::AllocScope scope;
            ASSERT_EQ(processor->process(d), kResultOk) << i;
            allocations += scope.allocations() + scope.frees();
        }
        peak = std::max(peak, block.outputPeak());
        block.advance();
    }
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_GT(peak, 1e-4);
    EXPECT_LT(peak, 4.0);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(processor->setActive(false), kResultOk);
}

// One rate is 48 kHz, the others lie below and above it.
INSTANTIATE_TEST_SUITE_P(Rates, KernelProcessorTest, ::testing::Values(48000.0, 44100.0, 96000.0));

}  // namespace
}  // namespace proctest
