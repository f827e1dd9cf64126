#pragma once
// WebViewPlugView: the editor the controller's createView("editor") returns. On this
// platform the web view lives in the helper program halvo-webview (beside the
// module), embedded into the host's X11 window ("X11EmbedWindowID"); the view starts
// it when attached, reads its lines on the host's run loop, turns page messages into
// handleBridgeMessage calls, delivers page-bound texts as scripts, and ends it when
// removed or destroyed.
//
// Ownership: the view holds a reference to its controller for its whole life; the
// host's run loop and plug frame are borrowed from the host, with a reference kept
// while attached. The view installs the controller's bridge sink when attached and
// clears it when removed only while it is still the view's own, so a second view is
// not made deaf when the first one closes. Main thread only.

#include <string>

#include "platform/webview_process.h"
#include "shell/controller/halvo_cadence_clock.h"
#include "shell/controller/halvo_web_view_gate.h"
#include "vst3/abi/linux_runloop.h"
#include "vst3/sdk/pluginview.h"

namespace halvo {

class HalvoController;

// Size limits of the editor (pixels of the host's view rectangle).
inline constexpr Steinberg::int32 kEditorMinWidth = 480;
inline constexpr Steinberg::int32 kEditorMaxWidth = 1400;
inline constexpr Steinberg::int32 kEditorMinHeight = 360;
inline constexpr Steinberg::int32 kEditorMaxHeight = 1000;
inline constexpr Steinberg::int32 kEditorWidth = 720;
inline constexpr Steinberg::int32 kEditorHeight = 560;

// Limits width and height; left and top stay, right and bottom follow.
void limitEditorSize(Steinberg::ViewRect& rect);

// The helper program beside this module's image, or "" when the image has no path.
std::string webViewHelperProgram();

class WebViewPlugView : public Steinberg::CPluginView, public Steinberg::Linux::IEventHandler {
public:
    // controller: borrowed, a reference is taken; uiRoot: never empty; helperProgram:
    // the program to start when attached.
    WebViewPlugView(HalvoController* controller, std::string uiRoot, std::string helperProgram);
    ~WebViewPlugView() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    // IEventHandler: the helper's end of the socket pair is readable.
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;

    OBJ_METHODS(WebViewPlugView, CPluginView)
    REFCOUNT_METHODS(CPluginView)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;

    const std::string& uiRoot() const { return uiRoot_; }
    const platform::WebViewProcess& helper() const { return helper_; }
    bool cadenceTimerRunning() const { return cadenceTimer_ != nullptr; }

private:
    // Ends the helper and the view's part of the controller (editor closed, own sink
    // cleared).
    void detach();
    // The helper ended or broke: it is ended and reaped, and `reason` recorded as an
    // editor error; the view stays attached until removed.
    void helperGone(const char* reason);
    void deliver(const std::string& json);
    void startCadenceTimer();
    void stopCadenceTimer();

    HalvoController* controller_;  // owned reference
    std::string uiRoot_;
    std::string helperProgram_;
    platform::WebViewProcess helper_;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop_;
    bool handlerRegistered_ = false;
    bool open_ = false;  // attached with a helper started; onEditorOpened recorded
    HalvoCadenceClock* cadenceTimer_ = nullptr;  // owned reference
};

// The web-view editor's factory: the one the module hands its controllers. Its view is
// a WebViewPlugView over the editor root with the helper program beside the module.
const EditorFactory& webViewEditorFactory();

}  // namespace halvo
