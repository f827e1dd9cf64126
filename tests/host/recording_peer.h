#pragma once
// A connection point that stands in for the other half of a plug-in and
// records every message it is sent: its id, its binary "json" attribute, its
// integer "reset" attribute and the thread it was delivered on.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_object.h"
#include "vst3/abi/vst3.h"

namespace vhost {

struct SentMessage {
    std::string id;
    bool hasJson = false;
    std::string json;
    bool hasReset = false;
    Steinberg::int64 reset = 0;
    std::thread::id thread;
};

class RecordingPeer : public HostObject<Steinberg::Vst::IConnectionPoint> {
public:
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override {
        if (message == nullptr) return Steinberg::kInvalidArgument;
        SentMessage s;
        s.id = message->getMessageID() ? message->getMessageID() : "";
        s.thread = std::this_thread::get_id();
        if (Steinberg::Vst::IAttributeList* a = message->getAttributes()) {
            const void* data = nullptr;
            Steinberg::uint32 size = 0;
            if (a->getBinary("json", data, size) == Steinberg::kResultOk) {
                s.hasJson = true;
                s.json.assign(static_cast<const char*>(data), size);
            }
            s.hasReset = a->getInt("reset", s.reset) == Steinberg::kResultOk;
        }
        sent.push_back(s);
        if (onNotify) onNotify(s);
        return Steinberg::kResultOk;
    }

    // Every recorded message with this id, in the order they came.
    std::vector<SentMessage> withId(const std::string& id) const {
        std::vector<SentMessage> out;
        for (const SentMessage& s : sent)
            if (s.id == id) out.push_back(s);
        return out;
    }

    int count(const std::string& id) const {
        int n = 0;
        for (const SentMessage& s : sent) n += s.id == id ? 1 : 0;
        return n;
    }
    // The "json" payload of the last message with this id; empty when none came.
    std::string last(const std::string& id) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == id) return it->json;
        return std::string();
    }

    std::vector<SentMessage> sent;
    std::function<void(const SentMessage&)> onNotify;  // called after each message is recorded
};

}  // namespace vhost
