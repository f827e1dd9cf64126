#pragma once
// Bus, AudioBus, EventBus and BusList: the component's buses as the host sees
// them through getBusCount/getBusInfo/activateBus.
//
// A bus starts inactive whatever its flags say: BusInfo::kDefaultActive only
// tells the host to activate it.

#include <vector>

#include "vst3/abi/ivstcomponent.h"
#include "vst3/sdk/fobject.h"
#include "vst3/sdk/smartpointer.h"

namespace Steinberg {
namespace Vst {

class Bus : public FObject {
public:
    // name: borrowed and copied (cut to 127 units; null is empty).
    Bus(const TChar* name, BusType busType, int32 flags);

    TBool isActive() const { return active; }
    void setActive(TBool state) { active = state; }
    void setName(const TChar* newName);
    const TChar* getName() const { return name; }
    BusType getBusType() const { return busType; }
    int32 getFlags() const { return flags; }
    // Fills name, bus type and flags; the bus list fills media type and direction.
    virtual bool getInfo(BusInfo& info);

    OBJ_METHODS(Bus, FObject)

protected:
    String128 name;
    BusType busType;
    int32 flags;
    TBool active = false;
};

class AudioBus : public Bus {
public:
    AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arr);

    SpeakerArrangement getArrangement() const { return speakerArr; }
    void setArrangement(const SpeakerArrangement& arr) { speakerArr = arr; }
    // The channel count is the number of speakers in the arrangement.
    bool getInfo(BusInfo& info) override;

    OBJ_METHODS(AudioBus, Bus)

protected:
    SpeakerArrangement speakerArr;
};

class EventBus : public Bus {
public:
    EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount);

    bool getInfo(BusInfo& info) override;

    OBJ_METHODS(EventBus, Bus)

protected:
    int32 channelCount;
};

// The buses of one media type and direction, in index order; holds one
// reference to each.
class BusList {
public:
    BusList(MediaType type, BusDirection dir) : type(type), direction(dir) {}

    MediaType getType() const { return type; }
    BusDirection getDirection() const { return direction; }
    int32 size() const { return static_cast<int32>(buses.size()); }
    bool empty() const { return buses.empty(); }
    // Borrowed; null when out of range.
    Bus* at(int32 index) const;
    // TAKES OVER the caller's reference; returns bus (borrowed), or null for null.
    Bus* append(Bus* bus);
    void clear() { buses.clear(); }

private:
    MediaType type;
    BusDirection direction;
    std::vector<IPtr<Bus>> buses;
};

}  // namespace Vst
}  // namespace Steinberg
