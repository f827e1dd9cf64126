/*
 * Runs a callback repeatedly from a host run loop. A scope sets a per-thread loop pointer,
 * halvoStartCadenceClock reads it and registers a handler there, and halvoStopCadenceClock undoes
 * this. The loop pointer is needed only during the start, since the clock then keeps its own
 * reference.
 */
#include "shell/controller/halvo_cadence_clock.h"

#include <cmath>
#include <new>

#include "vst3/sdk/fobject.h"
#include "vst3/sdk/smartpointer.h"

namespace halvo {

namespace {
thread_local Steinberg::Linux::IRunLoop* tCurrentLoop = nullptr;

// 1/30 s, the editor's frame cadence, rounded down to whole milliseconds.
constexpr Steinberg::Linux::TimerInterval kDefaultIntervalMs = 33;
// Longest interval accepted, so the conversion below stays in range.
constexpr double kMaxIntervalMs = 86400000.0;
}  // namespace

// The old pointer is saved before the new one is set, so scopes must end in reverse order of their
// start.
CadenceRunLoopScope::CadenceRunLoopScope(Steinberg::Linux::IRunLoop* loop) : previous_(tCurrentLoop) {
    tCurrentLoop = loop;
}

CadenceRunLoopScope::~CadenceRunLoopScope() { tCurrentLoop = previous_; }

Steinberg::Linux::IRunLoop* currentCadenceRunLoop() { return tCurrentLoop; }

// 0.05 s gives 50 ms; 0.0004 s gives 0 after rounding down and is raised to 1; infinity is cut to
// one day.
Steinberg::Linux::TimerInterval cadenceIntervalMs(double seconds) {
    if (!(seconds > 0)) return kDefaultIntervalMs;
    double ms = std::floor(seconds * 1000.0);
    if (!(ms >= 1.0)) return 1;
    if (ms > kMaxIntervalMs) ms = kMaxIntervalMs;
    return static_cast<Steinberg::Linux::TimerInterval>(ms);  // 1..kMaxIntervalMs, checked above
}

// The timer handler the run loop calls. Its reference count is the FObject's.
struct HalvoCadenceClock : public Steinberg::FObject, public Steinberg::Linux::ITimerHandler {
    HalvoCadenceClock(Steinberg::Linux::IRunLoop* loop, CadenceCallback cb, void* ctx)
        : loop(loop), callback(cb), context(ctx) {}

    // Called by the host: nothing the callback throws may reach it.
    void PLUGIN_API onTimer() override {
        // A firing that was already queued when the clock stopped ends here, before the context is
        // touched.
        if (!live || !callback) return;
        try {
            callback(context);
        } catch (...) {
        }
    }

    OBJ_METHODS(HalvoCadenceClock, FObject)
    REFCOUNT_METHODS(FObject)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (!obj) return Steinberg::kInvalidArgument;
        *obj = nullptr;
        if (!iid) return Steinberg::kInvalidArgument;
        if (Steinberg::queryOwnInterface<Steinberg::Linux::ITimerHandler>(this, iid, obj)) return Steinberg::kResultOk;
        return FObject::queryInterface(iid, obj);
    }

    Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
    CadenceCallback callback;
    void* context;
    // Cleared once, before the clock is unregistered or released, and never set again.
    bool live = true;
};

}  // namespace halvo

extern "C" halvo::HalvoCadenceClock* halvoStartCadenceClock(halvo::CadenceCallback callback, void* context,
                                                           double intervalSeconds) {
    if (!callback) return nullptr;
    Steinberg::Linux::IRunLoop* loop = halvo::currentCadenceRunLoop();
    if (!loop) return nullptr;
    auto* clock = new (std::nothrow) halvo::HalvoCadenceClock(loop, callback, context);
    if (!clock) return nullptr;
    if (loop->registerTimer(clock, halvo::cadenceIntervalMs(intervalSeconds)) != Steinberg::kResultOk) {
        // Cleared before the release, in case the loop still holds a reference after refusing.
        clock->live = false;
        clock->release();
        return nullptr;
    }
    return clock;
}

extern "C" void halvoStopCadenceClock(halvo::HalvoCadenceClock* clock) {
    if (!clock) return;
    // The order matters: silence the callback, unregister while the loop is still held, drop the
    // loop, and give up the caller's reference last, because that may destroy the clock.
    clock->live = false;
    if (clock->loop) clock->loop->unregisterTimer(clock);
    clock->loop = nullptr;
    clock->release();
}
