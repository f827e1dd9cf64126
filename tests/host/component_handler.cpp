/*
 * Logs edit and restart notifications in the order they arrive and accepts each one, so a wrong
 * sequence is kept for inspection and not refused. editsBalanced later replays the edit log for
 * one parameter.
 */
#include "tests/host/component_handler.h"

namespace vhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id) {
    edits_.push_back({EditCall::Begin, id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    edits_.push_back({EditCall::Perform, id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id) {
    edits_.push_back({EditCall::End, id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
    restarts_.push_back(flags);
    return kResultOk;
}

// Tracks nesting depth for id alone. Begin, Perform, End finishes at 0 and passes; a second End
// would reach -1 and fails at once. An id without calls is balanced.
bool ComponentHandler::editsBalanced(ParamID id) const {
    int open = 0;
    for (const auto& e : edits_) {
        if (e.id != id) continue;
        switch (e.kind) {
            case EditCall::Begin: ++open; break;
            case EditCall::Perform:
                if (open == 0) return false;
                break;
            case EditCall::End:
                if (--open < 0) return false;
                break;
        }
    }
    return open == 0;
}

}  // namespace vhost
