/*
 * Runs the editor page in a separate helper process and carries texts between that process and the
 * controller. attached settles on a run loop, starts the helper, registers its descriptor,
 * installs the sink and only then reports the editor open. Page texts arrive through onFDIsSet,
 * and controller texts leave through deliver. removed and the destructor share detach, while
 * helperGone ends just the process and leaves open_ set, so the closing is still reported later.
 * open_ and handlerRegistered_ record which steps must be undone, so a repeated teardown finds
 * nothing left to do.
 */
#include "shell/controller/editor/web_view_plug_view.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/webview_protocol.h"
#include "shell/controller/editor/web_view_sink.h"
#include "shell/controller/halvo_controller.h"
#include "shell/controller/halvo_web_view_gate.h"
#include "shell/controller/page_bridge.h"

namespace halvo {

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;
using Steinberg::ViewRect;

namespace {

constexpr const char* kHelperName = "halvo-webview";

// The context is a bare pointer: the view's controller reference keeps it valid, so the timer must
// stop before that reference goes.
void viewCadence(void* context) { static_cast<HalvoController*>(context)->tickCadence(); }

Steinberg::int32 clampTo(Steinberg::int32 v, Steinberg::int32 lo, Steinberg::int32 hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void limitEditorSize(ViewRect& rect) {
    // In 64 bits, so a rectangle with extreme corners cannot overflow the difference.
    const std::int64_t w = static_cast<std::int64_t>(rect.right) - rect.left;
    const std::int64_t h = static_cast<std::int64_t>(rect.bottom) - rect.top;
    // An inverted rectangle gives a negative difference and ends at the minimum. A width of 300
    // becomes 480 and one of 2000 becomes 1400, so the cast back to 32 bits fits.
    const auto width = static_cast<Steinberg::int32>(w < kEditorMinWidth ? kEditorMinWidth
                                                     : (w > kEditorMaxWidth ? kEditorMaxWidth : w));
    const auto height = static_cast<Steinberg::int32>(h < kEditorMinHeight ? kEditorMinHeight
                                                      : (h > kEditorMaxHeight ? kEditorMaxHeight : h));
    // A left or top so far out that the far edge would not fit is pulled in.
    rect.left = clampTo(rect.left, INT32_MIN, INT32_MAX - width);
    // With a height of 560 the largest top kept is 2147483087, which puts bottom exactly at
    // INT32_MAX.
    rect.top = clampTo(rect.top, INT32_MIN, INT32_MAX - height);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
}

std::string webViewHelperProgram() {
    Dl_info info{};
    // Looking up this function's own address finds the module that holds it, not the host's
    // executable.
    if (dladdr(reinterpret_cast<const void*>(&webViewHelperProgram), &info) == 0 || !info.dli_fname) return {};
    char* real = ::realpath(info.dli_fname, nullptr);
    if (!real) return {};
    std::string path(real);
    std::free(real);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kHelperName;
}

WebViewPlugView::WebViewPlugView(HalvoController* controller, std::string uiRoot, std::string helperProgram)
    : CPluginView(nullptr), controller_(controller), uiRoot_(std::move(uiRoot)),
      helperProgram_(std::move(helperProgram)) {
    rect = ViewRect{0, 0, kEditorWidth, kEditorHeight};
    if (controller_) controller_->addRef();
}

// The timer's context is the controller and detach calls into it, so the reference is released
// last.
WebViewPlugView::~WebViewPlugView() {
    stopCadenceTimer();
    detach();
    if (controller_) controller_->release();
}

tresult PLUGIN_API WebViewPlugView::queryInterface(const Steinberg::TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (Steinberg::queryOwnInterface<Steinberg::Linux::IEventHandler>(this, iid, obj)) return kResultOk;
    return CPluginView::queryInterface(iid, obj);
}

tresult PLUGIN_API WebViewPlugView::isPlatformTypeSupported(Steinberg::FIDString type) {
    if (type && std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0) return kResultTrue;
    return kResultFalse;
}

tresult PLUGIN_API WebViewPlugView::attached(void* parent, Steinberg::FIDString type) {
    if (!parent || !type || std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) != 0) return kResultFalse;
    if (open_ || !controller_) return kResultFalse;

    // The host context's run loop first, else the plug frame's; the frame's also lets a
    // controller whose context offered none start its clock.
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> frameLoop;
    if (plugFrame) {
        void* loop = nullptr;
        if (plugFrame->queryInterface(Steinberg::Linux::IRunLoop::iid, &loop) == kResultOk && loop) {
            // queryInterface already added a reference; owned takes it over without adding
            // another.
            frameLoop = Steinberg::owned(static_cast<Steinberg::Linux::IRunLoop*>(loop));
        }
    }
    // Offered before the question below, so a controller without a loop can answer with this one.
    if (frameLoop) controller_->offerRunLoop(frameLoop.get());
    Steinberg::Linux::IRunLoop* contextLoop = PageBridge::controllerRunLoop(*controller_);
    runLoop_ = contextLoop ? Steinberg::IPtr<Steinberg::Linux::IRunLoop>(contextLoop) : frameLoop;
    if (!runLoop_) {
        controller_->onEditorError("no run loop");
        return kResultFalse;
    }

    const auto window = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(parent));
    const std::vector<std::string> args = {
        "--parent-window", std::to_string(window),
        "--size",          std::to_string(rect.right - rect.left), std::to_string(rect.bottom - rect.top),
        "--root",          uiRoot_,
        "--watch-pid",     std::to_string(static_cast<long>(::getpid())),
    };
    std::string error;
    if (helperProgram_.empty() || !helper_.start(helperProgram_, args, &error)) {
        if (!error.empty()) std::fprintf(stderr, "halvo-plugin-shell: web view: %s\n", error.c_str());
        // open_ is still false here, so with the loop given back a later attached can try again.
        runLoop_ = nullptr;
        controller_->onEditorError("webview allocation failed");
        return kResultFalse;
    }
    if (runLoop_->registerEventHandler(this, helper_.fd()) != kResultOk) {
        helper_.stop();
        runLoop_ = nullptr;
        controller_->onEditorError("webview allocation failed");
        return kResultFalse;
    }
    handlerRegistered_ = true;
    open_ = true;
    // Installed before onEditorOpened, so the opened event already has a way to the page. The sink
    // holds a bare this, which is why detach clears it.
    PageBridge::installOwnedSink(*controller_, this, [this](const std::string& json) { deliver(json); });
    controller_->onEditorOpened();
    startCadenceTimer();
    return CPluginView::attached(parent, type);
}

tresult PLUGIN_API WebViewPlugView::removed() {
    stopCadenceTimer();
    detach();
    return CPluginView::removed();
}

tresult PLUGIN_API WebViewPlugView::onSize(ViewRect* newSize) {
    if (!newSize) return kResultFalse;
    // The limited size is written back into the host's rectangle, so the base class and the helper
    // get the same numbers.
    limitEditorSize(*newSize);
    const tresult result = CPluginView::onSize(newSize);
    if (helper_.running() &&
        !helper_.send(platform::webViewResizeLine(newSize->right - newSize->left, newSize->bottom - newSize->top))) {
        helperGone("web view helper stopped reading");
    }
    return result;
}

tresult PLUGIN_API WebViewPlugView::canResize() { return kResultTrue; }

tresult PLUGIN_API WebViewPlugView::checkSizeConstraint(ViewRect* r) {
    if (!r) return kInvalidArgument;
    limitEditorSize(*r);
    return kResultTrue;
}

void PLUGIN_API WebViewPlugView::onFDIsSet(Steinberg::Linux::FileDescriptor fd) {
    if (!helper_.running() || fd != helper_.fd()) return;
    // A page message may lead the host to release the view; it lives to the end here.
    Steinberg::IPtr<WebViewPlugView> keep(this);
    std::vector<std::string> lines;
    // Lines that came before the end of the stream are handled first; only then is the exit
    // reported.
    const bool open = helper_.receive(&lines);
    for (const std::string& line : lines) {
        platform::WebViewMessage m;
        if (!platform::parseWebViewLine(line, &m) || !controller_) continue;
        if (m.word == "msg") {
            controller_->handleBridgeMessage(m.argument.data(), m.argument.size());
        } else if (m.word == "error") {
            controller_->onEditorError(m.argument.empty() ? nullptr : m.argument.c_str());
        }
        // With the helper stopped, the remaining lines are dropped and no exit is reported for an
        // ending the view itself caused.
        if (!helper_.running()) return;  // removed from inside the message
    }
    if (!open) helperGone("web view helper exited");
}

void WebViewPlugView::helperGone(const char* reason) {
    // The handler goes before stop, while the registered descriptor is still the helper's. The
    // error is reported after stop, because its event may come back through the sink, and deliver
    // then returns at once.
    if (handlerRegistered_ && runLoop_) runLoop_->unregisterEventHandler(this);
    handlerRegistered_ = false;
    helper_.stop();
    if (controller_) controller_->onEditorError(reason);
}

void WebViewPlugView::deliver(const std::string& json) {
    if (!helper_.running()) return;
    std::string script;
    if (!buildDeliveryScript(json, &script)) return;
    // A line only partly taken would garble every later one: a helper that stops
    // reading is ended.
    if (!helper_.send(platform::webViewLine("eval", script))) helperGone("web view helper stopped reading");
}

void WebViewPlugView::detach() {
    if (handlerRegistered_ && runLoop_) runLoop_->unregisterEventHandler(this);
    handlerRegistered_ = false;
    if (open_ && controller_) {
        // Cleared before the calls below, so a detach entered from inside them does not report the
        // closing twice.
        open_ = false;
        // The sink is still installed here, so the closed event can reach the page.
        controller_->onEditorClosed();
        if (PageBridge::sinkOwnedBy(*controller_, this)) controller_->setBridgeSink(BridgeSink());
    }
    open_ = false;
    helper_.stop();
    runLoop_ = nullptr;
}

void WebViewPlugView::startCadenceTimer() {
    stopCadenceTimer();
    if (!controller_ || !runLoop_) return;
    // The clock starts on the thread's current run loop, and this scope makes the host's loop
    // current for the call.
    CadenceRunLoopScope scope(runLoop_.get());
    // An interval of 0 selects the default of 1/30 s. The controller may run a clock of its own,
    // so tickCadence can come from both.
    cadenceTimer_ = halvoStartCadenceClock(&viewCadence, controller_, 0);
}

void WebViewPlugView::stopCadenceTimer() {
    if (!cadenceTimer_) return;
    halvoStopCadenceClock(cadenceTimer_);
    cadenceTimer_ = nullptr;
}

namespace {

Steinberg::IPlugView* makeWebViewPlugView(HalvoController* controller, const std::string& uiRoot) {
    if (!controller || uiRoot.empty()) return nullptr;
    auto* view = new (std::nothrow) WebViewPlugView(controller, uiRoot, webViewHelperProgram());
    return view;  // its IPlugView with the first reference
}

}  // namespace

const EditorFactory& webViewEditorFactory() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const EditorFactory factory{&makeWebViewPlugView};
    return factory;
}

}  // namespace halvo
