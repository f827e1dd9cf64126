/*
 * Joins two connection points and, in queued mode, puts a Proxy before each so that messages wait
 * until pumped. A half calls notify on its proxy, which passes the message to enqueue; the queue
 * entry names the opposite half as target, and pump delivers from the front. In that mode
 * connected_ gates both sending and delivery.
 */
#include "tests/host/connection.h"

namespace vhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Stands for one half towards the other. It outlives the Connection when a
// plug-in keeps a reference after disconnect; then it refuses messages.
class Connection::Proxy : public HostObject<IConnectionPoint> {
public:
    Proxy(Connection* owner, IConnectionPoint* target) : owner_(owner), target_(target) {}

    tresult PLUGIN_API connect(IConnectionPoint* other) override { return other ? kResultOk : kInvalidArgument; }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override {
        return other ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API notify(IMessage* message) override {
        if (!message) return kInvalidArgument;
        if (!owner_ || !owner_->connected_) return kResultFalse;
        owner_->enqueue(this, message);
        return kResultOk;
    }

    // Called from the Connection's destructor; a proxy the plug-in still holds would otherwise
    // keep a dangling owner_.
    void detach() { owner_ = nullptr; }
    IConnectionPoint* target() const { return target_; }

private:
    Connection* owner_;
    IConnectionPoint* target_;  // borrowed; the Connection holds the reference
};

Connection::Connection(IConnectionPoint* component, IConnectionPoint* controller, ConnectionMode mode)
    : mode_(mode), component_(Ref<IConnectionPoint>::share(component)),
      controller_(Ref<IConnectionPoint>::share(controller)) {
    if (mode_ == ConnectionMode::Direct) {
        peerOfComponent_ = controller_;
        peerOfController_ = component_;
    } else {
        // Each proxy targets the opposite half: what the component sends to its peer must reach
        // the controller.
        peerOfComponent_ = makeHost<Proxy>(this, controller);
        peerOfController_ = makeHost<Proxy>(this, component);
    }
}

Connection::~Connection() {
    disconnect();
    if (mode_ == ConnectionMode::Queued) {
        static_cast<Proxy*>(peerOfComponent_.get())->detach();
        static_cast<Proxy*>(peerOfController_.get())->detach();
    }
}

tresult Connection::connect() {
    if (!component_ || !controller_) return kInvalidArgument;
    if (connected_) return kResultFalse;
    // Set before the calls below, because a half may send from inside its own connect and the
    // proxy refuses while this is false.
    connected_ = true;
    const tresult a = component_->connect(peerOfComponent_.get());
    const tresult b = controller_->connect(peerOfController_.get());
    return a != kResultOk ? a : b;
}

tresult Connection::disconnect() {
    if (!connected_) return kResultFalse;
    // Cleared first, so messages sent while a half disconnects are refused, and a pump already
    // running stops after its current delivery.
    connected_ = false;
    queue_.clear();
    const tresult a = component_->disconnect(peerOfComponent_.get());
    const tresult b = controller_->disconnect(peerOfController_.get());
    return a != kResultOk ? a : b;
}

void Connection::enqueue(Proxy* from, IMessage* message) {
    // The proxy identifies the sender: it is the one that half was given as its peer.
    if (from == peerOfController_.get())
        ++sentByController_;
    else
        ++sentByComponent_;
    queue_.push_back({Ref<IConnectionPoint>::share(from->target()), Ref<IMessage>::share(message)});
}

int Connection::pump(int limit) {
    int delivered = 0;
    while (connected_ && !queue_.empty() && delivered < limit) {
        // Taken off the queue before delivery, because notify may queue more messages or
        // disconnect, which clears the queue. The local entry keeps target and message alive
        // meanwhile.
        Pending p = std::move(queue_.front());
        queue_.pop_front();
        p.target->notify(p.message.get());
        ++delivered;
    }
    return delivered;
}

}  // namespace vhost
