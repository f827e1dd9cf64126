/*
 * Gives an editor view default answers to the host's IPlugView calls, so a derived view overrides
 * just what it supports. It keeps the rectangle, the parent window and the frame, and calls a hook
 * after each attach or removal. Input events are ignored and reported as not handled.
 */
#include "vst3/sdk/pluginview.h"

namespace Steinberg {

CPluginView::CPluginView(const ViewRect* r) : rect{} {
    if (r) rect = *r;
}

CPluginView::~CPluginView() = default;

tresult PLUGIN_API CPluginView::isPlatformTypeSupported(FIDString type) {
    (void)type;
    return kNotImplemented;
}

tresult PLUGIN_API CPluginView::attached(void* parent, FIDString type) {
    (void)type;
    if (!parent) return kInvalidArgument;
    // Stored before the hook runs, so attachedToParent can already use getSystemWindow. The window
    // type is not checked here.
    systemWindow = parent;
    attachedToParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::removed() {
    // Cleared before the hook, so inside removedFromParent the view already counts as detached and
    // getSystemWindow returns null.
    systemWindow = nullptr;
    removedFromParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::onWheel(float distance) {
    (void)distance;
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    (void)key;
    (void)keyCode;
    (void)modifiers;
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::onKeyUp(char16 key, int16 keyCode, int16 modifiers) {
    (void)key;
    (void)keyCode;
    (void)modifiers;
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    *size = rect;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    // Only records the size; a derived view that must lay out its contents has to override this.
    rect = *newSize;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::onFocus(TBool state) {
    (void)state;
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::setFrame(IPlugFrame* frame) {
    plugFrame = frame;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::canResize() { return kResultFalse; }

// Leaves the proposed rectangle unchanged.
tresult PLUGIN_API CPluginView::checkSizeConstraint(ViewRect* r) {
    (void)r;
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (queryOwnInterface<IPlugView>(this, iid, obj)) return kResultOk;
    return FObject::queryInterface(iid, obj);
}

}  // namespace Steinberg
