#pragma once
// The cadence clock: a repeating main-thread timer on the host's Linux run loop.
//
// Linux has no run loop per thread of its own; the host offers one (IRunLoop) through
// its context or its plug frame. halvoStartCadenceClock schedules on "the calling
// thread's run loop", which is the loop a CadenceRunLoopScope on this thread has made
// current; outside such a scope there is none and no clock starts.
//
// Ownership: a started clock is returned with one reference owned by the caller and
// given back with halvoStopCadenceClock. The clock holds a reference to its run loop
// (to unregister itself) and the run loop holds one to the clock while it is
// registered. After stopping, the callback is never called again, even when the host
// still delivers a firing it had already queued.

#include "vst3/abi/linux_runloop.h"

namespace halvo {

using CadenceCallback = void (*)(void* context);

struct HalvoCadenceClock;

// Makes `loop` (borrowed, may be null) the calling thread's run loop for the scope's
// lifetime; the previous one comes back when the scope ends. Scopes nest.
class CadenceRunLoopScope {
public:
    explicit CadenceRunLoopScope(Steinberg::Linux::IRunLoop* loop);
    ~CadenceRunLoopScope();
    CadenceRunLoopScope(const CadenceRunLoopScope&) = delete;
    CadenceRunLoopScope& operator=(const CadenceRunLoopScope&) = delete;

private:
    Steinberg::Linux::IRunLoop* previous_;
};

// The calling thread's run loop (borrowed), or null.
Steinberg::Linux::IRunLoop* currentCadenceRunLoop();

// The timer interval in whole milliseconds for an interval in seconds: 1/30 s (33 ms)
// for a value that is not greater than 0 or not a number, at least 1 ms, at most one
// day.
Steinberg::Linux::TimerInterval cadenceIntervalMs(double seconds);

}  // namespace halvo

extern "C" {

// A repeating timer on the calling thread's run loop calling callback(context) at
// every firing; an interval not greater than 0 means 1/30 s. Null for a null callback,
// when the thread has no run loop, or when the loop refuses the timer. NEW REFERENCE.
__attribute__((visibility("default"))) halvo::HalvoCadenceClock* halvoStartCadenceClock(
    halvo::CadenceCallback callback, void* context, double intervalSeconds);

// Unregisters the timer and drops the caller's reference; null does nothing.
__attribute__((visibility("default"))) void halvoStopCadenceClock(halvo::HalvoCadenceClock* clock);
}
