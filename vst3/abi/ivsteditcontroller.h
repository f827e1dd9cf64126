/*
 * Declares how a controller and its host exchange parameter values. The host lists parameters by
 * index, then addresses them by id, with values normalized to 0..1. Edits made in the plug-in's
 * editor travel out through the IComponentHandler given to setComponentHandler, while host changes
 * come in through setParamNormalized. The table order of each interface is part of the ABI, so
 * methods must not be moved or inserted.
 */
#pragma once
// IEditController and IEditController2 (the controller half), IComponentHandler
// (the host's side of parameter edits) and ParameterInfo.

#include "vst3/abi/ibstream.h"
#include "vst3/abi/ipluginbase.h"
#include "vst3/abi/vsttypes.h"

namespace Steinberg {
// Only pointers to it are used here, so the view header need not be included.
class IPlugView;

namespace Vst {

// Marks "no parameter", so no real parameter may use this id.
constexpr ParamID kNoParamId = 0xFFFFFFFFu;

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // A value of 3 gives four positions: 0, 1/3, 2/3 and 1.
    int32 stepCount;  // 0: continuous; n: n + 1 discrete values
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

enum KnobModes : KnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

class IComponentHandler : public FUnknown {
public:
    virtual tresult PLUGIN_API beginEdit(ParamID id) = 0;
    // Belongs between beginEdit and endEdit for the same id, so the host can record one gesture as
    // a unit.
    virtual tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult PLUGIN_API endEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API restartComponent(int32 flags) = 0;
    VST3_INTERFACE_IID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IEditController : public IPluginBase {
public:
    // Receives the processor's saved state so the controller can match its parameters to it;
    // setState restores the controller's own data instead.
    virtual tresult PLUGIN_API setComponentState(IBStream* state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
    virtual int32 PLUGIN_API getParameterCount() = 0;
    // Takes a position from 0 to getParameterCount() - 1, unlike the calls below, which take the
    // id found in the record.
    virtual tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                     String128 string) = 0;
    virtual tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    // The inverse of normalizedParamToPlain; the two must agree or values drift on a round trip.
    virtual ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue PLUGIN_API getParamNormalized(ParamID id) = 0;
    // Updates the controller's copy only; answering with performEdit would send the host its own
    // change back.
    virtual tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) = 0;
    // A new reference to a view, or null when the controller has none of that name.
    virtual IPlugView* PLUGIN_API createView(FIDString name) = 0;
    VST3_INTERFACE_IID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

// Derives from FUnknown, not IEditController, so a host must ask for it with queryInterface and
// cope with a refusal.
class IEditController2 : public FUnknown {
public:
    virtual tresult PLUGIN_API setKnobMode(KnobMode mode) = 0;
    // With onlyCheck set, the call just reports whether help exists and opens nothing.
    virtual tresult PLUGIN_API openHelp(TBool onlyCheck) = 0;
    virtual tresult PLUGIN_API openAboutBox(TBool onlyCheck) = 0;
    VST3_INTERFACE_IID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

// Names of views a host asks createView for.
namespace ViewType {
constexpr CString kEditor = "editor";
}

}  // namespace Vst
}  // namespace Steinberg
