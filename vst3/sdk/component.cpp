/*
 * Answers the host's questions about buses from four lists, one for each pairing of audio or event
 * with input or output. Derived classes fill the lists through the add functions, and the host's
 * count, info and activation calls find the right list through getBusList. terminate empties the
 * lists again, so buses have to be added anew after it. State, routing and I/O mode are left to
 * derived classes.
 */
#include "vst3/sdk/component.h"

namespace Steinberg {
namespace Vst {

Component::Component() = default;
Component::~Component() = default;

// The bus index the host uses is the order of adding: the first call makes index 0, the next index
// 1. The static_cast holds because append returns the very object it was given.
AudioBus* Component::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags) {
    return static_cast<AudioBus*>(audioInputs.append(new AudioBus(name, busType, flags, arr)));
}

AudioBus* Component::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags) {
    return static_cast<AudioBus*>(audioOutputs.append(new AudioBus(name, busType, flags, arr)));
}

EventBus* Component::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    return static_cast<EventBus*>(eventInputs.append(new EventBus(name, busType, flags, channels)));
}

EventBus* Component::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    return static_cast<EventBus*>(eventOutputs.append(new EventBus(name, busType, flags, channels)));
}

// Pointers returned earlier by the add functions must not be used after this unless the holder has
// its own reference.
void Component::removeAudioBusses() {
    audioInputs.clear();
    audioOutputs.clear();
}

void Component::removeEventBusses() {
    eventInputs.clear();
    eventOutputs.clear();
}

void Component::removeAllBusses() {
    removeAudioBusses();
    removeEventBusses();
}

// Gives one place to decide which lists exist. Its null becomes a count of 0 in getBusCount and
// kInvalidArgument in getBusInfo and activateBus.
BusList* Component::getBusList(MediaType type, BusDirection dir) {
    if (dir != kInput && dir != kOutput) return nullptr;
    if (type == kAudio) return dir == kInput ? &audioInputs : &audioOutputs;
    if (type == kEvent) return dir == kInput ? &eventInputs : &eventOutputs;
    return nullptr;
}

// Dropping the buses here lets a derived class add them in initialize without ending up with
// duplicates on a second round.
tresult PLUGIN_API Component::terminate() {
    removeAllBusses();
    return ComponentBase::terminate();
}

tresult PLUGIN_API Component::getControllerClassId(TUID classID) {
    if (!classID) return kInvalidArgument;
    // An unset id is reported as kResultFalse and classID is left unwritten.
    if (!controllerClass.isValid()) return kResultFalse;
    controllerClass.toTUID(classID);
    return kResultTrue;
}

tresult PLUGIN_API Component::setIoMode(IoMode mode) {
    (void)mode;
    return kNotImplemented;
}

int32 PLUGIN_API Component::getBusCount(MediaType type, BusDirection dir) {
    BusList* list = getBusList(type, dir);
    return list ? list->size() : 0;
}

tresult PLUGIN_API Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
    if (index < 0) return kInvalidArgument;
    BusList* list = getBusList(type, dir);
    if (!list) return kInvalidArgument;
    Bus* bus = list->at(index);
    if (!bus) return kInvalidArgument;
    // A bus does not know which list holds it, so these two fields are filled from the request
    // before getInfo adds the rest.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Component::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) {
    (void)inInfo;
    (void)outInfo;
    return kNotImplemented;
}

tresult PLUGIN_API Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (index < 0) return kInvalidArgument;
    BusList* list = getBusList(type, dir);
    if (!list) return kInvalidArgument;
    Bus* bus = list->at(index);
    if (!bus) return kInvalidArgument;
    // A non-zero state is stored as 1, so isActive gives 0 or 1. The call records the flag and
    // does nothing else.
    bus->setActive(state ? 1 : 0);
    return kResultTrue;
}

// Reports success for both states, so a derived class with nothing to prepare or release needs no
// override.
tresult PLUGIN_API Component::setActive(TBool state) {
    (void)state;
    return kResultOk;
}

tresult PLUGIN_API Component::setState(IBStream* state) {
    (void)state;
    return kNotImplemented;
}

tresult PLUGIN_API Component::getState(IBStream* state) {
    (void)state;
    return kNotImplemented;
}

tresult PLUGIN_API Component::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (queryOwnInterface<IComponent>(this, iid, obj)) return kResultOk;
    return ComponentBase::queryInterface(iid, obj);
}

}  // namespace Vst
}  // namespace Steinberg
