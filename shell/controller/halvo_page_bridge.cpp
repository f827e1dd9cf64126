// HalvoController: the page's messages. Parsing and the bank protocol are here; the
// rest of the page's vocabulary joins with the page bridge.

#include <cstdio>
#include <memory>

#include "shell/controller/halvo_controller.h"
#include "shell/controller/halvo_web_view_gate.h"
#include "shell/documents/halvo_bridge_message.h"

namespace halvo {

void HalvoController::handleBridgeMessage(const void* data, std::size_t size) {
    auto message = std::make_unique<BridgeMessage>();
    if (!data || !parseBridgeMessage(data, size, *message)) {
        std::fprintf(stderr, "halvo-plugin-shell: malformed bridge message (%zu bytes)\n", size);
        return;
    }
    dispatchPageMessage(*this, *message, size);
}

// The editor library defines the whole dispatch; without it only bank messages count.
__attribute__((weak)) void dispatchPageMessage(HalvoController& controller, const BridgeMessage& message,
                                               std::size_t size) {
    controller.bankControl().handleMessage(message);
}

}  // namespace halvo
