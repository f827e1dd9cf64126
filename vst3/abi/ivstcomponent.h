#pragma once
// IComponent, the processing half of a plug-in as the host sees it, with its
// bus descriptions and routing record.

#include "vst3/abi/ibstream.h"
#include "vst3/abi/ipluginbase.h"
#include "vst3/abi/vsttypes.h"

namespace Steinberg {
namespace Vst {

enum MediaTypes : MediaType { kAudio = 0, kEvent = 1, kNumMediaTypes };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

// PClassInfo2::classFlags of a component class.
enum ComponentFlags : uint32 {
    kDistributable = 1 << 0,  // processor and controller may run apart
    kSimpleModeSupported = 1 << 1,
};

// PClassInfo::category of the two halves' classes.
constexpr CString kVstAudioEffectClass = "Audio Module Class";
constexpr CString kVstComponentControllerClass = "Component Controller Class";

// PClassInfo2::subCategories texts (several are joined with "|").
namespace PlugType {
constexpr CString kFx = "Fx";
constexpr CString kInstrument = "Instrument";
constexpr CString kInstrumentSynth = "Instrument|Synth";
constexpr CString kInstrumentDrum = "Instrument|Drum";
}  // namespace PlugType

struct BusInfo {
    enum BusFlags : uint32 {
        kDefaultActive = 1 << 0,    // the host should activate the bus; it starts inactive
        kIsControlVoltage = 1 << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

class IComponent : public IPluginBase {
public:
    virtual tresult PLUGIN_API getControllerClassId(TUID classId) = 0;
    virtual tresult PLUGIN_API setIoMode(IoMode mode) = 0;
    virtual int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult PLUGIN_API setActive(TBool state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
    VST3_INTERFACE_IID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

}  // namespace Vst
}  // namespace Steinberg
