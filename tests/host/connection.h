#pragma once
// Connects the component and the controller through their connection points.
//
// Direct: each half gets the other's IConnectionPoint, so notify runs at once,
// inside the sender's call. Queued: each half gets a host proxy instead; a
// message sent to a proxy is kept (with a reference) and reaches the other half
// only when the test calls pump(), as with hosts that run the halves apart.
// pump() also delivers what the receivers send while it runs, in order.
//
// The Connection holds a reference to both points; disconnect() (or the
// destructor) calls disconnect on both halves with what each was given and
// drops undelivered messages. Like a host's, it is used on the main thread only.

#include <deque>
#include <memory>

#include "tests/host/host_object.h"
#include "vst3/abi/ivstmessage.h"

namespace vhost {

enum class ConnectionMode { Direct, Queued };

class Connection {
public:
    // component and controller are borrowed; the Connection adds its own references.
    Connection(Steinberg::Vst::IConnectionPoint* component, Steinberg::Vst::IConnectionPoint* controller,
               ConnectionMode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects both halves; the first failure is returned (kResultOk when both agree).
    Steinberg::tresult connect();
    Steinberg::tresult disconnect();
    bool connected() const { return connected_; }
    ConnectionMode mode() const { return mode_; }

    // Delivers queued messages until none is left or limit were delivered (a
    // guard against two halves that answer each other forever). Returns how many
    // were delivered. Direct connections never queue.
    int pump(int limit = 10000);
    std::size_t pending() const { return queue_.size(); }
    // How many messages each half sent through this connection, queued or not
    // (direct messages do not pass the host, so they are not counted).
    int sentByComponent() const { return sentByComponent_; }
    int sentByController() const { return sentByController_; }

private:
    class Proxy;
    struct Pending {
        Ref<Steinberg::Vst::IConnectionPoint> target;
        Ref<Steinberg::Vst::IMessage> message;
    };
    void enqueue(Proxy* from, Steinberg::Vst::IMessage* message);

    ConnectionMode mode_;
    bool connected_ = false;
    Ref<Steinberg::Vst::IConnectionPoint> component_, controller_;
    // What each half was given as its peer: the other half, or a proxy for it.
    Ref<Steinberg::Vst::IConnectionPoint> peerOfComponent_, peerOfController_;
    std::deque<Pending> queue_;
    int sentByComponent_ = 0;
    int sentByController_ = 0;
};

}  // namespace vhost
