#pragma once
// A controller made in-process with the test host's parts around it (the
// controller fixture's host context with a run loop, component handler and
// recording peer) and a page played through the exported diagnostic-bridge
// functions.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/controller/halvo_bridge_exports.h"
#include "shell/controller/halvo_controller.h"
#include "tests/shell/controller/controller_fixture.h"

namespace edtest {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vhost::makeHost;
using vhost::Ref;

using Sent = vhost::SentMessage;
using vhost::RecordingPeer;

// The controller fixture, with no page until a test installs one through the
// exported functions.
class Editor : public ctltest::Controller {
protected:
    void SetUp() override { start(true, u"Velmora Test Host", false); }

    FUnknown* unknown() { return static_cast<IEditController*>(ctl.get()); }
    // Installs the capturing page through the exported function.
    void capture() {
        ASSERT_EQ(halvoInstallDiagnosticBridgeSink(unknown(), &Editor::record, this), 1);
    }
    int post(const std::string& text) {
        return halvoDeliverDiagnosticBridgeMessage(unknown(), text.data(), text.size());
    }

    static void record(void* context, const char* data, std::size_t size) {
        static_cast<Editor*>(context)->page.emplace_back(data, size);
    }
};

using ctltest::detail;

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
