// Our ABI declaration against an independent one (Debian's dpf-source): every
// interface id both declare, every method's slot in its interface's table, and
// the size plus every field's offset and size of every record both declare.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "tests/vst3/abi_facts.h"
#include "vst3/abi/vst3.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace Steinberg::Linux;
using abifacts::FieldFact;
using abifacts::IdFact;
using abifacts::MethodFact;

// A row for a whole record: the empty field name marks it, the offset is 0 and the size is that of
// the record, trailing padding included. The lookup by record and field name finds it under the
// key of the record name plus an empty string.
#define OREC(rec) {#rec, "", 0, sizeof(rec)}
// A row for one field. The null pointer is never followed, because sizeof does not evaluate its
// operand; it only gives the compiler an expression with the field's type. For an array field this
// yields the size of the full array, not of a pointer.
#define OFLD(rec, field) {#rec, #field, offsetof(rec, field), sizeof(static_cast<rec*>(nullptr)->field)}

// Rows are looked up by record and field name, so their order is free. Every row in the other
// declaration's table needs a partner here, or the layout test stops at it. A row that exists only
// here is not compared with anything.
const FieldFact kOurFields[] = {
    OREC(ProcessSetup),
    OFLD(ProcessSetup, processMode),
    OFLD(ProcessSetup, symbolicSampleSize),
    OFLD(ProcessSetup, maxSamplesPerBlock),
    OFLD(ProcessSetup, sampleRate),
    OREC(FrameRate),
    OFLD(FrameRate, framesPerSecond),
    OFLD(FrameRate, flags),
    OREC(Chord),
    OFLD(Chord, keyNote),
    OFLD(Chord, rootNote),
    OFLD(Chord, chordMask),
    OREC(ProcessContext),
    OFLD(ProcessContext, state),
    OFLD(ProcessContext, sampleRate),
    OFLD(ProcessContext, projectTimeSamples),
    OFLD(ProcessContext, systemTime),
    OFLD(ProcessContext, continousTimeSamples),
    OFLD(ProcessContext, projectTimeMusic),
    OFLD(ProcessContext, barPositionMusic),
    OFLD(ProcessContext, cycleStartMusic),
    OFLD(ProcessContext, cycleEndMusic),
    OFLD(ProcessContext, tempo),
    OFLD(ProcessContext, timeSigNumerator),
    OFLD(ProcessContext, timeSigDenominator),
    OFLD(ProcessContext, chord),
    OFLD(ProcessContext, smpteOffsetSubframes),
    OFLD(ProcessContext, frameRate),
    OFLD(ProcessContext, samplesToNextClock),
    OREC(AudioBusBuffers),
    OFLD(AudioBusBuffers, numChannels),
    OFLD(AudioBusBuffers, silenceFlags),
    OFLD(AudioBusBuffers, channelBuffers32),
    OFLD(AudioBusBuffers, channelBuffers64),
    OREC(ProcessData),
    OFLD(ProcessData, processMode),
    OFLD(ProcessData, symbolicSampleSize),
    OFLD(ProcessData, numSamples),
    OFLD(ProcessData, numInputs),
    OFLD(ProcessData, numOutputs),
    OFLD(ProcessData, inputs),
    OFLD(ProcessData, outputs),
    OFLD(ProcessData, inputParameterChanges),
    OFLD(ProcessData, outputParameterChanges),
    OFLD(ProcessData, inputEvents),
    OFLD(ProcessData, outputEvents),
    OFLD(ProcessData, processContext),
    OREC(BusInfo),
    OFLD(BusInfo, mediaType),
    OFLD(BusInfo, direction),
    OFLD(BusInfo, channelCount),
    OFLD(BusInfo, name),
    OFLD(BusInfo, busType),
    OFLD(BusInfo, flags),
    OREC(RoutingInfo),
    OFLD(RoutingInfo, mediaType),
    OFLD(RoutingInfo, busIndex),
    OFLD(RoutingInfo, channel),
    OREC(ParameterInfo),
    OFLD(ParameterInfo, id),
    OFLD(ParameterInfo, title),
    OFLD(ParameterInfo, shortTitle),
    OFLD(ParameterInfo, units),
    OFLD(ParameterInfo, stepCount),
    OFLD(ParameterInfo, defaultNormalizedValue),
    OFLD(ParameterInfo, unitId),
    OFLD(ParameterInfo, flags),
    OREC(NoteOnEvent),
    OFLD(NoteOnEvent, channel),
    OFLD(NoteOnEvent, pitch),
    OFLD(NoteOnEvent, tuning),
    OFLD(NoteOnEvent, velocity),
    OFLD(NoteOnEvent, length),
    OFLD(NoteOnEvent, noteId),
    OREC(NoteOffEvent),
    OFLD(NoteOffEvent, channel),
    OFLD(NoteOffEvent, pitch),
    OFLD(NoteOffEvent, velocity),
    OFLD(NoteOffEvent, noteId),
    OFLD(NoteOffEvent, tuning),
    OREC(DataEvent),
    OFLD(DataEvent, size),
    OFLD(DataEvent, type),
    OFLD(DataEvent, bytes),
    OREC(PolyPressureEvent),
    OFLD(PolyPressureEvent, channel),
    OFLD(PolyPressureEvent, pitch),
    OFLD(PolyPressureEvent, pressure),
    OFLD(PolyPressureEvent, noteId),
    OREC(ChordEvent),
    OFLD(ChordEvent, root),
    OFLD(ChordEvent, bassNote),
    OFLD(ChordEvent, mask),
    OFLD(ChordEvent, textLen),
    OFLD(ChordEvent, text),
    OREC(ScaleEvent),
    OFLD(ScaleEvent, root),
    OFLD(ScaleEvent, mask),
    OFLD(ScaleEvent, textLen),
    OFLD(ScaleEvent, text),
    OREC(LegacyMIDICCOutEvent),
    OFLD(LegacyMIDICCOutEvent, controlNumber),
    OFLD(LegacyMIDICCOutEvent, channel),
    OFLD(LegacyMIDICCOutEvent, value),
    OFLD(LegacyMIDICCOutEvent, value2),
    OREC(NoteExpressionValueEvent),
    OFLD(NoteExpressionValueEvent, typeId),
    OFLD(NoteExpressionValueEvent, noteId),
    OFLD(NoteExpressionValueEvent, value),
    OREC(NoteExpressionTextEvent),
    OFLD(NoteExpressionTextEvent, typeId),
    OFLD(NoteExpressionTextEvent, noteId),
    OFLD(NoteExpressionTextEvent, textLen),
    OFLD(NoteExpressionTextEvent, text),
    OREC(Event),
    OFLD(Event, busIndex),
    OFLD(Event, sampleOffset),
    OFLD(Event, ppqPosition),
    OFLD(Event, flags),
    OFLD(Event, type),
    OFLD(Event, noteOn),
    OFLD(Event, noteOff),
    OFLD(Event, data),
    OFLD(Event, polyPressure),
    OFLD(Event, chord),
    OFLD(Event, scale),
    OFLD(Event, midiCCOut),
    OFLD(Event, noteExpressionValue),
    OFLD(Event, noteExpressionText),
    OREC(PFactoryInfo),
    OFLD(PFactoryInfo, vendor),
    OFLD(PFactoryInfo, url),
    OFLD(PFactoryInfo, email),
    OFLD(PFactoryInfo, flags),
    OREC(PClassInfo),
    OFLD(PClassInfo, cid),
    OFLD(PClassInfo, cardinality),
    OFLD(PClassInfo, category),
    OFLD(PClassInfo, name),
    OREC(PClassInfo2),
    OFLD(PClassInfo2, cid),
    OFLD(PClassInfo2, cardinality),
    OFLD(PClassInfo2, category),
    OFLD(PClassInfo2, name),
    OFLD(PClassInfo2, classFlags),
    OFLD(PClassInfo2, subCategories),
    OFLD(PClassInfo2, vendor),
    OFLD(PClassInfo2, version),
    OFLD(PClassInfo2, sdkVersion),
    OREC(PClassInfoW),
    OFLD(PClassInfoW, cid),
    OFLD(PClassInfoW, cardinality),
    OFLD(PClassInfoW, category),
    OFLD(PClassInfoW, name),
    OFLD(PClassInfoW, classFlags),
    OFLD(PClassInfoW, subCategories),
    OFLD(PClassInfoW, vendor),
    OFLD(PClassInfoW, version),
    OFLD(PClassInfoW, sdkVersion),
    OREC(UnitInfo),
    OFLD(UnitInfo, id),
    OFLD(UnitInfo, parentUnitId),
    OFLD(UnitInfo, name),
    OFLD(UnitInfo, programListId),
    OREC(ProgramListInfo),
    OFLD(ProgramListInfo, id),
    OFLD(ProgramListInfo, name),
    OFLD(ProgramListInfo, programCount),
    OREC(ViewRect),
    OFLD(ViewRect, left),
    OFLD(ViewRect, top),
    OFLD(ViewRect, right),
    OFLD(ViewRect, bottom),
};

