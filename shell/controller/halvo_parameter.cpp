/*
 * Turns one row of the parameter table into what the host shows and edits: the info block, the
 * plain and normalized values, and the display text. The constructor hands the row's info to the
 * base class. Both text directions go by the same row, so a label written by toString can be read
 * back by fromString. Text that is no known word or label is tried as a plain number.
 */
#include "shell/controller/halvo_parameter.h"

#include <charconv>
#include <cstring>

#include "vst3/sdk/ustring.h"

namespace halvo {

namespace {

using Steinberg::UString;
using Steinberg::Vst::ParameterInfo;

constexpr Steinberg::int32 kString128Units = 128;

ParameterInfo infoFor(const halvo_param_desc& row) {
    ParameterInfo info{};
    info.id = row.id;
    UString(info.title, kString128Units).fromAscii(row.title);
    UString(info.shortTitle, kString128Units).fromAscii(row.title);
    UString(info.units, kString128Units).fromAscii(row.units);  // null gives an empty text
    info.stepCount = halvoParamStepCount(row);
    info.defaultNormalizedValue = row.defaultNormalized;
    info.unitId = Steinberg::Vst::kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate;
    return info;
}

// The array parameter is really a pointer, so the caller's buffer must hold the full 128 units.
void storeAscii(Steinberg::Vst::String128 string, const char* text) {
    UString(string, kString128Units).fromAscii(text);
}

}  // namespace

Steinberg::int32 halvoParamStepCount(const halvo_param_desc& row) {
    if (row.kind == HALVO_PARAM_LIST) return row.optionCount >= 2 ? row.optionCount - 1 : 1;
    if (row.kind == HALVO_PARAM_TOGGLE) return 1;
    return 0;
}

// The base is built before row_ is bound, so infoFor reads the argument and not the member.
HalvoParameter::HalvoParameter(const halvo_param_desc& row) : Parameter(infoFor(row)), row_(row) {
    setNormalized(row.defaultNormalized);
}

HalvoParameter::~HalvoParameter() = default;

HalvoParameter::ParamValue HalvoParameter::toPlain(ParamValue valueNormalized) const {
    return halvo_param_to_plain(&row_, valueNormalized);
}

HalvoParameter::ParamValue HalvoParameter::toNormalized(ParamValue plainValue) const {
    return halvo_param_normalize(&row_, plainValue);
}

void HalvoParameter::toString(ParamValue valueNormalized, String128 string) const {
    if (string == nullptr) return;
    char text[64];
    if (row_.kind == HALVO_PARAM_LIST) {
        const int index = halvo_param_option_index(&row_, valueNormalized);
        // A list row without a label table shows the index itself, so index 3 reads "3".
        if (row_.options != nullptr) {
            storeAscii(string, index >= 0 && index < row_.optionCount ? row_.options[index] : "");
            return;
        }
        // to_chars writes no terminator; the end passed here keeps one byte of the buffer for it.
        const auto r = std::to_chars(text, text + sizeof text - 1, index);
        *r.ptr = '\0';
    } else if (row_.kind == HALVO_PARAM_TOGGLE) {
        std::strcpy(text, valueNormalized >= 0.5 ? "on" : "off");
    } else {
        // Shortest text that reads back to the same double; at most 24 characters.
        const auto r = std::to_chars(text, text + sizeof text - 1, toPlain(valueNormalized));
        *r.ptr = '\0';
    }
    storeAscii(string, text);
}

bool HalvoParameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
    if (string == nullptr) return false;
    Steinberg::Vst::String128 copy;
    Steinberg::strncpy16(copy, string, kString128Units);
    UString wide(copy, kString128Units);
    char ascii[kString128Units + 1];
    wide.toAscii(ascii, sizeof ascii);

    // Words must match whole and in exact case: "On" matches neither pair and goes on to the
    // number scan, as "1" does.
    if (row_.kind == HALVO_PARAM_TOGGLE) {
        if (std::strcmp(ascii, "on") == 0 || std::strcmp(ascii, "true") == 0) {
            valueNormalized = 1.0;
            return true;
        }
        if (std::strcmp(ascii, "off") == 0 || std::strcmp(ascii, "false") == 0) {
            valueNormalized = 0.0;
            return true;
        }
    }
    if (row_.kind == HALVO_PARAM_LIST && row_.options != nullptr) {
        const int n = row_.optionCount;
        for (int i = 0; i < n; ++i) {
            if (std::strcmp(ascii, row_.options[i]) == 0) {
                // Option i of n lies at i / (n - 1), so the third of five gives 2 / 4 = 0.5. A
                // single option takes 0.0, since the division would be 0 / 0.
                valueNormalized = n == 1 ? 0.0 : static_cast<double>(i < n - 1 ? i : n - 1) / (n - 1);
                return true;
            }
        }
    }
    // A leading number in plain units (a list row takes it as an index, unsnapped).
    double plain = 0;
    if (!wide.scanFloat(plain)) return false;
    valueNormalized = halvo_param_normalize(&row_, plain);
    return true;
}

}  // namespace halvo
