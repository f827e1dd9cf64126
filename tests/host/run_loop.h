#pragma once
// A Linux IRunLoop and an IPlugFrame that tests drive by hand.
//
// RunLoop keeps a clock of its own that only advance() moves: every timer that
// falls due on the way fires, in time order, as often as its interval fits.
// signal(fd) calls the handlers registered for fd. The loop holds a reference to
// each registered handler until it is unregistered (or the loop goes), and a
// handler may unregister itself or another from inside its callback.
//
// PlugFrame records resizeView requests and answers each, as hosts do, by
// calling the view's onSize with the new rectangle. It offers the run loop it was
// given through queryInterface, which is where Linux plug-ins look for it.

#include <cstdint>
#include <vector>

#include "tests/host/host_object.h"
#include "vst3/abi/iplugview.h"
#include "vst3/abi/linux_runloop.h"

namespace vhost {

class RunLoop : public HostObject<Steinberg::Linux::IRunLoop> {
public:
    ~RunLoop() override;
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Moves the clock on by ms; returns how many timer callbacks ran.
    int advance(std::uint64_t ms);
    // Calls onFDIsSet on every handler of fd; returns how many ran.
    int signal(Steinberg::Linux::FileDescriptor fd);

    std::uint64_t now() const { return now_; }
    std::size_t timerCount() const;
    std::size_t handlerCount() const;

private:
    struct Timer {
        Ref<Steinberg::Linux::ITimerHandler> handler;
        std::uint64_t interval;
        std::uint64_t due;
        bool live;
    };
    struct Handler {
        Ref<Steinberg::Linux::IEventHandler> handler;
        Steinberg::Linux::FileDescriptor fd;
        bool live;
    };
    // Dead entries stay until no callback runs, so a callback can unregister safely.
    void sweep();

    std::uint64_t now_ = 0;
    int depth_ = 0;
    std::vector<Timer> timers_;
    std::vector<Handler> handlers_;
};

class PlugFrame : public HostObject<Steinberg::IPlugFrame> {
public:
    // loop is borrowed and may be null (a host without a run loop).
    explicit PlugFrame(Steinberg::Linux::IRunLoop* loop = nullptr) : loop_(loop) {}

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    const std::vector<Steinberg::ViewRect>& resizeRequests() const { return requests_; }
    // When false, resizeView refuses (kResultFalse) and does not call onSize.
    void setAcceptResize(bool accept) { accept_ = accept; }

protected:
    bool extraInterface(const Steinberg::TUID iid, void** obj) override;

private:
    Steinberg::Linux::IRunLoop* loop_;
    bool accept_ = true;
    std::vector<Steinberg::ViewRect> requests_;
};

}  // namespace vhost