// Pairs an interface name with its id so that the id test can search by name.
struct OurId {
    const char* name;
    // Points at the interface's own static array and copies nothing. The id test reads 16 bytes
    // from it.
    const int8* bytes;
};
// Searched by name, so the order does not matter. An interface that the other table lists must be
// present here, while an extra one is simply not looked up.
const OurId kOurIds[] = {
    {"FUnknown", FUnknown::iid},
    {"IPluginBase", IPluginBase::iid},
    {"IPluginFactory", IPluginFactory::iid},
    {"IPluginFactory2", IPluginFactory2::iid},
    {"IPluginFactory3", IPluginFactory3::iid},
    {"IBStream", IBStream::iid},
    {"IComponent", IComponent::iid},
    {"IAudioProcessor", IAudioProcessor::iid},
    {"IProcessContextRequirements", IProcessContextRequirements::iid},
    {"IParamValueQueue", IParamValueQueue::iid},
    {"IParameterChanges", IParameterChanges::iid},
    {"IEventList", IEventList::iid},
    {"IComponentHandler", IComponentHandler::iid},
    {"IEditController", IEditController::iid},
    {"IEditController2", IEditController2::iid},
    {"IMidiMapping", IMidiMapping::iid},
    {"IUnitInfo", IUnitInfo::iid},
    {"IHostApplication", IHostApplication::iid},
    {"IAttributeList", IAttributeList::iid},
    {"IMessage", IMessage::iid},
    {"IConnectionPoint", IConnectionPoint::iid},
    {"IPlugView", IPlugView::iid},
    {"IPlugFrame", IPlugFrame::iid},
    {"IEventHandler", IEventHandler::iid},
    {"ITimerHandler", ITimerHandler::iid},
    {"IRunLoop", IRunLoop::iid},
};

