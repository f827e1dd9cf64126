// HalvoController: the page's messages. Parsing is here; what each message does is
// the page bridge's.

#include <cstdio>
#include <memory>

#include "shell/controller/halvo_controller.h"
#include "shell/controller/page_bridge.h"
#include "shell/documents/halvo_bridge_message.h"

namespace halvo {

void HalvoController::handleBridgeMessage(const void* data, std::size_t size) {
    auto message = std::make_unique<BridgeMessage>();
    if (!data || !parseBridgeMessage(data, size, *message)) {
        std::fprintf(stderr, "halvo-plugin-shell: malformed bridge message (%zu bytes)\n", size);
        return;
    }
    PageBridge::dispatch(*this, *message, size);
}

}  // namespace halvo
