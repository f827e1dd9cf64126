#pragma once
// A controller made in-process with the test host's parts around it (host context
// with a run loop, component handler, a peer recording what the controller sends)
// and a page played through the exported diagnostic-bridge functions.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/controller/halvo_bridge_exports.h"
#include "shell/controller/halvo_controller.h"
#include "tests/host/component_handler.h"
#include "tests/host/host_context.h"
#include "tests/host/recording_peer.h"
#include "tests/host/run_loop.h"

namespace edtest {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vhost::makeHost;
using vhost::Ref;

using Sent = vhost::SentMessage;
using vhost::RecordingPeer;

class Editor : public testing::Test {
protected:
    void SetUp() override {
        host = makeHost<vhost::HostApplication>();
        host->setRunLoop(loop.get());
        ctl = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
        ASSERT_EQ(ctl->initialize(host.get()), kResultOk);
        ASSERT_EQ(ctl->connect(peer.get()), kResultOk);
        ASSERT_EQ(ctl->setComponentHandler(handler.get()), kResultTrue);
    }
    void TearDown() override {
        if (ctl) {
            ctl->setComponentHandler(nullptr);
            ctl->terminate();
            ctl.reset();
        }
    }

    FUnknown* unknown() { return static_cast<IEditController*>(ctl.get()); }
    // Installs the capturing page through the exported function.
    void capture() {
        ASSERT_EQ(halvoInstallDiagnosticBridgeSink(unknown(), &Editor::record, this), 1);
    }
    int post(const std::string& text) {
        return halvoDeliverDiagnosticBridgeMessage(unknown(), text.data(), text.size());
    }
    std::vector<std::string> pageOf(const std::string& type) const {
        std::vector<std::string> out;
        const std::string key = "{\"type\":\"" + type + "\"";
        for (const std::string& t : page)
            if (t.rfind(key, 0) == 0) out.push_back(t);
        return out;
    }
    const halvo::DiagnosticLifecycleEvent& lastEvent() const {
        const auto& log = ctl->lifecycleLog();
        return log.at(log.count() - 1);
    }

    static void record(void* context, const char* data, std::size_t size) {
        static_cast<Editor*>(context)->page.emplace_back(data, size);
    }

    Ref<vhost::RunLoop> loop = makeHost<vhost::RunLoop>();
    Ref<vhost::HostApplication> host;
    Ref<vhost::ComponentHandler> handler = makeHost<vhost::ComponentHandler>();
    Ref<RecordingPeer> peer = makeHost<RecordingPeer>();
    Ref<halvo::HalvoController> ctl;
    std::vector<std::string> page;
};

inline const halvo::DiagnosticLifecycleDetail* detail(const halvo::DiagnosticLifecycleEvent& e, const char* name) {
    for (uint32 i = 0; i < e.detailCount; ++i)
        if (std::string(e.details[i].name) == name) return &e.details[i];
    return nullptr;
}

// Positions of `keys` in `text`, which must appear in this order.
inline ::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& keys) {
    std::size_t at = 0;
    for (const std::string& k : keys) {
        std::size_t found = text.find(k, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << k;
        at = found + k.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace edtest
