/*
 * Timers and descriptor handlers sit in two vectors as entries with a live flag, and callbacks run
 * only from advance() and signal(). Both raise depth_ while they call out, so an unregistration
 * made inside a callback merely marks its entry dead. sweep() erases dead entries once depth_ is
 * back to zero, which keeps the indices held by the running loops valid.
 */
#include "tests/host/run_loop.h"

#include <algorithm>

namespace vhost {

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace {
// The clock never goes past this (about 35 years in ms), so due times never overflow.
constexpr std::uint64_t kClockLimit = std::uint64_t{1} << 40;
}  // namespace

RunLoop::~RunLoop() {
    timers_.clear();
    handlers_.clear();
}

tresult PLUGIN_API RunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    // Only the same handler and descriptor pair is a duplicate; one handler may watch several
    // descriptors.
    for (const auto& h : handlers_)
        if (h.live && h.handler.get() == handler && h.fd == fd) return kResultFalse;
    handlers_.push_back({Ref<IEventHandler>::share(handler), fd, true});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(IEventHandler* handler) {
    if (!handler) return kInvalidArgument;
    bool found = false;
    // Drops every descriptor the handler was registered for, not just the first match.
    for (auto& h : handlers_)
        if (h.live && h.handler.get() == handler) h.live = false, found = true;
    sweep();
    return found ? kResultOk : kResultFalse;
}

tresult PLUGIN_API RunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler || milliseconds == 0) return kInvalidArgument;
    for (const auto& t : timers_)
        if (t.live && t.handler.get() == handler) return kResultFalse;
    // With interval and now_ each at most 2^40, the first due time stays within 2^41.
    const std::uint64_t interval = std::min<std::uint64_t>(milliseconds, kClockLimit);
    timers_.push_back({Ref<ITimerHandler>::share(handler), interval, now_ + interval, true});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(ITimerHandler* handler) {
    if (!handler) return kInvalidArgument;
    bool found = false;
    for (auto& t : timers_)
        if (t.live && t.handler.get() == handler) t.live = false, found = true;
    sweep();
    return found ? kResultOk : kResultFalse;
}

void RunLoop::sweep() {
    if (depth_ > 0) return;
    std::erase_if(timers_, [](const Timer& t) { return !t.live; });
    std::erase_if(handlers_, [](const Handler& h) { return !h.live; });
}

int RunLoop::advance(std::uint64_t ms) {
    // ms is capped before the addition so a huge value cannot wrap the sum; the outer cap then
    // holds the clock at its limit.
    const std::uint64_t end = std::min(kClockLimit, now_ + std::min(ms, kClockLimit));
    int fired = 0;
    ++depth_;
    // Timers of 10 and 25 ms registered at 0, then advance(30): callbacks run at 10, 20, 25 and
    // 30, so it returns 4.
    for (;;) {
        // The earliest live timer due by end; ties go to the one registered first.
        std::size_t next = timers_.size();
        for (std::size_t i = 0; i < timers_.size(); ++i)
            if (timers_[i].live && timers_[i].due <= end && (next == timers_.size() || timers_[i].due < timers_[next].due))
                next = i;
        if (next == timers_.size()) break;
        // The callback sees now() as its own due time, and a timer it registers counts from there
        // and may still fire in this call.
        now_ = timers_[next].due;
        timers_[next].due += timers_[next].interval;
        // The callback may register timers (growing the vector), so keep the
        // handler alive by reference, not by element.
        Ref<ITimerHandler> h = timers_[next].handler;
        h->onTimer();
        ++fired;
    }
    now_ = end;
    --depth_;
    sweep();
    return fired;
}

int RunLoop::signal(FileDescriptor fd) {
    int ran = 0;
    ++depth_;
    // Handlers registered by a callback wait for the next signal.
    const std::size_t count = handlers_.size();
    // Indexed, because a callback may grow the vector; an entry unregistered by an earlier
    // callback is skipped.
    for (std::size_t i = 0; i < count; ++i) {
        if (!handlers_[i].live || handlers_[i].fd != fd) continue;
        Ref<IEventHandler> h = handlers_[i].handler;
        h->onFDIsSet(fd);
        ++ran;
    }
    --depth_;
    sweep();
    return ran;
}

std::size_t RunLoop::timerCount() const {
    // Dead entries may linger during a callback, so the vector's size would overcount.
    return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.live; }));
}

std::size_t RunLoop::handlerCount() const {
    return static_cast<std::size_t>(
        std::count_if(handlers_.begin(), handlers_.end(), [](const Handler& h) { return h.live; }));
}

// ---- PlugFrame

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (!view || !newSize) return kInvalidArgument;
    // Recorded before the accept check, so refused requests show up too.
    requests_.push_back(*newSize);
    if (!accept_) return kResultFalse;
    return view->onSize(newSize);
}

bool PlugFrame::extraInterface(const TUID iid, void** obj) {
    if (!loop_ || !iidEqual(iid, IRunLoop::iid)) return false;
    // The caller receives its own reference; the frame itself holds none.
    loop_->addRef();
    *obj = loop_;
    return true;
}

}  // namespace vhost
