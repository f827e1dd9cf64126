// KernelEngine: block rendering on the audio thread, direct and through the rate
// adapter. Nothing here allocates, frees or blocks but on the kernel gate.
#include <cstring>

#include "shell/processor/engine/event_sort.h"
#include "shell/processor/engine/kernel_engine.h"
#include "shell/processor/engine/kernel_gate.h"
#include "shell/processor/engine/kernel_trace.h"

namespace halvo {

namespace {

void zeroSpan(float* const* outputs, std::int32_t channels, std::int32_t from, std::int32_t count) {
    if (outputs == nullptr || channels < 1 || count < 1) return;
    for (std::int32_t c = 0; c < channels; ++c) {
        if (outputs[c] != nullptr) std::memset(outputs[c] + from, 0, sizeof(float) * static_cast<std::size_t>(count));
    }
}

}  // namespace

void KernelEngine::failBlock(float* const* outputs, std::int32_t outputChannels, std::int32_t frames,
                             std::uint32_t code, std::uint8_t severity) {
    zeroSpan(outputs, outputChannels, 0, frames);
    eventCount_ = 0;
    blockFailed_ = true;
    recordRealtimeDiagnostic(code, severity, PHASE_PROCESS);
}

void KernelEngine::processBlock(const float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                                std::int32_t outputChannels, std::int32_t frames) {
    if (!ready_) {
        failBlock(outputs, outputChannels, frames, DIAG_PROCESS_FAILED, SEVERITY_FATAL);
        return;
    }
    blockFailed_ = false;

    if (frames <= 0) {
        // Nothing renders; the block's parameter changes become the desired values
        // (the processor queues them again for the next rendered block).
        sortEventsInPlace();
        for (std::int32_t i = 0; i < eventCount_; ++i) {
            const KernelEvent& e = events_[i];
            if (e.kind == ENGINE_EVENT_PARAMETER && e.index < static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) {
                desired_[e.index].store(e.value, std::memory_order_relaxed);
            }
        }
        eventCount_ = 0;
        return;
    }

    if (outputs == nullptr || outputChannels < 1 || frames > maxBlockFrames_ || token_ == 0 ||
        outputView_ == nullptr) {
        failBlock(outputs, outputChannels, frames, DIAG_PROCESS_FAILED, SEVERITY_ERROR);
        return;
    }

    // After a trap the kernel runtime takes no further calls, from any engine.
    if (kernelTrapped()) {
        failBlock(outputs, outputChannels, frames, DIAG_PROCESS_FAILED, SEVERITY_FATAL);
        return;
    }

    if (rateConverted_ && sampleRate_ != 48000.0) {
        if (adapterFailed_) {
            failBlock(outputs, outputChannels, frames, DIAG_RATE_ADAPTER_FAILED, SEVERITY_ERROR);
            return;
        }
        if (!processHandleV2RateConverted(inputs, inputChannels, outputs, outputChannels, frames)) {
            adapter_.reset();
            adapterFailed_ = true;
            failBlock(outputs, outputChannels, frames, DIAG_RATE_ADAPTER_FAILED, SEVERITY_ERROR);
        }
        return;
    }

    renderDirect(outputs, outputChannels, frames);
}

double KernelEngine::pushChunkEvent(const KernelEvent& e, std::uint32_t frame) {
    switch (e.kind) {
        case ENGINE_EVENT_PARAMETER:
            desired_[e.index].store(e.value, std::memory_order_relaxed);
            pushProductParameter(e.index, frame, e.value, "queue");
            return -1.0;
        case ENGINE_EVENT_NOTE_ON:
            return api_->pushEvent(token_, velmora::EVENT_NOTE_ON, frame, static_cast<std::uint32_t>(e.note), e.value);
        case ENGINE_EVENT_NOTE_OFF:
            return api_->pushEvent(token_, velmora::EVENT_NOTE_OFF, frame, static_cast<std::uint32_t>(e.note), 0.0);
        default:
            return -1.0;  // controllers reach no kernel event
    }
}

void KernelEngine::copyChunkOut(float* const* outputs, std::int32_t outputChannels, std::int32_t offset,
                                std::int32_t chunk) {
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(chunk);
    for (std::int32_t c = 0; c < outputChannels; ++c) {
        if (outputs[c] == nullptr) continue;
        // Channel 1 is the right channel; every other channel carries the left.
        const float* from = outputView_ + (c == 1 ? KERNEL_CHUNK_FRAMES : 0);
        std::memcpy(outputs[c] + offset, from, bytes);
    }
}

void KernelEngine::renderDirect(float* const* outputs, std::int32_t outputChannels, std::int32_t frames) {
    // Parameter changes were queued before the notes of the call, so at equal
    // offsets the stable sort hands the kernel the parameters first.
    sortEventsInPlace();

    // A parameter queued at offset 0 is pushed with its queued value; republishing
    // the older desired value in front of it would only be overwritten.
    bool skip[HALVO_PARAM_COUNT] = {};
    for (std::int32_t i = 0; i < eventCount_; ++i) {
        const KernelEvent& e = events_[i];
        if (e.kind == ENGINE_EVENT_PARAMETER && e.sampleOffset == 0 && e.index < static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) {
            skip[e.index] = true;
        }
    }

    const bool tracing = kernelTraceFile() != nullptr;
    // Events before the block never play; they sort to the front.
    std::int32_t next = 0;
    while (next < eventCount_ && events_[next].sampleOffset < 0) ++next;

    for (std::int32_t off = 0; off < frames; off += KERNEL_CHUNK_FRAMES) {
        const std::int32_t chunk = frames - off < KERNEL_CHUNK_FRAMES ? frames - off : KERNEL_CHUNK_FRAMES;
        if (kernelTrapped()) {
            // The trap happened in an earlier chunk of this block.
            zeroSpan(outputs, outputChannels, off, frames - off);
            blockFailed_ = true;
            recordRealtimeDiagnostic(DIAG_PROCESS_FAILED, SEVERITY_FATAL, PHASE_PROCESS);
            break;
        }
        double status;
        {
            KernelGateHold gate;
            if (tracing) {
                const std::uint64_t block = off == 0 ? traceNextBlock() : traceCurrentBlock();
                traceBlockLine(this, block, off, chunk, frames, eventCount_);
            }
            // The mask holds for the first chunk only: a queued value the kernel
            // refused there is republished like any other from the next chunk on.
            publishDirtyProductParameters(off == 0 ? skip : nullptr);

            // The kernel queues at most 64 events per call. Beyond that it refuses
            // a push with status 3: a refused note is lost (and reported as
            // rejected), a refused parameter value is retried by the next chunk's
            // republish, since the push left paramsDirty raised.
            while (next < eventCount_ && events_[next].sampleOffset < off + chunk) {
                const KernelEvent& e = events_[next++];
                const std::uint32_t frame = static_cast<std::uint32_t>(e.sampleOffset - off);
                const double pushed = pushChunkEvent(e, frame);
                if (e.kind == ENGINE_EVENT_PARAMETER) continue;
                if (tracing) {
                    const int traceKind = e.kind == ENGINE_EVENT_NOTE_ON ? 2 : (e.kind == ENGINE_EVENT_NOTE_OFF ? 3 : 0);
                    traceEventLine(this, traceCurrentBlock(), frame, traceKind, static_cast<std::uint32_t>(e.note),
                                   e.value, pushed);
                }
                if (pushed != 0.0 && pushed != -1.0) {
                    recordRealtimeDiagnostic(DIAG_EVENT_REJECTED, SEVERITY_ERROR, PHASE_PROCESS);
                }
            }
            if (tracing) traceFlush();

            status = api_->process(token_, static_cast<std::uint32_t>(chunk));
            if (status == KERNEL_STATUS_OK) copyChunkOut(outputs, outputChannels, off, chunk);
        }
        if (status != KERNEL_STATUS_OK) {
            blockFailed_ = true;
            recordRealtimeDiagnostic(DIAG_PROCESS_FAILED, SEVERITY_ERROR, PHASE_PROCESS);
            zeroSpan(outputs, outputChannels, off, chunk);
        }
    }
    eventCount_ = 0;
}

bool KernelEngine::processHandleV2RateConverted(const float* const* inputs, std::int32_t inputChannels,
                                                float* const* outputs, std::int32_t outputChannels,
                                                std::int32_t frames) {
    if (frames <= 0 || outputs == nullptr || outputChannels < 1 || frames > maxBlockFrames_ || token_ == 0 ||
        inputView_ == nullptr || outputView_ == nullptr) {
        return false;
    }

    // Stamp the block's new events with their host input frame; events kept from
    // an earlier run keep theirs.
    const std::uint64_t hostBase = adapter_.hostFramesConsumed();
    for (std::int32_t i = 0; i < eventCount_; ++i) {
        KernelEvent& e = events_[i];
        if (e.stamped) continue;
        e.absoluteFrame = hostBase + static_cast<std::uint64_t>(e.sampleOffset > 0 ? e.sampleOffset : 0);
        e.stamped = true;
    }
    sortEventsByAbsoluteFrame(events_, eventCount_, sortScratch_);

    std::uint64_t paced = 0;
    if (!adapter_.takeInput(inputs, inputChannels, frames, paced)) return false;

    bool skip[HALVO_PARAM_COUNT] = {};
    for (std::int32_t i = 0; i < eventCount_; ++i) {
        const KernelEvent& e = events_[i];
        taken_[i] = false;
        if (e.kind == ENGINE_EVENT_PARAMETER && e.index < static_cast<std::uint32_t>(HALVO_PARAM_COUNT) &&
            adapter_.kernelFrameOf(e.absoluteFrame) == 0) {
            skip[e.index] = true;
        }
    }

    bool failed = false;
    std::int32_t next = 0;  // events before it are all taken: the queue is in kernel-frame order
    for (std::uint64_t s = 0; s < paced;) {
        const std::int32_t c = static_cast<std::int32_t>(paced - s < KERNEL_CHUNK_FRAMES ? paced - s : KERNEL_CHUNK_FRAMES);
        const std::uint64_t k0 = adapter_.kernelFramesRendered();
        if (kernelTrapped()) {
            adapter_.skipOutput(c);
            failed = true;
            s += static_cast<std::uint64_t>(c);
            continue;
        }
        bool full = false;
        {
            KernelGateHold gate;
            publishDirtyProductParameters(s == 0 ? skip : nullptr);
            // The kernel's 64-event limit per call holds here too: refused note
            // pushes are not examined on this path, refused parameters are
            // republished by the next chunk.
            while (next < eventCount_) {
                KernelEvent& e = events_[next];
                std::uint64_t k = adapter_.kernelFrameOf(e.absoluteFrame);
                if (k < k0) k = k0;  // already passed: at the chunk's first frame
                if (k >= k0 + static_cast<std::uint64_t>(c)) break;
                const std::uint32_t frame = static_cast<std::uint32_t>(k - k0);
                taken_[next++] = true;
                pushChunkEvent(e, frame);
            }
            const double status = api_->process(token_, static_cast<std::uint32_t>(c));
            if (status != KERNEL_STATUS_OK) {
                adapter_.skipOutput(c);
                failed = true;
            } else if (!adapter_.appendOutput(outputView_, c)) {
                full = true;
            }
        }
        if (full) return false;
        s += static_cast<std::uint64_t>(c);
    }
    if (failed) return false;

    adapter_.finishInput(frames);
    adapter_.produceOutput(outputs, outputChannels, frames);

    // Events not yet due stay queued, stamped, in order, for the next run.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < eventCount_; ++i) {
        if (!taken_[i]) events_[kept++] = events_[i];
    }
    eventCount_ = kept;
    return true;
}

}  // namespace halvo
