#pragma once
// Parameter: one host-visible parameter (its ParameterInfo and its normalized
// value, always within 0..1); StringListParameter: a list parameter whose steps
// are named; ParameterContainer: the controller's parameters in host order.
//
// Ownership follows vst3/sdk/fobject.h: the container holds one reference to each
// parameter; pointers it returns are borrowed.

#include <map>
#include <string>
#include <vector>

#include "vst3/abi/ivsteditcontroller.h"
#include "vst3/abi/ivstunits.h"
#include "vst3/sdk/fobject.h"
#include "vst3/sdk/smartpointer.h"

namespace Steinberg {
namespace Vst {

class Parameter : public FObject {
public:
    Parameter();
    // The current value starts at the info's default normalized value.
    explicit Parameter(const ParameterInfo& info);
    // Texts are borrowed and copied (null: empty); longer texts are cut to 127 units.
    Parameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue defaultValueNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
              const TChar* shortTitle = nullptr);
    ~Parameter() override;

    virtual const ParameterInfo& getInfo() const { return info; }
    virtual ParameterInfo& getInfo() { return info; }
    virtual void setUnitID(UnitID id) { info.unitId = id; }
    virtual UnitID getUnitID() { return info.unitId; }

    virtual ParamValue getNormalized() const { return valueNormalized; }
    // Limits the value to 0..1 (NaN is refused and leaves the value alone);
    // true when the stored value changed.
    virtual bool setNormalized(ParamValue v);

    // The display text of a normalized value: "On"/"Off" for a two-state
    // parameter, else the value with `precision` decimals.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // Reads a normalized value from a display text; false leaves the value alone.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    virtual ParamValue toPlain(ParamValue valueNormalized) const;
    virtual ParamValue toNormalized(ParamValue plainValue) const;

    virtual int32 getPrecision() const { return precision; }
    virtual void setPrecision(int32 val) { precision = val; }

    OBJ_METHODS(Parameter, FObject)

protected:
    ParameterInfo info;
    ParamValue valueNormalized = 0.;
    int32 precision = 4;
};

class StringListParameter : public Parameter {
public:
    // Starts with no entries (step count -1); each appendString adds a step.
    explicit StringListParameter(const ParameterInfo& paramInfo);
    StringListParameter(const TChar* title, ParamID tag, const TChar* units = nullptr,
                        int32 flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList,
                        UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);
    ~StringListParameter() override;

    // Copies the text (cut to 127 units).
    virtual void appendString(const String128 string);
    virtual bool replaceString(int32 index, const String128 string);
    int32 getStringCount() const { return static_cast<int32>(strings.size()); }

    // The entry of the value's index; an empty text when there is no such entry.
    void toString(ParamValue valueNormalized, String128 string) const override;
    // Exact match of a whole entry.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    // The entry index: floor(v * (count)), at most the last index.
    ParamValue toPlain(ParamValue valueNormalized) const override;
    ParamValue toNormalized(ParamValue plainValue) const override;

    OBJ_METHODS(StringListParameter, Parameter)

protected:
    std::vector<std::u16string> strings;
};

class ParameterContainer {
public:
    ParameterContainer();
    ~ParameterContainer();
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    // Reserves room for expected parameters (setup time).
    void init(int32 initialSize = 10);

    // TAKES OVER the caller's reference to p and returns p (borrowed). Null, or a
    // parameter whose id is already present, is refused: the reference is
    // released and null returned, so ids stay unique for the host.
    Parameter* addParameter(Parameter* p);
    // A new Parameter from info, owned by the container; null for a duplicate id.
    Parameter* addParameter(const ParameterInfo& info);
    // tag -1: the parameter's index becomes its id.
    Parameter* addParameter(const TChar* title, const TChar* units = nullptr, int32 stepCount = 0,
                            ParamValue defaultValueNormalized = 0., int32 flags = ParameterInfo::kCanAutomate,
                            int32 tag = -1, UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    int32 getParameterCount() const { return static_cast<int32>(params.size()); }
    // Borrowed; null when out of range.
    Parameter* getParameterByIndex(int32 index) const;
    // Borrowed; null when no parameter has that id.
    Parameter* getParameter(ParamID tag) const;
    bool removeParameter(ParamID tag);
    void removeAll();

private:
    std::vector<IPtr<Parameter>> params;
    std::map<ParamID, size_t> indexOf;
};

}  // namespace Vst
}  // namespace Steinberg
