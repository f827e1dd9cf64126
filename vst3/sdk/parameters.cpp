/*
 * Holds parameters as normalized values in 0..1 and converts them to and from text and plain
 * values. The base class uses the normalized value as the plain one, while the string list maps it
 * to an index into its entries. The container owns the parameters in a vector, in the order they
 * were added, and keeps a map from id to vector position that must change together with it.
 */
#include "vst3/sdk/parameters.h"

#include <cmath>
#include <cstring>

#include "vst3/sdk/ustring.h"

namespace Steinberg {
namespace Vst {

namespace {
constexpr int32 kString128Size = 128;

// NaN fails both comparisons and comes back unchanged, so callers test for it first.
ParamValue clamp01(ParamValue v) { return v < 0. ? 0. : v > 1. ? 1. : v; }
}  // namespace

Parameter::Parameter() : info{} {}

Parameter::Parameter(const ParameterInfo& paramInfo) : info(paramInfo) {
    // Texts from elsewhere may lack their terminator.
    info.title[kString128Size - 1] = 0;
    info.shortTitle[kString128Size - 1] = 0;
    info.units[kString128Size - 1] = 0;
    valueNormalized = std::isnan(info.defaultNormalizedValue) ? 0. : clamp01(info.defaultNormalizedValue);
}

Parameter::Parameter(const TChar* title, ParamID tag, const TChar* units, ParamValue defaultValueNormalized,
                     int32 stepCount, int32 flags, UnitID unitID, const TChar* shortTitle)
    : info{} {
    strncpy16(info.title, title, kString128Size);
    strncpy16(info.shortTitle, shortTitle, kString128Size);
    strncpy16(info.units, units, kString128Size);
    info.id = tag;
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultValueNormalized;
    info.unitId = unitID;
    info.flags = flags;
    valueNormalized = std::isnan(defaultValueNormalized) ? 0. : clamp01(defaultValueNormalized);
}

Parameter::~Parameter() = default;

// True means the stored value really changed, and only then does changed() run. NaN is refused,
// and a value equal to the current one after clamping, such as 1.5 when 1 is stored, returns
// false.
bool Parameter::setNormalized(ParamValue v) {
    if (std::isnan(v)) return false;
    v = clamp01(v);
    if (v == valueNormalized) return false;
    valueNormalized = v;
    changed();
    return true;
}

void Parameter::toString(ParamValue v, String128 string) const {
    if (!string) return;
    UString wrapper(string, kString128Size);
    // One step means a switch. Exactly 0.5 still reads as Off.
    if (info.stepCount == 1) {
        wrapper.fromAscii(v > 0.5 ? "On" : "Off");
    } else if (!wrapper.printFloat(v, precision)) {
        string[0] = 0;
    }
}

bool Parameter::fromString(const TChar* string, ParamValue& v) const {
    if (!string) return false;
    TChar copy[kString128Size];
    strncpy16(copy, string, kString128Size);
    return UString(copy, kString128Size).scanFloat(v);
}

ParamValue Parameter::toPlain(ParamValue v) const { return v; }

ParamValue Parameter::toNormalized(ParamValue plain) const { return plain; }

StringListParameter::StringListParameter(const ParameterInfo& paramInfo) : Parameter(paramInfo) {
    // stepCount stays one below the number of strings, whatever paramInfo said: -1 while empty, 0
    // after the first append, 2 with three strings.
    info.stepCount = -1;
}

StringListParameter::StringListParameter(const TChar* title, ParamID tag, const TChar* units, int32 flags,
                                         UnitID unitID, const TChar* shortTitle)
    : Parameter(title, tag, units, 0., -1, flags, unitID, shortTitle) {}

StringListParameter::~StringListParameter() = default;

void StringListParameter::appendString(const String128 string) {
    TChar copy[kString128Size];
    strncpy16(copy, string, kString128Size);
    strings.emplace_back(copy);
    info.stepCount++;
}

bool StringListParameter::replaceString(int32 index, const String128 string) {
    if (index < 0 || index >= getStringCount()) return false;
    TChar copy[kString128Size];
    strncpy16(copy, string, kString128Size);
    strings[static_cast<size_t>(index)] = copy;
    return true;
}

void StringListParameter::toString(ParamValue v, String128 string) const {
    if (!string) return;
    auto index = static_cast<int32>(toPlain(v));
    // An empty list also gets index 0 from toPlain, so this range test is what turns it into empty
    // text.
    if (index >= 0 && index < getStringCount())
        strncpy16(string, strings[static_cast<size_t>(index)].c_str(), kString128Size);
    else
        string[0] = 0;
}

bool StringListParameter::fromString(const TChar* string, ParamValue& v) const {
    if (!string) return false;
    for (size_t i = 0; i < strings.size(); ++i) {
        // The match must be exact, and with duplicate entries the first one wins. v is left
        // untouched when nothing matches.
        if (strings[i] == string) {
            v = toNormalized(static_cast<ParamValue>(i));
            return true;
        }
    }
    return false;
}

ParamValue StringListParameter::toPlain(ParamValue v) const {
    if (info.stepCount <= 0 || std::isnan(v)) return 0;
    // Splits 0..1 into stepCount + 1 equal bands. With three strings stepCount is 2, so 0.5 gives
    // floor(1.5) = 1, while 1.0 gives 3 and is cut to 2 below.
    double index = std::floor(clamp01(v) * (info.stepCount + 1));
    return index > info.stepCount ? info.stepCount : index;
}

ParamValue StringListParameter::toNormalized(ParamValue plain) const {
    if (info.stepCount <= 0 || std::isnan(plain)) return 0;
    // Index 1 of three strings becomes 1 / 2 = 0.5, which toPlain maps back to 1. The early return
    // also avoids dividing by zero for a single entry.
    return clamp01(plain / info.stepCount);
}

ParameterContainer::ParameterContainer() = default;
ParameterContainer::~ParameterContainer() = default;

void ParameterContainer::init(int32 initialSize) {
    if (initialSize > 0) params.reserve(static_cast<size_t>(initialSize));
}

Parameter* ParameterContainer::addParameter(Parameter* p) {
    if (!p) return nullptr;
    // Takes over the caller's reference before the duplicate test, so a refused parameter is
    // released on return and the caller must not use p afterwards. On success the returned pointer
    // is borrowed from the container.
    IPtr<Parameter> held = owned(p);
    ParamID id = p->getInfo().id;
    if (indexOf.count(id)) return nullptr;
    indexOf[id] = params.size();
    params.push_back(std::move(held));
    return p;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info) {
    return addParameter(new Parameter(info));
}

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValueNormalized, int32 flags, int32 tag,
                                            UnitID unitID, const TChar* shortTitle) {
    if (!title) return nullptr;
    // A negative tag asks for an automatic id, the current number of parameters: the fourth one
    // added gets 3. If that id is already taken, addParameter returns null.
    ParamID id = tag >= 0 ? static_cast<ParamID>(tag) : static_cast<ParamID>(params.size());
    return addParameter(
        new Parameter(title, id, units, defaultValueNormalized, stepCount, flags, unitID, shortTitle));
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const {
    if (index < 0 || static_cast<size_t>(index) >= params.size()) return nullptr;
    return params[static_cast<size_t>(index)].get();
}

Parameter* ParameterContainer::getParameter(ParamID tag) const {
    auto it = indexOf.find(tag);
    return it == indexOf.end() ? nullptr : params[it->second].get();
}

bool ParameterContainer::removeParameter(ParamID tag) {
    auto it = indexOf.find(tag);
    if (it == indexOf.end()) return false;
    size_t index = it->second;
    params.erase(params.begin() + static_cast<std::ptrdiff_t>(index));
    indexOf.erase(it);
    // Erasing from the vector moves later parameters down one place, so their map entries must
    // follow: after removing position 1, the entry for position 2 becomes 1. Without this, lookups
    // by id would return the wrong parameter.
    for (auto& entry : indexOf)
        if (entry.second > index) --entry.second;
    return true;
}

void ParameterContainer::removeAll() {
    params.clear();
    indexOf.clear();
}

}  // namespace Vst
}  // namespace Steinberg
