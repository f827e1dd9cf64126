// The trace file named by HALVO_KERNEL_TRACE (set for this program by its test
// registration): setup, block and event lines of two engines in one file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine_fixture.h"
#include "shell/processor/engine/kernel_trace.h"

using namespace enginetest;

namespace {

// The text of `%p` differs between platforms, so the expected lines are built with it at run time
// instead of being spelled out.
std::string hexThis(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

TEST_F(EngineTest, TwoEnginesAppendToOneTraceFile) {
    const char* path = std::getenv("HALVO_KERNEL_TRACE");
    ASSERT_NE(path, nullptr);
    std::remove(path);  // before the first use opens it
    auto a = makeEngine();
    auto b = makeEngine();
    ASSERT_TRUE(a->setup(44100, 256));
    ASSERT_TRUE(b->setup(48000, 256));
    a->setParamValue(12, 0.5);
    a->pushNoteOn(60, 0.5, 130, 0, 0);
    // Queued after the note but due earlier, at frame 3 against 130, so it is traced first. Its
    // line carries kind 0 and status -1, unlike the note's kind 2 and status 0.
    a->pushController(1, 64, 3, 0, 0);
    Outputs out(2, 200);
    a->processBlock(nullptr, 0, out.channels(), 2, 200);
    b->processBlock(nullptr, 0, out.channels(), 2, 100);
    // The lines must reach the file before it is read back below.
    halvo::traceFlush();

    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::string ta = hexThis(a.get()), tb = hexThis(b.get());
    // Frame 130 falls in the second chunk and is traced as 130 - 128 = 2. The republished
    // parameter is not part of `events=2`, and the block number runs on across engines, so the
    // first block of `b` is 2.
    const std::string want[] = {
        "S this=" + ta + " rate=44100 kernelRate=44100 handle=1\n",
        "S this=" + tb + " rate=48000 kernelRate=48000 handle=2\n",
        "B this=" + ta + " blk=1 off=0 chunk=128 frames=200 events=2\n",
        "E this=" + ta + " blk=1 frame=0 kind=1 a=12 value=0.5 src=republish status=0\n",
        "E this=" + ta + " blk=1 frame=3 kind=0 a=0 value=64 src=queue status=-1\n",
        "B this=" + ta + " blk=1 off=128 chunk=72 frames=200 events=2\n",
        "E this=" + ta + " blk=1 frame=2 kind=2 a=60 value=0.5 src=queue status=0\n",
        "B this=" + tb + " blk=2 off=0 chunk=100 frames=100 events=0\n",
    };
    // Each search starts behind the previous match, which checks the order while allowing other
    // lines in between.
    std::size_t at = 0;
    for (const std::string& line : want) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "in\n" << text;
        at = found + line.size();
    }
    std::remove(path);
}

}  // namespace
