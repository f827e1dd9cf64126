/*
 * Implements the controller half: parameters the host reads and sets by tag, the edit calls that
 * report changes back to it, and, in EditControllerEx1, units and program lists. Host calls look
 * up a parameter, unit or list and forward to it, while edit calls go to the component handler the
 * host supplied. A program list can also appear as a list parameter, which it builds on first
 * request and then keeps in step with its names. terminate clears these collections before the
 * base class lets go of the host.
 */
#include "vst3/sdk/editcontroller.h"

#include "vst3/sdk/ustring.h"

namespace Steinberg {
namespace Vst {

namespace {
constexpr int32 kString128Size = 128;
}

// Static, so the knob mode is shared by the controllers in this module: setting it through one
// instance changes it for the others.
KnobMode EditController::hostKnobMode = kCircularMode;

EditController::EditController() = default;
EditController::~EditController() = default;

tresult PLUGIN_API EditController::initialize(FUnknown* context) { return ComponentBase::initialize(context); }

tresult PLUGIN_API EditController::terminate() {
    // Parameters and handler go before the base class drops the peer and the context. Edit calls
    // made after this return kResultFalse, and parameters have to be added again before reuse.
    parameters.removeAll();
    componentHandler = nullptr;
    return ComponentBase::terminate();
}

tresult PLUGIN_API EditController::setComponentState(IBStream* state) {
    (void)state;
    return kNotImplemented;
}

tresult PLUGIN_API EditController::setState(IBStream* state) {
    (void)state;
    return kNotImplemented;
}

tresult PLUGIN_API EditController::getState(IBStream* state) {
    (void)state;
    return kNotImplemented;
}

int32 PLUGIN_API EditController::getParameterCount() { return parameters.getParameterCount(); }

tresult PLUGIN_API EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    Parameter* parameter = parameters.getParameterByIndex(paramIndex);
    if (!parameter) return kResultFalse;
    // The host receives a copy, so later changes to the parameter's info do not reach it through
    // this struct.
    info = parameter->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditController::getParamStringByValue(ParamID tag, ParamValue valueNormalized,
                                                         String128 string) {
    if (!string) return kInvalidArgument;
    Parameter* parameter = getParameterObject(tag);
    if (!parameter) return kResultFalse;
    // Display texts are built by derived parameters; nothing they throw may cross the ABI.
    try {
        parameter->toString(valueNormalized, string);
    } catch (...) {
        // A conversion that threw may have left partial text behind, so the host is given an empty
        // string.
        string[0] = 0;
        return kInternalError;
    }
    return kResultTrue;
}

tresult PLUGIN_API EditController::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) {
    if (!string) return kInvalidArgument;
    Parameter* parameter = getParameterObject(tag);
    if (!parameter) return kResultFalse;
    // Parsing may be overridden in derived parameters too, so exceptions are turned into a result
    // code here as well.
    try {
        return parameter->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

// An unknown tag gives the value back unconverted, since this signature has no way to report an
// error. plainParamToNormalized does the same.
ParamValue PLUGIN_API EditController::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) {
    Parameter* parameter = getParameterObject(tag);
    return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue PLUGIN_API EditController::plainParamToNormalized(ParamID tag, ParamValue plainValue) {
    Parameter* parameter = getParameterObject(tag);
    return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue PLUGIN_API EditController::getParamNormalized(ParamID tag) {
    Parameter* parameter = getParameterObject(tag);
    // For an unknown tag 0.0 is returned, which looks the same as a parameter that stands at zero.
    return parameter ? parameter->getNormalized() : 0.0;
}

// Updates the controller's own value and does not call the component handler. A change made by the
// user is reported separately through beginEdit, performEdit and endEdit.
tresult PLUGIN_API EditController::setParamNormalized(ParamID tag, ParamValue value) {
    Parameter* parameter = getParameterObject(tag);
    if (!parameter) return kResultFalse;
    parameter->setNormalized(value);
    return kResultTrue;
}

// Replaces the previous handler. With null, the four calls that forward to it answer kResultFalse.
tresult PLUGIN_API EditController::setComponentHandler(IComponentHandler* handler) {
    componentHandler = handler;
    return kResultTrue;
}

// Null tells the host that there is no editor view; a derived class with one overrides this.
IPlugView* PLUGIN_API EditController::createView(FIDString name) {
    (void)name;
    return nullptr;
}

tresult PLUGIN_API EditController::setKnobMode(KnobMode mode) {
    // Both ends are included, so kCircularMode and kLinearMode are accepted, and a refused mode
    // leaves the old one in force.
    if (mode < kCircularMode || mode > kLinearMode) return kInvalidArgument;
    hostKnobMode = mode;
    return kResultTrue;
}

tresult PLUGIN_API EditController::openHelp(TBool onlyCheck) {
    (void)onlyCheck;
    return kResultFalse;
}

tresult PLUGIN_API EditController::openAboutBox(TBool onlyCheck) {
    (void)onlyCheck;
    return kResultFalse;
}

// Opens a gesture for one parameter: the host expects beginEdit, then performEdit for the values,
// then endEdit with the same tag, so that it can record them as one change.
tresult EditController::beginEdit(ParamID tag) {
    return componentHandler ? componentHandler->beginEdit(tag) : kResultFalse;
}

// Tells the host about the value but does not store it in the parameter; a caller that wants both
// also calls setParamNormalized.
tresult EditController::performEdit(ParamID tag, ParamValue valueNormalized) {
    return componentHandler ? componentHandler->performEdit(tag, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID tag) { return componentHandler ? componentHandler->endEdit(tag) : kResultFalse; }

tresult EditController::restartComponent(int32 flags) {
    return componentHandler ? componentHandler->restartComponent(flags) : kResultFalse;
}

// The tag-based conversions and accessors above find their parameter here, while getParameterInfo
// goes by index. The result is borrowed and null for an unknown tag.
Parameter* EditController::getParameterObject(ParamID tag) { return parameters.getParameter(tag); }

tresult PLUGIN_API EditController::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (queryOwnInterface<IEditController, IEditController2>(this, iid, obj)) return kResultOk;
    return ComponentBase::queryInterface(iid, obj);
}

// --- Unit -------------------------------------------------------------------

Unit::Unit(const String128 name, UnitID unitId, UnitID parentUnitId, ProgramListID programListId) : info{} {
    info.id = unitId;
    info.parentUnitId = parentUnitId;
    info.programListId = programListId;
    strncpy16(info.name, name, kString128Size);
}

// The struct is copied whole, name included, so the last unit is forced to zero in case the
// caller's name was not terminated.
Unit::Unit(const UnitInfo& unit) : info(unit) { info.name[kString128Size - 1] = 0; }

void Unit::setName(const String128 newName) { strncpy16(info.name, newName, kString128Size); }

// --- ProgramList ------------------------------------------------------------

ProgramList::ProgramList(const String128 name, ProgramListID listId, UnitID unit) : info{}, unitId(unit) {
    // programCount starts at 0 through info{}, which makes the first addProgram return index 0.
    info.id = listId;
    strncpy16(info.name, name, kString128Size);
}

ProgramList::~ProgramList() = default;

// Names, attributes and programCount grow together, so one index is valid for them all. The old
// count is returned as the new index: a third program gets 2 and the count becomes 3.
int32 ProgramList::addProgram(const String128 name) {
    TChar copy[kString128Size];
    strncpy16(copy, name, kString128Size);
    programNames.emplace_back(copy);
    programInfos.emplace_back();
    // The parameter exists only once getParameter has been called. Before that nothing is appended
    // here, and getParameter picks up the stored names when it builds the list.
    if (auto* list = FCast<StringListParameter>(parameter.get())) list->appendString(copy);
    return info.programCount++;
}

bool ProgramList::setProgramName(int32 programIndex, const String128 name) {
    // Testing against programCount also protects the vector access below, because addProgram grows
    // the two together.
    if (programIndex < 0 || programIndex >= info.programCount) return false;
    TChar copy[kString128Size];
    strncpy16(copy, name, kString128Size);
    programNames[static_cast<size_t>(programIndex)] = copy;
    // Without this the parameter would go on showing the old name after a rename.
    if (auto* list = FCast<StringListParameter>(parameter.get())) list->replaceString(programIndex, copy);
    return true;
}

tresult ProgramList::getProgramName(int32 programIndex, String128 name) {
    if (!name) return kInvalidArgument;
    if (programIndex < 0 || programIndex >= info.programCount) return kResultFalse;
    strncpy16(name, programNames[static_cast<size_t>(programIndex)].c_str(), kString128Size);
    return kResultTrue;
}

bool ProgramList::setProgramInfo(int32 programIndex, CString attributeId, const String128 value) {
    if (!attributeId || programIndex < 0 || programIndex >= info.programCount) return false;
    TChar copy[kString128Size];
    strncpy16(copy, value, kString128Size);
    // Adds the attribute, or replaces its value if the program already has it.
    programInfos[static_cast<size_t>(programIndex)][attributeId] = copy;
    return true;
}

tresult ProgramList::getProgramInfo(int32 programIndex, CString attributeId, String128 value) {
    if (!attributeId || !value) return kInvalidArgument;
    if (programIndex < 0 || programIndex >= info.programCount) return kResultFalse;
    const auto& attributes = programInfos[static_cast<size_t>(programIndex)];
    // find is used so that asking for an absent attribute does not create an empty one; the
    // absence is reported as kResultFalse and value stays as it was.
    auto it = attributes.find(attributeId);
    if (it == attributes.end()) return kResultFalse;
    strncpy16(value, it->second.c_str(), kString128Size);
    return kResultTrue;
}

// Pitch names are not supported by the base class; a derived list overrides this together with
// getPitchName.
tresult ProgramList::hasPitchNames(int32 programIndex) {
    (void)programIndex;
    return kResultFalse;
}

tresult ProgramList::getPitchName(int32 programIndex, int16 midiPitch, String128 name) {
    (void)programIndex;
    (void)midiPitch;
    (void)name;
    return kResultFalse;
}

// Builds the program-change parameter on first use and returns the same object afterwards. The
// caller receives its own reference and has to release it or hand it to an owner.
Parameter* ProgramList::getParameter() {
    if (!parameter) {
        // The list id doubles as the parameter tag, so it must not collide with the tag of another
        // parameter in the same controller.
        auto* list = new StringListParameter(
            info.name, static_cast<ParamID>(info.id), nullptr,
            ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange, unitId);
        // Replays the programs added so far, in index order; later ones are appended by
        // addProgram.
        for (const auto& name : programNames) list->appendString(name.c_str());
        parameter = owned<Parameter>(list);
    }
    // One reference stays with this list and this one is for the caller, so either may let go
    // first.
    parameter->addRef();
    return parameter.get();
}

// --- EditControllerEx1 --------------------------------------------------------

EditControllerEx1::EditControllerEx1() = default;
EditControllerEx1::~EditControllerEx1() = default;

tresult PLUGIN_API EditControllerEx1::terminate() {
    units.clear();
    programLists.clear();
    // The map holds positions in programLists, so it has to be cleared along with the vector or it
    // would point past its end.
    programIndexMap.clear();
    return EditController::terminate();
}

// Takes over the caller's reference. Units are reported to the host in the order they were added.
bool EditControllerEx1::addUnit(Unit* unit) {
    if (!unit) return false;
    units.push_back(owned(unit));
    return true;
}

bool EditControllerEx1::addProgramList(ProgramList* list) {
    if (!list) return false;
    // Ownership is taken before the duplicate check, so a refused list is released on return.
    // After false for a duplicate id the caller must not use the pointer unless it holds another
    // reference.
    IPtr<ProgramList> held = owned(list);
    if (programIndexMap.count(list->getID())) return false;
    // The size before push_back is the position the list is about to get: 0 for the first, 1 for
    // the second.
    programIndexMap[list->getID()] = programLists.size();
    programLists.push_back(std::move(held));
    return true;
}

// Ids need not be consecutive: lists with ids 7 and 3, added in that order, map to positions 0 and
// 1. The result is borrowed.
ProgramList* EditControllerEx1::getProgramList(ProgramListID listId) const {
    auto it = programIndexMap.find(listId);
    return it == programIndexMap.end() ? nullptr : programLists[it->second].get();
}

tresult EditControllerEx1::setProgramName(ProgramListID listId, int32 index, const String128 name) {
    ProgramList* list = getProgramList(listId);
    // An unknown list and a program index out of range give the same kResultFalse. The host is not
    // notified from here.
    return list && list->setProgramName(index, name) ? kResultTrue : kResultFalse;
}

int32 PLUGIN_API EditControllerEx1::getUnitCount() { return static_cast<int32>(units.size()); }

tresult PLUGIN_API EditControllerEx1::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex < 0 || static_cast<size_t>(unitIndex) >= units.size()) return kResultFalse;
    info = units[static_cast<size_t>(unitIndex)]->getInfo();
    return kResultTrue;
}

int32 PLUGIN_API EditControllerEx1::getProgramListCount() { return static_cast<int32>(programLists.size()); }

// Takes a position in the order of adding, unlike the calls below, which take the list's id.
tresult PLUGIN_API EditControllerEx1::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex < 0 || static_cast<size_t>(listIndex) >= programLists.size()) return kResultFalse;
    info = programLists[static_cast<size_t>(listIndex)]->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditControllerEx1::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    // Checked before the lookup, so a null buffer is kInvalidArgument even when the list id is
    // unknown.
    if (!name) return kInvalidArgument;
    ProgramList* list = getProgramList(listId);
    return list ? list->getProgramName(programIndex, name) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                                     String128 attributeValue) {
    if (!attributeId || !attributeValue) return kInvalidArgument;
    ProgramList* list = getProgramList(listId);
    return list ? list->getProgramInfo(programIndex, attributeId, attributeValue) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::hasProgramPitchNames(ProgramListID listId, int32 programIndex) {
    ProgramList* list = getProgramList(listId);
    return list ? list->hasPitchNames(programIndex) : kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                          String128 name) {
    if (!name) return kInvalidArgument;
    ProgramList* list = getProgramList(listId);
    return list ? list->getPitchName(programIndex, midiPitch, name) : kResultFalse;
}

// Stores the id as given, without looking it up among the units.
tresult PLUGIN_API EditControllerEx1::selectUnit(UnitID unitId) {
    selectedUnit = unitId;
    return kResultTrue;
}

tresult PLUGIN_API EditControllerEx1::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                                   UnitID& unitId) {
    (void)type;
    (void)dir;
    (void)busIndex;
    (void)channel;
    (void)unitId;
    // No bus is tied to a unit by default; unitId is left untouched, so the caller must go by the
    // result.
    return kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) {
    (void)listOrUnitId;
    (void)programIndex;
    (void)data;
    // Program data is not accepted by default, and the stream is not read.
    return kResultFalse;
}

tresult PLUGIN_API EditControllerEx1::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    // Adds IUnitInfo to what a plain controller answers; other ids pass through EditController and
    // ComponentBase to FObject.
    if (queryOwnInterface<IUnitInfo>(this, iid, obj)) return kResultOk;
    return EditController::queryInterface(iid, obj);
}

}  // namespace Vst
}  // namespace Steinberg
