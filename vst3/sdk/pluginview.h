#pragma once
// CPluginView: the IPlugView base of an editor: its rectangle, the parent window
// while attached, and the host's plug frame.

#include "vst3/abi/iplugview.h"
#include "vst3/sdk/fobject.h"
#include "vst3/sdk/smartpointer.h"

namespace Steinberg {

class CPluginView : public FObject, public IPlugView {
public:
    // rect: copied; null starts with an empty rectangle.
    explicit CPluginView(const ViewRect* rect = nullptr);
    ~CPluginView() override;

    const ViewRect& getRect() const { return rect; }
    void setRect(const ViewRect& r) { rect = r; }
    bool isAttached() const { return systemWindow != nullptr; }
    // Borrowed: the host's window while attached, else null.
    void* getSystemWindow() const { return systemWindow; }
    // Borrowed; null until the host sets one.
    IPlugFrame* getFrame() const { return plugFrame; }

    // Called after attached() and removed() have done their part.
    virtual void attachedToParent() {}
    virtual void removedFromParent() {}

    // IPlugView
    // Which window types are supported is the derived view's business.
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override;
    // Keeps the parent (a null parent is kInvalidArgument).
    tresult PLUGIN_API attached(void* parent, FIDString type) override;
    // Forgets the parent.
    tresult PLUGIN_API removed() override;
    tresult PLUGIN_API onWheel(float distance) override;
    tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    tresult PLUGIN_API getSize(ViewRect* size) override;
    // Stores the new rectangle.
    tresult PLUGIN_API onSize(ViewRect* newSize) override;
    tresult PLUGIN_API onFocus(TBool state) override;
    // frame: borrowed; the view keeps a reference (null drops it).
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override;
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override;

    OBJ_METHODS(CPluginView, FObject)
    REFCOUNT_METHODS(FObject)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

protected:
    ViewRect rect;
    void* systemWindow = nullptr;
    IPtr<IPlugFrame> plugFrame;
};

}  // namespace Steinberg
