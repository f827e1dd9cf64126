/*
 * Supplies the host objects a plug-in asks for: typed attribute lists, messages that each own one
 * list, and an application object that makes either on request. Within a list, setters and getters
 * share one map from id to a Value tagged with its kind. HostApplication picks the object by class
 * id, then gets the requested interface from it through queryInterface.
 */
#include "tests/host/host_context.h"

#include <cstring>

namespace vhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// ---- AttributeList

const AttributeList::Value* AttributeList::find(AttrID id, Kind kind) const {
    if (!id) return nullptr;
    auto it = values_.find(id);
    // A missing id and an id stored under another kind look the same to the caller: both give
    // null, which the getters report as kResultFalse.
    return it != values_.end() && it->second.kind == kind ? &it->second : nullptr;
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value) {
    if (!id) return kInvalidArgument;
    Value v{Kind::Int};
    v.i = value;
    // Replaces an earlier value whatever its kind, so after setInt and then setFloat on one id,
    // getInt finds nothing.
    values_.insert_or_assign(id, std::move(v));
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value) {
    const Value* v = find(id, Kind::Int);
    // The caller's value is left untouched when nothing matches.
    if (!v) return kResultFalse;
    value = v->i;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value) {
    if (!id) return kInvalidArgument;
    Value v{Kind::Float};
    v.f = value;
    values_.insert_or_assign(id, std::move(v));
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value) {
    const Value* v = find(id, Kind::Float);
    if (!v) return kResultFalse;
    value = v->f;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* string) {
    if (!id || !string) return kInvalidArgument;
    Value v{Kind::String};
    v.s = string;
    values_.insert_or_assign(id, std::move(v));
    return kResultOk;
}

// Copies as many whole code units as fit beside the terminator; the result is
// always terminated when there is room for one unit.
tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    const Value* v = find(id, Kind::String);
    if (!v) return kResultFalse;
    const std::size_t units = sizeInBytes / sizeof(TChar);
    if (!string || units == 0) return kInvalidArgument;
    // One unit is kept for the terminator: 10 bytes make 5 units, so at most 4 are copied. A
    // shortened string still returns kResultOk.
    std::size_t n = std::min(v->s.size(), units - 1);
    // A cut must not leave the high half of a surrogate pair at the end.
    if (n < v->s.size() && n > 0 && v->s[n - 1] >= 0xD800 && v->s[n - 1] <= 0xDBFF) --n;
    std::memcpy(string, v->s.data(), n * sizeof(TChar));
    string[n] = 0;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // Null data is accepted only with size 0, which stores an empty value.
    if (!id || (!data && sizeInBytes > 0)) return kInvalidArgument;
    Value v{Kind::Binary};
    const char* bytes = static_cast<const char*>(data);
    v.b.assign(bytes, bytes + sizeInBytes);
    values_.insert_or_assign(id, std::move(v));
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    const Value* v = find(id, Kind::Binary);
    if (!v) return kResultFalse;
    // Hands out a pointer into the stored value, not a copy, so replacing that id or destroying
    // the list invalidates it.
    data = v->b.data();
    sizeInBytes = static_cast<uint32>(v->b.size());
    return kResultOk;
}

// ---- Message

Message::Message() : attributes_(makeHost<AttributeList>()) {}

FIDString PLUGIN_API Message::getMessageID() { return hasId_ ? id_.c_str() : nullptr; }

void PLUGIN_API Message::setMessageID(FIDString id) {
    // Tracked apart from the text so that getMessageID can return null for "no id" and an empty
    // string for an empty id.
    hasId_ = id != nullptr;
    id_ = id ? id : "";
}

// ---- HostApplication

tresult PLUGIN_API HostApplication::getName(String128 name) {
    if (!name) return kInvalidArgument;
    // String128 holds 128 units, and the last is kept for the terminator; a longer name is cut at
    // 127.
    const std::size_t n = std::min<std::size_t>(name_.size(), 127);
    std::memcpy(name, name_.data(), n * sizeof(TChar));
    name[n] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    Ref<FUnknown> made;
    if (iidEqual(cid, IMessage::iid))
        made = makeHost<Message>();
    else if (iidEqual(cid, IAttributeList::iid))
        made = makeHost<AttributeList>();
    else
        return kNoInterface;
    // On success the caller gets its own reference, and made drops the first one on return. If iid
    // is not supported, nothing else holds the object and it goes away.
    const tresult r = made->queryInterface(iid, obj);
    if (r == kResultOk) ++createdInstances_;
    return r;
}

bool HostApplication::extraInterface(const TUID iid, void** obj) {
    if (!runLoop_ || !iidEqual(iid, Linux::IRunLoop::iid)) return false;
    // The pointer handed out carries a reference that the caller must release, as with any
    // queryInterface result.
    runLoop_->addRef();
    *obj = runLoop_;
    return true;
}

}  // namespace vhost
