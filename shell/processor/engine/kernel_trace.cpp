/*
 * Appends text lines to the file that HALVO_KERNEL_TRACE names. The first request for the file
 * opens it, and the outcome, null included, holds for the rest of the process. A formatter builds
 * its line in a stack array and hands it over whole. Block and event lines then wait in the
 * stream's buffer until traceFlush, which renderDirect calls just before it runs the kernel on a
 * chunk; a setup line flushes itself.
 */
#include "shell/processor/engine/kernel_trace.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "shell/processor/engine/engine_text.h"

namespace halvo {

namespace {

// Big enough that flushing once per chunk, not buffer pressure, decides when
// the file is written.
constexpr std::size_t TRACE_BUFFER_BYTES = 64 * 1024;
char g_traceBuffer[TRACE_BUFFER_BYTES];

std::FILE* g_traceFile = nullptr;
// Spent by the first attempt even when opening fails, so setting the variable later has no effect.
std::once_flag g_traceOnce;
std::atomic<std::uint64_t> g_traceBlocks{0};

void openTrace() {
    const char* path = std::getenv("HALVO_KERNEL_TRACE");
    if (path == nullptr || path[0] == '\0') return;
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    // setvbuf has to come before any other operation on the stream, and the buffer has to outlive
    // it, hence the static array.
    std::setvbuf(f, g_traceBuffer, _IOFBF, sizeof g_traceBuffer);
    g_traceFile = f;
}

// One line into the file with one call.
void writeLine(std::FILE* f, const char* line, int length) {
    if (length <= 0) return;
    std::size_t n = static_cast<std::size_t>(length);
    std::fwrite(line, 1, n, f);
}

}  // namespace

std::FILE* kernelTraceFile() {
    std::call_once(g_traceOnce, openTrace);
    return g_traceFile;
}

// fetch_add returns the old count, so 1 is added to get the new one. Relaxed order is enough
// because the count guards no other data.
std::uint64_t traceNextBlock() { return g_traceBlocks.fetch_add(1, std::memory_order_relaxed) + 1; }
std::uint64_t traceCurrentBlock() { return g_traceBlocks.load(std::memory_order_relaxed); }

void traceSetupLine(const void* engine, double rate, double kernelRate, std::uint32_t handle) {
    std::FILE* f = kernelTraceFile();
    if (f == nullptr) return;
    char a[ENGINE_NUMBER_TEXT], b[ENGINE_NUMBER_TEXT], line[256];
    const int n = std::snprintf(line, sizeof line, "S this=%p rate=%s kernelRate=%s handle=%u\n", engine,
                                formatG(a, sizeof a, rate, 17), formatG(b, sizeof b, kernelRate, 17), handle);
    // snprintf returns the length the full text needs, not what it stored: a result of 300 for
    // this 256-byte array is cut to 255, which leaves out the terminating null.
    writeLine(f, line, n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1);
    std::fflush(f);
}

void traceBlockLine(const void* engine, std::uint64_t block, int offset, int chunk, int frames, int events) {
    std::FILE* f = kernelTraceFile();
    if (f == nullptr) return;
    char line[256];
    const int n = std::snprintf(line, sizeof line, "B this=%p blk=%llu off=%d chunk=%d frames=%d events=%d\n",
                                engine, static_cast<unsigned long long>(block), offset, chunk, frames, events);
    writeLine(f, line, n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1);
}

// Kind numbers in the file are not the ENGINE_EVENT values: a parameter is 1 here but 0 in the
// queue, and renderDirect passes 2 for note-on and 3 for note-off.
void traceParameterLine(const void* engine, std::uint64_t block, std::uint32_t frame, std::uint32_t id,
                        double value, const char* source, double status) {
    std::FILE* f = kernelTraceFile();
    if (f == nullptr) return;
    char v[ENGINE_NUMBER_TEXT], s[ENGINE_NUMBER_TEXT], line[320];
    const int n = std::snprintf(line, sizeof line, "E this=%p blk=%llu frame=%u kind=1 a=%u value=%s src=%s status=%s\n",
                                engine, static_cast<unsigned long long>(block), frame, id,
                                formatG(v, sizeof v, value, 17), source != nullptr ? source : "",
                                formatG(s, sizeof s, status, 6));
    writeLine(f, line, n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1);
}

void traceEventLine(const void* engine, std::uint64_t block, std::uint32_t frame, int kind, std::uint32_t a,
                    double value, double status) {
    std::FILE* f = kernelTraceFile();
    if (f == nullptr) return;
    char v[ENGINE_NUMBER_TEXT], s[ENGINE_NUMBER_TEXT], line[320];
    const int n = std::snprintf(line, sizeof line, "E this=%p blk=%llu frame=%u kind=%d a=%u value=%s src=queue status=%s\n",
                                engine, static_cast<unsigned long long>(block), frame, kind, a,
                                formatG(v, sizeof v, value, 17), formatG(s, sizeof s, status, 6));
    writeLine(f, line, n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1);
}

void traceFlush() {
    std::FILE* f = kernelTraceFile();
    if (f != nullptr) std::fflush(f);
}

}  // namespace halvo
