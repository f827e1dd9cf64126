#pragma once
// EditController: the controller half with its parameters and the host's
// component handler; EditControllerEx1 adds units and program lists (IUnitInfo).
// Unit and ProgramList are the records those two lists hold.

#include <map>
#include <string>
#include <vector>

#include "vst3/abi/iplugview.h"
#include "vst3/abi/ivsteditcontroller.h"
#include "vst3/abi/ivstunits.h"
#include "vst3/sdk/componentbase.h"
#include "vst3/sdk/parameters.h"

namespace Steinberg {
namespace Vst {

class EditController : public ComponentBase, public IEditController, public IEditController2 {
public:
    EditController();
    ~EditController() override;

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown* context) override;
    // Drops the parameters and the component handler, then ComponentBase::terminate.
    tresult PLUGIN_API terminate() override;

    // IEditController. State is the derived class's business: kNotImplemented here.
    tresult PLUGIN_API setComponentState(IBStream* state) override;
    tresult PLUGIN_API setState(IBStream* state) override;
    tresult PLUGIN_API getState(IBStream* state) override;
    int32 PLUGIN_API getParameterCount() override;
    tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) override;
    // Unknown ids pass the value through unchanged.
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) override;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID tag, ParamValue plainValue) override;
    // 0 for an unknown id.
    ParamValue PLUGIN_API getParamNormalized(ParamID tag) override;
    // kResultFalse for an unknown id; the value is limited to 0..1.
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) override;
    // handler: borrowed; the controller keeps a reference (null drops it).
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override;
    // No view here: null.
    IPlugView* PLUGIN_API createView(FIDString name) override;

    // IEditController2
    tresult PLUGIN_API setKnobMode(KnobMode mode) override;
    tresult PLUGIN_API openHelp(TBool onlyCheck) override;
    tresult PLUGIN_API openAboutBox(TBool onlyCheck) override;

    // Edits forwarded to the host's component handler; kResultFalse without one.
    tresult beginEdit(ParamID tag);
    tresult performEdit(ParamID tag, ParamValue valueNormalized);
    tresult endEdit(ParamID tag);
    tresult restartComponent(int32 flags);

    // Borrowed; null for an unknown id.
    virtual Parameter* getParameterObject(ParamID tag);
    // Borrowed; null until the host sets one.
    IComponentHandler* getComponentHandler() const { return componentHandler; }
    static KnobMode getHostKnobMode() { return hostKnobMode; }

    OBJ_METHODS(EditController, ComponentBase)
    REFCOUNT_METHODS(ComponentBase)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

protected:
    ParameterContainer parameters;
    IPtr<IComponentHandler> componentHandler;
    static KnobMode hostKnobMode;
};

class Unit : public FObject {
public:
    // name: borrowed and copied (cut to 127 units; null is empty).
    Unit(const String128 name, UnitID unitId, UnitID parentUnitId = kRootUnitId,
         ProgramListID programListId = kNoProgramListId);
    explicit Unit(const UnitInfo& unit);

    virtual const UnitInfo& getInfo() const { return info; }
    UnitID getID() const { return info.id; }
    void setID(UnitID newID) { info.id = newID; }
    const TChar* getName() const { return info.name; }
    virtual void setName(const String128 newName);
    ProgramListID getProgramListID() const { return info.programListId; }
    void setProgramListID(ProgramListID newID) { info.programListId = newID; }

    OBJ_METHODS(Unit, FObject)

protected:
    UnitInfo info;
};

class ProgramList : public FObject {
public:
    // name: borrowed and copied.
    ProgramList(const String128 name, ProgramListID listId, UnitID unitId);
    ~ProgramList() override;

    const ProgramListInfo& getInfo() const { return info; }
    ProgramListID getID() const { return info.id; }
    const TChar* getName() const { return info.name; }
    int32 getCount() const { return info.programCount; }

    // Adds a program and returns its index.
    virtual int32 addProgram(const String128 name);
    virtual bool setProgramName(int32 programIndex, const String128 name);
    virtual tresult getProgramName(int32 programIndex, String128 name);
    // Program attributes: texts keyed by attribute id.
    virtual bool setProgramInfo(int32 programIndex, CString attributeId, const String128 value);
    virtual tresult getProgramInfo(int32 programIndex, CString attributeId, String128 value);
    virtual tresult hasPitchNames(int32 programIndex);
    virtual tresult getPitchName(int32 programIndex, int16 midiPitch, String128 name);

    // The program-change parameter: a list parameter with the list's id and name,
    // the flags kCanAutomate, kIsList and kIsProgramChange, and one entry per
    // program added so far. Made on the first call; each call returns a NEW
    // REFERENCE (hand it to ParameterContainer::addParameter, which takes it over).
    virtual Parameter* getParameter();

    OBJ_METHODS(ProgramList, FObject)

protected:
    ProgramListInfo info;
    UnitID unitId;
    std::vector<std::u16string> programNames;
    std::vector<std::map<std::string, std::u16string>> programInfos;
    IPtr<Parameter> parameter;
};

class EditControllerEx1 : public EditController, public IUnitInfo {
public:
    EditControllerEx1();
    ~EditControllerEx1() override;

    // Drops units and program lists, then EditController::terminate.
    tresult PLUGIN_API terminate() override;

    // TAKES OVER the caller's reference to unit. False (and released) for null.
    bool addUnit(Unit* unit);
    // TAKES OVER the caller's reference to list. False (and released) for null or
    // a list id already present.
    bool addProgramList(ProgramList* list);
    // Borrowed; null when no list has that id.
    ProgramList* getProgramList(ProgramListID listId) const;
    // Renames a program; kResultFalse for an unknown list or index.
    tresult setProgramName(ProgramListID listId, int32 index, const String128 name);

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override;
    tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 PLUGIN_API getProgramListCount() override;
    tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult PLUGIN_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                      String128 attributeValue) override;
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
    tresult PLUGIN_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                           String128 name) override;
    UnitID PLUGIN_API getSelectedUnit() override { return selectedUnit; }
    tresult PLUGIN_API selectUnit(UnitID unitId) override;
    tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                    UnitID& unitId) override;
    tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override;

    OBJ_METHODS(EditControllerEx1, EditController)
    REFCOUNT_METHODS(EditController)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

protected:
    std::vector<IPtr<Unit>> units;
    std::vector<IPtr<ProgramList>> programLists;
    std::map<ProgramListID, size_t> programIndexMap;
    UnitID selectedUnit = kRootUnitId;
};

}  // namespace Vst
}  // namespace Steinberg