// The Itanium C++ ABI stores a pointer to a virtual member function as one plus
// the byte offset of its slot in the table.
template <class M>
std::size_t absoluteSlot(M method) {
    // Mirrors the two words of a member function pointer: the function or slot word first, then
    // the adjustment applied to the object pointer. Only the first word is used for the slot.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep;
    // If a platform used another layout for member pointers, the copy below would read the wrong
    // bytes, so a size mismatch stops the build instead.
    static_assert(sizeof(method) == sizeof(rep));
    // The language has no cast from a member function pointer to an integer, so the bytes are
    // copied out.
    std::memcpy(&rep, &method, sizeof(rep));
    // With 8-byte pointers the third entry of a table lies at byte 16 and is stored as 17, and (17
    // - 1) / 8 gives slot 2. This works for virtual methods only, since a non-virtual one stores a
    // code address in this word.
    return (rep.ptr - 1) / sizeof(void*);
}

// Slots an interface inherits from its parents.
template <class I>
constexpr std::size_t inheritedSlots() {
    auto strictBase = [](auto* b) {
        using B = std::remove_pointer_t<decltype(b)>;
        // std::is_base_of also holds when both types are the same class. Without the second test
        // FUnknown would count as its own parent and its three methods would be numbered from -3
        // instead of 0.
        return std::is_base_of_v<B, I> && !std::is_same_v<B, I>;
    };
    // The checks run from the most derived parent to the root and the first match wins. A class
    // derived from IPluginFactory2 also has IPluginFactory and FUnknown as bases, so testing those
    // first would return too small a number. The 8 is 3 slots from FUnknown, 4 from IPluginFactory
    // and 1 from IPluginFactory2.
    if (strictBase(static_cast<IPluginFactory2*>(nullptr))) return 8;
    // 3 slots from FUnknown plus the 4 that IPluginFactory adds.
    if (strictBase(static_cast<IPluginFactory*>(nullptr))) return 7;
    // 3 slots from FUnknown plus initialize and terminate.
    if (strictBase(static_cast<IPluginBase*>(nullptr))) return 5;
    // Interfaces that sit directly on FUnknown start after queryInterface, addRef and release. A
    // new parent interface with methods of its own needs a check above this one, or its children
    // would be numbered as if it added nothing.
    if (strictBase(static_cast<FUnknown*>(nullptr))) return 3;
    // Reached for FUnknown itself, whose first method is at slot 0.
    return 0;
}

// Turns a position in the full table into a position among the interface's own methods. A method
// at absolute slot 8 in a class derived from IPluginFactory2 becomes 8 - 8 = 0. List a method
// under the interface that declares it: for an inherited one the subtraction would fall below zero
// and wrap round, because both operands are unsigned.
#define OURS_MTH(iface, method) {#iface, #method, absoluteSlot(&iface::method) - inheritedSlots<iface>()}

