#pragma once
// A controller made in-process with the test host's parts around it: a host context
// (optionally with a run loop), a component handler, a peer that records what the
// controller sends, and a sink that records what reaches the page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/controller/halvo_controller.h"
#include "tests/host/component_handler.h"
#include "tests/host/host_context.h"
#include "tests/host/recording_peer.h"
#include "tests/host/memory_stream.h"
#include "tests/host/run_loop.h"

namespace ctltest {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vhost::makeHost;
using vhost::Ref;

using Sent = vhost::SentMessage;
using vhost::RecordingPeer;

// A message from "the processor", as the host would deliver it.
inline Ref<vhost::Message> message(const char* id, const void* bytes = nullptr, uint32 size = 0, bool binary = true) {
    auto m = makeHost<vhost::Message>();
    m->setMessageID(id);
    if (binary) m->getAttributes()->setBinary("json", bytes, size);
    return m;
}
inline Ref<vhost::Message> message(const char* id, const std::string& text) {
    return message(id, text.data(), static_cast<uint32>(text.size()));
}

class Controller : public testing::Test {
protected:
    // withLoop: the host context offers a run loop. withSink: the page's texts are
    // recorded from the start (without it a test installs its own page).
    void start(bool withLoop = true, std::u16string hostName = u"Velmora Test Host", bool withSink = true) {
        host = makeHost<vhost::HostApplication>(std::move(hostName));
        if (withLoop) host->setRunLoop(loop.get());
        ctl = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
        ASSERT_EQ(ctl->initialize(host.get()), kResultOk);
        ASSERT_EQ(ctl->connect(peer.get()), kResultOk);
        ASSERT_EQ(ctl->setComponentHandler(handler.get()), kResultTrue);
        if (withSink) ctl->setBridgeSink([this](const std::string& text) { page.push_back(text); });
    }
    void TearDown() override {
        if (ctl) {
            ctl->setComponentHandler(nullptr);
            ctl->terminate();
            ctl.reset();
        }
    }

    tresult deliver(const Ref<vhost::Message>& m) { return ctl->notify(m.get()); }
    // Texts the page got whose "type" is `type`.
    std::vector<std::string> pageOf(const std::string& type) const {
        std::vector<std::string> out;
        const std::string key = "{\"type\":\"" + type + "\"";
        for (const std::string& t : page)
            if (t.rfind(key, 0) == 0) out.push_back(t);
        return out;
    }
    // The newest lifecycle event.
    const halvo::DiagnosticLifecycleEvent& lastEvent() const {
        const auto& log = ctl->lifecycleLog();
        return log.at(log.count() - 1);
    }

    Ref<vhost::RunLoop> loop = makeHost<vhost::RunLoop>();
    Ref<vhost::HostApplication> host;
    Ref<vhost::ComponentHandler> handler = makeHost<vhost::ComponentHandler>();
    Ref<RecordingPeer> peer = makeHost<RecordingPeer>();
    Ref<halvo::HalvoController> ctl;
    std::vector<std::string> page;
};

// A detail of an event by name, or null.
inline const halvo::DiagnosticLifecycleDetail* detail(const halvo::DiagnosticLifecycleEvent& e, const char* name) {
    for (uint32 i = 0; i < e.detailCount; ++i)
        if (std::string(e.details[i].name) == name) return &e.details[i];
    return nullptr;
}

}  // namespace ctltest
