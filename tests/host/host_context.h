#pragma once
// The host context handed to initialize(): IHostApplication with a name and a
// createInstance that makes the host's own IMessage and IAttributeList objects.
//
// createInstance answers cid IMessage::iid or IAttributeList::iid (the class
// ids hosts use for them) for any interface the new object has; anything else is
// kNoInterface with *obj null. A run loop, when attached, is also offered through
// queryInterface, as some hosts do besides the plug frame.

#include <map>
#include <string>
#include <vector>

#include "tests/host/host_object.h"
#include "vst3/abi/ivsthostapplication.h"
#include "vst3/abi/ivstmessage.h"
#include "vst3/abi/linux_runloop.h"

namespace vhost {

// Attribute values keyed by id; each key holds one value of one kind.
class AttributeList : public HostObject<Steinberg::Vst::IAttributeList> {
public:
    using AttrID = Steinberg::Vst::IAttributeList::AttrID;
    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

    std::size_t size() const { return values_.size(); }

private:
    enum class Kind { Int, Float, String, Binary };
    struct Value {
        explicit Value(Kind k) : kind(k) {}
        Kind kind;
        Steinberg::int64 i = 0;
        double f = 0;
        std::u16string s;
        std::vector<char> b;
    };
    const Value* find(AttrID id, Kind kind) const;
    std::map<std::string, Value> values_;
};

class Message : public HostObject<Steinberg::Vst::IMessage> {
public:
    Message();
    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes_.get(); }

private:
    bool hasId_ = false;
    std::string id_;
    Ref<AttributeList> attributes_;
};

class HostApplication : public HostObject<Steinberg::Vst::IHostApplication> {
public:
    explicit HostApplication(std::u16string name = u"Velmora Test Host") : name_(std::move(name)) {}
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    // Borrowed: the run loop must outlive every plug-in given this context.
    void setRunLoop(Steinberg::Linux::IRunLoop* loop) { runLoop_ = loop; }
    // How many messages and attribute lists the plug-in asked for.
    int createdInstances() const { return createdInstances_; }

protected:
    bool extraInterface(const Steinberg::TUID iid, void** obj) override;

private:
    std::u16string name_;
    Steinberg::Linux::IRunLoop* runLoop_ = nullptr;
    int createdInstances_ = 0;
};

}  // namespace vhost