// Compared with the other table index by index, so the rows must have the same order and the same
// number. Add a method at the position where the other table has it. The slot is computed from the
// class, so moving a row here does not change the slot it reports.
const MethodFact kOurMethods[] = {
    OURS_MTH(FUnknown, queryInterface),
    OURS_MTH(FUnknown, addRef),
    OURS_MTH(FUnknown, release),
    OURS_MTH(IPluginBase, initialize),
    OURS_MTH(IPluginBase, terminate),
    OURS_MTH(IPluginFactory, getFactoryInfo),
    OURS_MTH(IPluginFactory, countClasses),
    OURS_MTH(IPluginFactory, getClassInfo),
    OURS_MTH(IPluginFactory, createInstance),
    OURS_MTH(IPluginFactory2, getClassInfo2),
    OURS_MTH(IPluginFactory3, getClassInfoUnicode),
    OURS_MTH(IPluginFactory3, setHostContext),
    OURS_MTH(IBStream, read),
    OURS_MTH(IBStream, write),
    OURS_MTH(IBStream, seek),
    OURS_MTH(IBStream, tell),
    OURS_MTH(IComponent, getControllerClassId),
    OURS_MTH(IComponent, setIoMode),
    OURS_MTH(IComponent, getBusCount),
    OURS_MTH(IComponent, getBusInfo),
    OURS_MTH(IComponent, getRoutingInfo),
    OURS_MTH(IComponent, activateBus),
    OURS_MTH(IComponent, setActive),
    OURS_MTH(IComponent, setState),
    OURS_MTH(IComponent, getState),
    OURS_MTH(IAudioProcessor, setBusArrangements),
    OURS_MTH(IAudioProcessor, getBusArrangement),
    OURS_MTH(IAudioProcessor, canProcessSampleSize),
    OURS_MTH(IAudioProcessor, getLatencySamples),
    OURS_MTH(IAudioProcessor, setupProcessing),
    OURS_MTH(IAudioProcessor, setProcessing),
    OURS_MTH(IAudioProcessor, process),
    OURS_MTH(IAudioProcessor, getTailSamples),
    OURS_MTH(IProcessContextRequirements, getProcessContextRequirements),
    OURS_MTH(IParamValueQueue, getParameterId),
    OURS_MTH(IParamValueQueue, getPointCount),
    OURS_MTH(IParamValueQueue, getPoint),
    OURS_MTH(IParamValueQueue, addPoint),
    OURS_MTH(IParameterChanges, getParameterCount),
    OURS_MTH(IParameterChanges, getParameterData),
    OURS_MTH(IParameterChanges, addParameterData),
    OURS_MTH(IEventList, getEventCount),
    OURS_MTH(IEventList, getEvent),
    OURS_MTH(IEventList, addEvent),
    OURS_MTH(IComponentHandler, beginEdit),
    OURS_MTH(IComponentHandler, performEdit),
    OURS_MTH(IComponentHandler, endEdit),
    OURS_MTH(IComponentHandler, restartComponent),
    OURS_MTH(IEditController, setComponentState),
    OURS_MTH(IEditController, setState),
    OURS_MTH(IEditController, getState),
    OURS_MTH(IEditController, getParameterCount),
    OURS_MTH(IEditController, getParameterInfo),
    OURS_MTH(IEditController, getParamStringByValue),
    OURS_MTH(IEditController, getParamValueByString),
    OURS_MTH(IEditController, normalizedParamToPlain),
    OURS_MTH(IEditController, plainParamToNormalized),
    OURS_MTH(IEditController, getParamNormalized),
    OURS_MTH(IEditController, setParamNormalized),
    OURS_MTH(IEditController, setComponentHandler),
    OURS_MTH(IEditController, createView),
    OURS_MTH(IMidiMapping, getMidiControllerAssignment),
    OURS_MTH(IUnitInfo, getUnitCount),
    OURS_MTH(IUnitInfo, getUnitInfo),
    OURS_MTH(IUnitInfo, getProgramListCount),
    OURS_MTH(IUnitInfo, getProgramListInfo),
    OURS_MTH(IUnitInfo, getProgramName),
    OURS_MTH(IUnitInfo, getProgramInfo),
    OURS_MTH(IUnitInfo, hasProgramPitchNames),
    OURS_MTH(IUnitInfo, getProgramPitchName),
    OURS_MTH(IUnitInfo, getSelectedUnit),
    OURS_MTH(IUnitInfo, selectUnit),
    OURS_MTH(IUnitInfo, getUnitByBus),
    OURS_MTH(IUnitInfo, setUnitProgramData),
    OURS_MTH(IHostApplication, getName),
    OURS_MTH(IHostApplication, createInstance),
    OURS_MTH(IAttributeList, setInt),
    OURS_MTH(IAttributeList, getInt),
    OURS_MTH(IAttributeList, setFloat),
    OURS_MTH(IAttributeList, getFloat),
    OURS_MTH(IAttributeList, setString),
    OURS_MTH(IAttributeList, getString),
    OURS_MTH(IAttributeList, setBinary),
    OURS_MTH(IAttributeList, getBinary),
    OURS_MTH(IMessage, getMessageID),
    OURS_MTH(IMessage, setMessageID),
    OURS_MTH(IMessage, getAttributes),
    OURS_MTH(IConnectionPoint, connect),
    OURS_MTH(IConnectionPoint, disconnect),
    OURS_MTH(IConnectionPoint, notify),
    OURS_MTH(IPlugView, isPlatformTypeSupported),
    OURS_MTH(IPlugView, attached),
    OURS_MTH(IPlugView, removed),
    OURS_MTH(IPlugView, onWheel),
    OURS_MTH(IPlugView, onKeyDown),
    OURS_MTH(IPlugView, onKeyUp),
    OURS_MTH(IPlugView, getSize),
    OURS_MTH(IPlugView, onSize),
    OURS_MTH(IPlugView, onFocus),
    OURS_MTH(IPlugView, setFrame),
    OURS_MTH(IPlugView, canResize),
    OURS_MTH(IPlugView, checkSizeConstraint),
    OURS_MTH(IPlugFrame, resizeView),
    OURS_MTH(IEventHandler, onFDIsSet),
    OURS_MTH(ITimerHandler, onTimer),
    OURS_MTH(IRunLoop, registerEventHandler),
    OURS_MTH(IRunLoop, unregisterEventHandler),
    OURS_MTH(IRunLoop, registerTimer),
    OURS_MTH(IRunLoop, unregisterTimer),
};

