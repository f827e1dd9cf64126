/*
 * Picks the editor root, then either lets the controller's factory make the view or reports the
 * missing root to standard error and to the controller.
 */
#include "shell/controller/halvo_web_view_gate.h"

#include <cstdio>

#include "shell/controller/halvo_controller.h"
#include "shell/controller/halvo_ui_root.h"

namespace halvo {

Steinberg::IPlugView* createWebViewEditor(HalvoController* controller, const char* rootOverride) {
    // An empty override is used as given and so counts as no root.
    const std::string root = rootOverride ? std::string(rootOverride) : pluginUiRoot();
    if (controller && !root.empty()) {
        const EditorFactory* editor = controller->editorFactory();
        return editor && editor->makeView ? editor->makeView(controller, root) : nullptr;
    }
    std::fputs("halvo-plugin-shell: no UI bundle found; editor disabled\n", stderr);
    if (controller) controller->onEditorError("no ui bundle in plugin");
    return nullptr;
}

}  // namespace halvo
