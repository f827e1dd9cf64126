#pragma once
// ComponentBase: what both halves of a plug-in share: the host context from
// initialize, the peer connection, and the messages between the halves.

#include "vst3/abi/ipluginbase.h"
#include "vst3/abi/ivsthostapplication.h"
#include "vst3/abi/ivstmessage.h"
#include "vst3/sdk/fobject.h"
#include "vst3/sdk/smartpointer.h"

namespace Steinberg {
namespace Vst {

class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint {
public:
    ComponentBase();
    ~ComponentBase() override;

    // IPluginBase
    // Keeps a reference to the context (which may be null); a second initialize
    // before terminate is refused with kResultFalse.
    tresult PLUGIN_API initialize(FUnknown* context) override;
    // Releases the host context and the peer (disconnecting from it first).
    tresult PLUGIN_API terminate() override;

    // IConnectionPoint
    // other: null is kInvalidArgument; a second peer is refused with kResultFalse.
    tresult PLUGIN_API connect(IConnectionPoint* other) override;
    // Only the connected peer can be disconnected.
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override;
    // Null is kInvalidArgument; "TextMessage" goes to receiveText; anything else kResultFalse.
    tresult PLUGIN_API notify(IMessage* message) override;

    // Borrowed; null before initialize.
    FUnknown* getHostContext() const { return hostContext; }
    // Borrowed; null when not connected.
    IConnectionPoint* getPeer() const { return peerConnection; }

    // A NEW REFERENCE to a message made by the host context, or null.
    IMessage* allocateMessage() const;
    // message: borrowed. kResultFalse without a message or a peer.
    tresult sendMessage(IMessage* message) const;
    // Sends "TextMessage" with the attribute "Text" (UTF-8 in, UTF-16 on the wire).
    tresult sendTextMessage(const char8* text) const;
    // The text of a "TextMessage" (UTF-8, borrowed for the call).
    virtual tresult receiveText(const char8* text);

    OBJ_METHODS(ComponentBase, FObject)
    REFCOUNT_METHODS(FObject)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

protected:
    IPtr<FUnknown> hostContext;
    IPtr<IConnectionPoint> peerConnection;
    bool initialized = false;
};

}  // namespace Vst
}  // namespace Steinberg