using Key = std::pair<std::string, std::string>;

// Taking the array by reference keeps its length N, so no count has to be passed. The map stores
// pointers to the rows, so the array must outlive it; the static table used here does. The row
// type needs members named record and field.
template <class T, std::size_t N>
std::map<Key, const T*> byKey(const T (&rows)[N]) {
    std::map<Key, const T*> m;
    // If two rows had the same record and field, the later one would replace the earlier one
    // without notice.
    for (const T& r : rows) m[{r.record, r.field}] = &r;
    return m;
}

// Where the C declaration itself departs from the ABI: its note-expression text
// record leaves out the leading typeId, so that record comes out 8 bytes short
// (the Event union stays 48 bytes either way: the note-on record sets its size). Pinned here so a fixed package shows up.
struct KnownDifference {
    // Matched by content together with the field name; both must agree for the row to apply.
    const char* record;
    // Empty for the size of the whole record, as in the rows that OREC makes.
    const char* field;
    // Both sides are stored, not just the gap between them, so a change in either declaration
    // fails the layout test.
    std::size_t theirOffset, theirSize, ourOffset, ourSize;
};
// In our record noteId starts at 4 and textLen at 8 and ends at 12; the 8-byte text pointer then
// needs alignment and moves to 16, giving 24 bytes. In theirs the same three fields start at 0, 4
// and 8 and end at 16. Within Event the member begins at 24 on both sides and only its size
// differs, so the row for Event as a whole is not listed and must match normally.
const KnownDifference kKnownDifferences[] = {
    {"NoteExpressionTextEvent", "", 0, 16, 0, 24},
    {"NoteExpressionTextEvent", "noteId", 0, 4, 4, 4},
    {"NoteExpressionTextEvent", "textLen", 4, 4, 8, 4},
    {"NoteExpressionTextEvent", "text", 8, 8, 16, 8},
    {"Event", "noteExpressionText", 24, 16, 24, 24},
};

// Returns the pinned row for a fact, or null when the two declarations are expected to agree. The
// result points into the static table, so the caller does not own it.
const KnownDifference* knownDifference(const FieldFact& f) {
    // The names are compared as strings because equal literals from different source files need
    // not share an address.
    for (const auto& d : kKnownDifferences)
        if (std::string(d.record) == f.record && std::string(d.field) == f.field) return &d;
    return nullptr;
}

TEST(AbiCrossCheck, EveryInterfaceIdTheOtherDeclarationHasMatchesByteForByte) {
    // A loop over an empty table would pass without checking anything, so a minimum count is
    // required first.
    ASSERT_GT(abifacts::kTravestyIdCount, 20u);
    for (std::size_t i = 0; i < abifacts::kTravestyIdCount; ++i) {
        const IdFact& theirs = abifacts::kTravestyIds[i];
        const OurId* ours = nullptr;
        // The search does not stop at a hit, so with duplicate names the last one would be used.
        for (const auto& o : kOurIds)
            if (std::string(o.name) == theirs.name) ours = &o;
        // Must be an ASSERT, because the next line follows the pointer. The name is printed to
        // show which interface has no entry.
        ASSERT_NE(ours, nullptr) << theirs.name;
        // An EXPECT lets the loop go on, so one run reports every id that differs.
        EXPECT_EQ(std::memcmp(ours->bytes, theirs.bytes, 16), 0) << theirs.name;
    }
}

TEST(AbiCrossCheck, IdsAreTheFourWordsBigEndian) {
    // FUnknown's id is the one every host knows by heart.
    const unsigned char expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    // This compares with bytes written out by hand, so it still catches an error that both
    // declarations share.
    EXPECT_EQ(std::memcmp(FUnknown::iid, expected, 16), 0);
    // Each 32-bit word is stored with its high byte first, so 0xE831FF31 becomes E8 31 FF 31 at
    // indexes 0 to 3, and the last word ends with 02 at index 15.
    const TUID component = INLINE_UID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // The cast matters where the element type is signed: the byte E8 would read as -24 and would
    // not equal 0xE8u.
    EXPECT_EQ(static_cast<unsigned char>(component[0]), 0xE8u);
    // Together with index 0 this fixes the order inside a word; with the low byte first the two
    // values would be swapped.
    EXPECT_EQ(static_cast<unsigned char>(component[3]), 0x31u);
    // The low byte of the fourth word, which shows that the words themselves are also laid out in
    // the order they are given.
    EXPECT_EQ(static_cast<unsigned char>(component[15]), 0x02u);
    EXPECT_TRUE(iidEqual(component, IComponent::iid));
    // A null id must compare as different rather than be read.
    EXPECT_FALSE(iidEqual(component, nullptr));
}

