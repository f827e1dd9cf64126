#pragma once
// BridgeHost: what the editor's web view needs of the controller. The view hands
// every text the page posts to handleBridgeMessage, installs the sink through which
// page-bound texts leave, and reports its own life (opened, closed, failed).
//
// Ownership: `data` is borrowed for the call; the sink is copied and kept until the
// next setBridgeSink (an empty function clears it). Main thread only.

#include <cstddef>
#include <functional>
#include <string>

namespace halvo {

// Takes one page-bound JSON text (borrowed for the call).
using BridgeSink = std::function<void(const std::string& json)>;

class BridgeHost {
public:
    virtual ~BridgeHost() = default;
    virtual void handleBridgeMessage(const void* data, std::size_t size) = 0;
    virtual void setBridgeSink(BridgeSink sink) = 0;
    virtual void onEditorOpened() = 0;
    virtual void onEditorClosed() = 0;
    // reason: NUL-terminated or null ("unknown").
    virtual void onEditorError(const char* reason) = 0;
};

}  // namespace halvo
