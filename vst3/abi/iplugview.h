/*
 * Declares the two sides of an embedded editor. The host drives IPlugView: it hands over a frame
 * with setFrame, gives the parent window to attached, and calls removed before that window goes
 * away. When the view itself wants a new size it calls resizeView on the frame, and the host
 * answers through onSize.
 */
#pragma once
// IPlugView (the editor a host embeds), IPlugFrame (the host's side of it) and
// ViewRect.

#include "vst3/abi/funknown.h"

namespace Steinberg {

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    // Right and bottom are exclusive edges: left 10 and right 410 give 400.
    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

// Window types a host passes to attached().
constexpr FIDString kPlatformTypeHWND = "HWND";
constexpr FIDString kPlatformTypeHIView = "HIView";
constexpr FIDString kPlatformTypeNSView = "NSView";
constexpr FIDString kPlatformTypeUIView = "UIView";
constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Declared ahead because the two interfaces name each other.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult PLUGIN_API isPlatformTypeSupported(FIDString type) = 0;
    // The type text decides how parent is read; for X11 it carries a window id, not an address.
    virtual tresult PLUGIN_API attached(void* parent, FIDString type) = 0;
    virtual tresult PLUGIN_API removed() = 0;
    virtual tresult PLUGIN_API onWheel(float distance) = 0;
    virtual tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API getSize(ViewRect* size) = 0;
    virtual tresult PLUGIN_API onSize(ViewRect* newSize) = 0;
    virtual tresult PLUGIN_API onFocus(TBool state) = 0;
    virtual tresult PLUGIN_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult PLUGIN_API canResize() = 0;
    virtual tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) = 0;
    VST3_INTERFACE_IID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
    VST3_INTERFACE_IID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

}  // namespace Steinberg