TEST(AbiCrossCheck, EveryMethodSitsInTheSameSlot) {
    // Equal counts let one index walk both arrays. If they differed, the loop could run past the
    // end of ours or leave some of our rows unchecked.
    ASSERT_EQ(sizeof(kOurMethods) / sizeof(kOurMethods[0]), abifacts::kTravestyMethodCount);
    for (std::size_t i = 0; i < abifacts::kTravestyMethodCount; ++i) {
        const MethodFact& theirs = abifacts::kTravestyMethods[i];
        const MethodFact& ours = kOurMethods[i];
        // The names are checked before the slot, because the tables are matched by position. After
        // one missing or swapped row the comparison would be between unrelated methods, so the
        // test stops at the first mismatch instead of reporting a series of misleading slots.
        ASSERT_STREQ(ours.interface, theirs.interface);
        ASSERT_STREQ(ours.method, theirs.method);
        // Slots count from the interface's own first method on both sides, so a wrong slot points
        // at the order of methods within that interface and not at its parents.
        EXPECT_EQ(ours.slot, theirs.slot) << theirs.interface << "::" << theirs.method;
    }
}

TEST(AbiCrossCheck, EveryRecordHasTheSameSizeAndFieldLayout) {
    // Matching by name lets the two field tables list their records in different orders, unlike
    // the method and constant tables.
    auto ours = byKey(kOurFields);
    // Guards against a short or empty table, with which the loop would prove little or nothing.
    ASSERT_GT(abifacts::kTravestyFieldCount, 150u);
    // Counts how many pinned rows were actually met, for the check after the loop.
    std::size_t differencesSeen = 0;
    for (std::size_t i = 0; i < abifacts::kTravestyFieldCount; ++i) {
        const FieldFact& theirs = abifacts::kTravestyFields[i];
        auto it = ours.find({theirs.record, theirs.field});
        // Stops before the iterator is followed: find returns end() when our table has no such
        // row.
        ASSERT_NE(it, ours.end()) << theirs.record << "." << theirs.field;
        const FieldFact& mine = *it->second;
        // A pinned row must match its recorded numbers on both sides. If the other package gained
        // the leading typeId, its text offset would become 16 instead of 8 and this branch would
        // fail, which is the signal to remove the pin.
        if (const KnownDifference* d = knownDifference(theirs)) {
            ++differencesSeen;
            EXPECT_EQ(theirs.offset, d->theirOffset) << theirs.record << "." << theirs.field;
            EXPECT_EQ(theirs.size, d->theirSize) << theirs.record << "." << theirs.field;
            EXPECT_EQ(mine.offset, d->ourOffset) << theirs.record << "." << theirs.field;
            EXPECT_EQ(mine.size, d->ourSize) << theirs.record << "." << theirs.field;
            // Skips the equality checks below, which a pinned row is bound to fail in its offset,
            // its size or both.
            continue;
        }
        // For a row that describes a whole record both offsets are 0, so the size check does the
        // work there.
        EXPECT_EQ(mine.offset, theirs.offset) << theirs.record << "." << theirs.field;
        EXPECT_EQ(mine.size, theirs.size) << theirs.record << "." << theirs.field;
    }
    // All five pinned rows must turn up. Otherwise a pin for a record or field that had been
    // renamed or dropped from the other table would stay here unused and unnoticed.
    EXPECT_EQ(differencesSeen, sizeof(kKnownDifferences) / sizeof(kKnownDifferences[0]));
    // The field the other declaration lacks.
    EXPECT_EQ(offsetof(NoteExpressionTextEvent, typeId), 0u);
}

