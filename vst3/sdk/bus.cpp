/*
 * Describes buses to the host and keeps them in an owning list. The derived getInfo versions
 * supply the channel count and leave name, type and flags to Bus::getInfo; media type and
 * direction are not touched here and must come from the caller.
 */
#include "vst3/sdk/bus.h"

#include "vst3/sdk/ustring.h"

namespace Steinberg {
namespace Vst {

namespace {
constexpr int32 kString128Size = 128;
}

Bus::Bus(const TChar* busName, BusType type, int32 busFlags) : busType(type), flags(busFlags) {
    strncpy16(name, busName, kString128Size);
}

void Bus::setName(const TChar* newName) { strncpy16(name, newName, kString128Size); }

bool Bus::getInfo(BusInfo& info) {
    strncpy16(info.name, name, kString128Size);
    info.busType = busType;
    info.flags = static_cast<uint32>(flags);
    return true;
}

AudioBus::AudioBus(const TChar* busName, BusType type, int32 busFlags, SpeakerArrangement arr)
    : Bus(busName, type, busFlags), speakerArr(arr) {}

bool AudioBus::getInfo(BusInfo& info) {
    // kStereo has speaker bits 0 and 1 set, so it reports 2 channels; kEmpty reports 0.
    info.channelCount = SpeakerArr::getChannelCount(speakerArr);
    return Bus::getInfo(info);
}

EventBus::EventBus(const TChar* busName, BusType type, int32 busFlags, int32 channels)
    : Bus(busName, type, busFlags), channelCount(channels) {}

bool EventBus::getInfo(BusInfo& info) {
    info.channelCount = channelCount;
    return Bus::getInfo(info);
}

Bus* BusList::at(int32 index) const {
    if (index < 0 || index >= size()) return nullptr;
    return buses[static_cast<size_t>(index)].get();
}

Bus* BusList::append(Bus* bus) {
    if (!bus) return nullptr;
    // owned adopts the caller's reference without adding one, so clear releases what append took.
    // The returned pointer is good only while something still holds the bus.
    buses.push_back(owned(bus));
    return bus;
}

}  // namespace Vst
}  // namespace Steinberg
