/*
 * Implements host interfaces in memory: calls made on these objects leave their traces in public
 * vectors, maps and pointers that a test reads afterwards. Counted supplies identity and reference
 * counting to the interface classes. Host makes Message objects on request, each Message embeds
 * its own Attributes, and Peer keeps the id text of a message passed to notify. Because release
 * frees nothing, lifetime follows the owner, so a Host must outlive every use of the messages it
 * made.
 */
#pragma once
// Small host-side objects for driving the helper classes: a component handler
// that records, a message with its attribute list, and a host context that
// makes messages. Each counts its references so tests can see them balance.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vst3/abi/vst3.h"

namespace fakes {

using namespace Steinberg;
using namespace Steinberg::Vst;

// FUnknown for one interface I, counting references; deleted by the test, not by release.
template <class I>
class Counted : public I {
public:
    // The interfaces declare no destructor, so this slot lands after all of theirs and leaves
    // their table positions unchanged.
    virtual ~Counted() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (iidEqual(iid, FUnknown::iid) || iidEqual(iid, I::iid)) {
            *obj = static_cast<I*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        // The out pointer is already null here, so a failed query cannot leave a stale one behind.
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    // Reaching 0 changes only the number; one release more wraps it to 4294967295.
    uint32 PLUGIN_API release() override { return --refs; }
    // Starts at 1 for the creator, so balanced calls by the code under test bring it back to 1.
    std::atomic<uint32> refs{1};
};

struct Edit {
    std::string kind;
    ParamID id;
    ParamValue value;
};

class RecordingHandler : public Counted<IComponentHandler> {
public:
    tresult PLUGIN_API beginEdit(ParamID id) override { return log("begin", id, 0); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override { return log("perform", id, v); }
    tresult PLUGIN_API endEdit(ParamID id) override { return log("end", id, 0); }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        // The mask is kept as passed: one call with two bits set gives one entry.
        restarts.push_back(flags);
        return kResultOk;
    }
    // All three edit calls share this list, so their relative order can be checked. Begin and end
    // entries carry the value 0.
    std::vector<Edit> edits;
    std::vector<int32> restarts;

private:
    tresult log(const char* kind, ParamID id, ParamValue v) {
        edits.push_back({kind, id, v});
        return kResultOk;
    }
};

class Attributes : public Counted<IAttributeList> {
public:
    tresult PLUGIN_API setInt(AttrID id, int64 v) override { return put(id, &v, sizeof(v)); }
    tresult PLUGIN_API getInt(AttrID id, int64& v) override { return get(id, &v, sizeof(v)); }
    tresult PLUGIN_API setFloat(AttrID id, double v) override { return put(id, &v, sizeof(v)); }
    tresult PLUGIN_API getFloat(AttrID id, double& v) override { return get(id, &v, sizeof(v)); }
    tresult PLUGIN_API setString(AttrID id, const TChar* s) override {
        if (!s) return kInvalidArgument;
        size_t n = 0;
        while (s[n]) ++n;
        // The terminator is stored too: a two-character text takes 3 units, or 6 bytes.
        return put(id, s, (n + 1) * sizeof(TChar));
    }
    tresult PLUGIN_API getString(AttrID id, TChar* s, uint32 sizeInBytes) override {
        auto it = values.find(id ? id : "");
        if (!s || it == values.end()) return kResultFalse;
        // Both sizes are in bytes, not characters: 6 stored bytes and a 256-byte buffer copy 6.
        size_t n = std::min<size_t>(it->second.size(), sizeInBytes);
        std::memcpy(s, it->second.data(), n);
        return kResultOk;
    }
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 size) override { return put(id, data, size); }
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& size) override {
        auto it = values.find(id ? id : "");
        if (it == values.end()) return kResultFalse;
        // Points into the map's own storage, valid until the same id is set again or the list is
        // destroyed.
        data = it->second.data();
        size = static_cast<uint32>(it->second.size());
        return kResultOk;
    }
    // Raw bytes by id, with no record of the type they were set as.
    std::map<std::string, std::string> values;

private:
    tresult put(AttrID id, const void* data, size_t n) {
        if (!id) return kInvalidArgument;
        // Copies the bytes, so the caller's buffer may go away; setting an id again replaces its
        // old value.
        values[id].assign(static_cast<const char*>(data), n);
        return kResultOk;
    }
    tresult get(AttrID id, void* out, size_t n) {
        auto it = values.find(id ? id : "");
        // The size must match exactly: asking for 8 bytes of a 6-byte entry fails and leaves the
        // output untouched.
        if (it == values.end() || it->second.size() != n) return kResultFalse;
        std::memcpy(out, it->second.data(), n);
        return kResultOk;
    }
};

class Message : public Counted<IMessage> {
public:
    FIDString PLUGIN_API getMessageID() override { return hasId ? id.c_str() : nullptr; }
    void PLUGIN_API setMessageID(FIDString newId) override {
        // Kept apart from the text so that an empty id and no id at all stay distinguishable.
        hasId = newId != nullptr;
        id = newId ? newId : "";
    }
    // A borrowed pointer: no reference is added, and the list lives inside the message.
    IAttributeList* PLUGIN_API getAttributes() override { return noAttributes ? nullptr : &attributes; }
    std::string id;
    bool hasId = false;
    // Set by a test to play a message that has no attribute list.
    bool noAttributes = false;
    Attributes attributes;
};

// A host context whose createInstance makes messages that the test owns.
class Host : public Counted<IHostApplication> {
public:
    ~Host() {
        // Deletes whatever the reference count says, so no message pointer may be used after this.
        for (Message* m : made) delete m;
    }
    tresult PLUGIN_API getName(String128 name) override {
        const char16_t text[] = u"Fake Host";
        // The size includes the terminator: 10 units, 20 bytes.
        std::memcpy(name, text, sizeof(text));
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!iidEqual(cid, IMessage::iid) || !iidEqual(iid, IMessage::iid)) return kNoInterface;
        // The new message's initial count of 1 is the caller's reference; this list holds an
        // uncounted pointer.
        made.push_back(new Message());
        *obj = static_cast<IMessage*>(made.back());
        return kResultOk;
    }
    std::vector<Message*> made;
};

// A peer that keeps the messages it is notified of.
class Peer : public Counted<IConnectionPoint> {
public:
    tresult PLUGIN_API connect(IConnectionPoint* other) override {
        connected = other;
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override {
        // Records the argument without comparing it with the current connection, and neither
        // pointer holds a reference.
        disconnectedFrom = other;
        connected = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage* m) override {
        // Copies the id text, so it stays readable after the message changes or dies.
        received.push_back(m ? m->getMessageID() : "(null)");
        return kResultOk;
    }
    IConnectionPoint* connected = nullptr;
    IConnectionPoint* disconnectedFrom = nullptr;
    std::vector<std::string> received;
};

}  // namespace fakes