// Matched with the other table by position, so the order and the number of rows must be the same.
// The name strings carry the enclosing type where there is one and must be spelled as they are
// there. Casting to long long brings enumerators and integer constants of different types to one
// type for the comparison.
const abifacts::ConstantFact kOurConstants[] = {
    {"kResultOk", static_cast<long long>(kResultOk)},
    {"kResultTrue", static_cast<long long>(kResultTrue)},
    {"kResultFalse", static_cast<long long>(kResultFalse)},
    {"kNoInterface", static_cast<long long>(kNoInterface)},
    {"kInvalidArgument", static_cast<long long>(kInvalidArgument)},
    {"kNotImplemented", static_cast<long long>(kNotImplemented)},
    {"kInternalError", static_cast<long long>(kInternalError)},
    {"kNotInitialized", static_cast<long long>(kNotInitialized)},
    {"kOutOfMemory", static_cast<long long>(kOutOfMemory)},
    {"kSpeakerL", static_cast<long long>(kSpeakerL)},
    {"kSpeakerR", static_cast<long long>(kSpeakerR)},
    {"kSpeakerM", static_cast<long long>(kSpeakerM)},
    {"kRealtime", static_cast<long long>(kRealtime)},
    {"kPrefetch", static_cast<long long>(kPrefetch)},
    {"kOffline", static_cast<long long>(kOffline)},
    {"kSample32", static_cast<long long>(kSample32)},
    {"kSample64", static_cast<long long>(kSample64)},
    {"ProcessContext::kPlaying", static_cast<long long>(ProcessContext::kPlaying)},
    {"ProcessContext::kCycleActive", static_cast<long long>(ProcessContext::kCycleActive)},
    {"ProcessContext::kRecording", static_cast<long long>(ProcessContext::kRecording)},
    {"ProcessContext::kSystemTimeValid", static_cast<long long>(ProcessContext::kSystemTimeValid)},
    {"ProcessContext::kProjectTimeMusicValid", static_cast<long long>(ProcessContext::kProjectTimeMusicValid)},
    {"ProcessContext::kTempoValid", static_cast<long long>(ProcessContext::kTempoValid)},
    {"ProcessContext::kBarPositionValid", static_cast<long long>(ProcessContext::kBarPositionValid)},
    {"ProcessContext::kCycleValid", static_cast<long long>(ProcessContext::kCycleValid)},
    {"ProcessContext::kTimeSigValid", static_cast<long long>(ProcessContext::kTimeSigValid)},
    {"ProcessContext::kSmpteValid", static_cast<long long>(ProcessContext::kSmpteValid)},
    {"ProcessContext::kClockValid", static_cast<long long>(ProcessContext::kClockValid)},
    {"ProcessContext::kContTimeValid", static_cast<long long>(ProcessContext::kContTimeValid)},
    {"ProcessContext::kChordValid", static_cast<long long>(ProcessContext::kChordValid)},
    {"IProcessContextRequirements::kNeedSystemTime", static_cast<long long>(IProcessContextRequirements::kNeedSystemTime)},
    {"IProcessContextRequirements::kNeedContinousTimeSamples", static_cast<long long>(IProcessContextRequirements::kNeedContinousTimeSamples)},
    {"IProcessContextRequirements::kNeedProjectTimeMusic", static_cast<long long>(IProcessContextRequirements::kNeedProjectTimeMusic)},
    {"IProcessContextRequirements::kNeedBarPositionMusic", static_cast<long long>(IProcessContextRequirements::kNeedBarPositionMusic)},
    {"IProcessContextRequirements::kNeedCycleMusic", static_cast<long long>(IProcessContextRequirements::kNeedCycleMusic)},
    {"IProcessContextRequirements::kNeedSamplesToNextClock", static_cast<long long>(IProcessContextRequirements::kNeedSamplesToNextClock)},
    {"IProcessContextRequirements::kNeedTempo", static_cast<long long>(IProcessContextRequirements::kNeedTempo)},
    {"IProcessContextRequirements::kNeedTimeSignature", static_cast<long long>(IProcessContextRequirements::kNeedTimeSignature)},
    {"IProcessContextRequirements::kNeedChord", static_cast<long long>(IProcessContextRequirements::kNeedChord)},
    {"IProcessContextRequirements::kNeedFrameRate", static_cast<long long>(IProcessContextRequirements::kNeedFrameRate)},
    {"IProcessContextRequirements::kNeedTransportState", static_cast<long long>(IProcessContextRequirements::kNeedTransportState)},
    {"IBStream::kIBSeekSet", static_cast<long long>(IBStream::kIBSeekSet)},
    {"IBStream::kIBSeekCur", static_cast<long long>(IBStream::kIBSeekCur)},
    {"IBStream::kIBSeekEnd", static_cast<long long>(IBStream::kIBSeekEnd)},
    {"kAudio", static_cast<long long>(kAudio)},
    {"kEvent", static_cast<long long>(kEvent)},
    {"kInput", static_cast<long long>(kInput)},
    {"kOutput", static_cast<long long>(kOutput)},
    {"kMain", static_cast<long long>(kMain)},
    {"kAux", static_cast<long long>(kAux)},
    {"BusInfo::kDefaultActive", static_cast<long long>(BusInfo::kDefaultActive)},
    {"BusInfo::kIsControlVoltage", static_cast<long long>(BusInfo::kIsControlVoltage)},
    {"kSimple", static_cast<long long>(kSimple)},
    {"kAdvanced", static_cast<long long>(kAdvanced)},
    {"kOfflineProcessing", static_cast<long long>(kOfflineProcessing)},
    {"kReloadComponent", static_cast<long long>(kReloadComponent)},
    {"kIoChanged", static_cast<long long>(kIoChanged)},
    {"kParamValuesChanged", static_cast<long long>(kParamValuesChanged)},
    {"kLatencyChanged", static_cast<long long>(kLatencyChanged)},
    {"kParamTitlesChanged", static_cast<long long>(kParamTitlesChanged)},
    {"kMidiCCAssignmentChanged", static_cast<long long>(kMidiCCAssignmentChanged)},
    {"kNoteExpressionChanged", static_cast<long long>(kNoteExpressionChanged)},
    {"kIoTitlesChanged", static_cast<long long>(kIoTitlesChanged)},
    {"kPrefetchableSupportChanged", static_cast<long long>(kPrefetchableSupportChanged)},
    {"kRoutingInfoChanged", static_cast<long long>(kRoutingInfoChanged)},
    {"ParameterInfo::kCanAutomate", static_cast<long long>(ParameterInfo::kCanAutomate)},
    {"ParameterInfo::kIsReadOnly", static_cast<long long>(ParameterInfo::kIsReadOnly)},
    {"ParameterInfo::kIsWrapAround", static_cast<long long>(ParameterInfo::kIsWrapAround)},
    {"ParameterInfo::kIsList", static_cast<long long>(ParameterInfo::kIsList)},
    {"ParameterInfo::kIsHidden", static_cast<long long>(ParameterInfo::kIsHidden)},
    {"ParameterInfo::kIsProgramChange", static_cast<long long>(ParameterInfo::kIsProgramChange)},
    {"ParameterInfo::kIsBypass", static_cast<long long>(ParameterInfo::kIsBypass)},
    {"Event::kIsLive", static_cast<long long>(Event::kIsLive)},
    {"Event::kNoteOnEvent", static_cast<long long>(Event::kNoteOnEvent)},
    {"Event::kNoteOffEvent", static_cast<long long>(Event::kNoteOffEvent)},
    {"Event::kDataEvent", static_cast<long long>(Event::kDataEvent)},
    {"Event::kPolyPressureEvent", static_cast<long long>(Event::kPolyPressureEvent)},
    {"Event::kNoteExpressionValueEvent", static_cast<long long>(Event::kNoteExpressionValueEvent)},
    {"Event::kNoteExpressionTextEvent", static_cast<long long>(Event::kNoteExpressionTextEvent)},
    {"Event::kChordEvent", static_cast<long long>(Event::kChordEvent)},
    {"Event::kScaleEvent", static_cast<long long>(Event::kScaleEvent)},
    {"Event::kLegacyMIDICCOutEvent", static_cast<long long>(Event::kLegacyMIDICCOutEvent)},
    {"kDistributable", static_cast<long long>(kDistributable)},
    {"kSimpleModeSupported", static_cast<long long>(kSimpleModeSupported)},
};

