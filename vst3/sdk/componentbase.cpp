/*
 * Keeps the link between the two halves of a plug-in and carries text messages across it.
 * initialize stores the host context, connect stores the peer, and sending needs both: the host
 * makes the message object and the peer's notify receives it. On the receiving side notify unpacks
 * the text and passes it to receiveText, which derived classes override. terminate drops context
 * and peer and allows a new initialize.
 */
#include "vst3/sdk/componentbase.h"

#include "vst3/sdk/ustring.h"

namespace Steinberg {
namespace Vst {

namespace {
// Room for a text message: the attribute as UTF-16, then as UTF-8 (at most
// three bytes for each unit of the basic plane, four for a surrogate pair).
constexpr int32 kTextUnits = 256;
// 256 * 3 + 1 = 769 bytes, the last for the terminator. A surrogate pair uses two units, so its
// four bytes fit in the six counted for it.
constexpr int32 kTextBytes = kTextUnits * 3 + 1;
}  // namespace

ComponentBase::ComponentBase() = default;
ComponentBase::~ComponentBase() = default;

tresult PLUGIN_API ComponentBase::initialize(FUnknown* context) {
    // A separate flag is tested because hostContext may be null even after a successful
    // initialize.
    if (initialized) return kResultFalse;
    hostContext = context;
    initialized = true;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::terminate() {
    hostContext = nullptr;
    if (peerConnection) {
        // The host should have disconnected us; tell the peer in its place.
        IPtr<IConnectionPoint> peer = std::move(peerConnection);
        // The reference was moved to a local first, so the peer stays alive during the call, and a
        // disconnect coming back from it finds no connection left to drop.
        peer->disconnect(this);
    }
    initialized = false;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::connect(IConnectionPoint* other) {
    if (!other) return kInvalidArgument;
    if (peerConnection) return kResultFalse;
    peerConnection = other;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::disconnect(IConnectionPoint* other) {
    // The match is by pointer value, so the caller has to pass the same interface pointer it gave
    // to connect.
    if (peerConnection && other == peerConnection.get()) {
        peerConnection = nullptr;
        return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API ComponentBase::notify(IMessage* message) {
    if (!message) return kInvalidArgument;
    if (!FIDStringsEqual(message->getMessageID(), "TextMessage")) return kResultFalse;
    IAttributeList* attributes = message->getAttributes();
    if (!attributes) return kResultFalse;
    TChar text16[kTextUnits] = {};
    // The size is passed in bytes, not units: 256 units of two bytes make 512.
    if (attributes->getString("Text", text16, sizeof(text16)) != kResultOk) return kResultFalse;
    text16[kTextUnits - 1] = 0;  // whatever the host wrote, it ends here
    char8 text8[kTextBytes];
    utf16ToUtf8(text16, -1, text8, kTextBytes);
    try {
        return receiveText(text8);
    } catch (...) {
        return kInternalError;  // nothing may cross the ABI
    }
}

IMessage* ComponentBase::allocateMessage() const {
    FUnknownPtr<IHostApplication> host(hostContext.get());
    if (!host) return nullptr;
    // createInstance takes non-const ids, so the constant is copied first. The copy serves as both
    // class id and interface id, which is why the result can be cast to IMessage.
    TUID iid;
    std::memcpy(iid, IMessage::iid, sizeof(TUID));
    void* obj = nullptr;
    if (host->createInstance(iid, iid, &obj) != kResultOk) return nullptr;
    return static_cast<IMessage*>(obj);
}

tresult ComponentBase::sendMessage(IMessage* message) const {
    if (!message || !peerConnection) return kResultFalse;
    return peerConnection->notify(message);
}

tresult ComponentBase::sendTextMessage(const char8* text) const {
    if (!text) return kInvalidArgument;
    // owned adopts the new reference from allocateMessage, so the early returns below release the
    // message as well.
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return kResultFalse;
    message->setMessageID("TextMessage");
    IAttributeList* attributes = message->getAttributes();
    if (!attributes) return kResultFalse;
    // This has the same number of units as the buffer notify reads into, so text that fits here
    // also fits at the receiver.
    TChar text16[kTextUnits];
    utf8ToUtf16(text, -1, text16, kTextUnits);
    if (attributes->setString("Text", text16) != kResultOk) return kResultFalse;
    return sendMessage(message);
}

// The default accepts the text and drops it.
tresult ComponentBase::receiveText(const char8* text) {
    (void)text;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (queryOwnInterface<IPluginBase, IConnectionPoint>(this, iid, obj)) return kResultOk;
    return FObject::queryInterface(iid, obj);
}

}  // namespace Vst
}  // namespace Steinberg