TEST(AbiCrossCheck, EveryConstantBothDeclareHasTheSameValue) {
    // As with the methods, equal lengths are needed before one index can be used for both tables.
    ASSERT_EQ(sizeof(kOurConstants) / sizeof(kOurConstants[0]), abifacts::kTravestyConstantCount);
    for (std::size_t i = 0; i < abifacts::kTravestyConstantCount; ++i) {
        // Stops at the first name that is out of step, since the values after it would belong to
        // different constants.
        ASSERT_STREQ(kOurConstants[i].name, abifacts::kTravestyConstants[i].name);
        EXPECT_EQ(kOurConstants[i].value, abifacts::kTravestyConstants[i].value) << kOurConstants[i].name;
    }
    // These constants are strings, so they cannot go into the integer table. The order must follow
    // the other table: the loop below compares the text by position and uses the name only in the
    // failure message.
    const abifacts::TextFact ours[] = {
        {"kPlatformTypeHWND", kPlatformTypeHWND},
        {"kPlatformTypeNSView", kPlatformTypeNSView},
        {"kPlatformTypeX11EmbedWindowID", kPlatformTypeX11EmbedWindowID},
    };
    ASSERT_EQ(sizeof(ours) / sizeof(ours[0]), abifacts::kTravestyTextCount);
    // EXPECT_STREQ compares the characters; comparing the pointers would fail even for equal text.
    for (std::size_t i = 0; i < abifacts::kTravestyTextCount; ++i)
        EXPECT_STREQ(ours[i].text, abifacts::kTravestyTexts[i].text) << ours[i].name;
}

TEST(AbiCrossCheck, ResultCodesHaveTheirNonComValues) {
    // The values are checked against literals here and not against the other table, so a change
    // made in both declarations alike would still be caught.
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kResultOk, 0);
    // The same value as kResultOk, so code that tests for either one accepts both.
    EXPECT_EQ(kResultTrue, 0);
    // Not zero, but not negative either, so a test for values below zero would not notice it.
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kInternalError, 4);
    EXPECT_EQ(kNotInitialized, 5);
    EXPECT_EQ(kOutOfMemory, 6);
}

}  // namespace
