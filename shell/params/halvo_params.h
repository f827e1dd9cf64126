#pragma once
// The instrument's twenty parameters and its thirteen factory presets.
//
// HALVO_PARAMS is the one description of every parameter: its row index is the
// parameter id that the host, the state documents, the editor page and the kernel
// all use, and the kernel knows the same ids in the same order. The tables are
// constant program data defined here, once, as inline constexpr objects, so every
// part of the shell (the documents included) reads the same rows without linking
// anything. Texts are static strings owned by the table, which outlives every user.
//
// Values are "plain" (in the parameter's own units, minValue..maxValue) or
// "normalized" (0..1, what the host automates). halvo_param_normalize is the
// plain-to-normalized rule; the parameter class and the kernel engine apply the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvo {

inline constexpr int HALVO_PARAM_COUNT = 20;
inline constexpr int HALVO_FACTORY_PRESET_COUNT = 13;

// Parameter kinds.
inline constexpr std::int32_t HALVO_PARAM_CONTINUOUS = 0;
inline constexpr std::int32_t HALVO_PARAM_LIST = 1;
inline constexpr std::int32_t HALVO_PARAM_TOGGLE = 2;

struct halvo_param_desc {
    std::uint32_t id;          // equals the row index
    const char* stringId;      // dotted identifier used in documents and by the page
    const char* title;         // shown by the host
    const char* group;         // group name for the page
    std::int32_t kind;         // HALVO_PARAM_CONTINUOUS, _LIST or _TOGGLE
    double minValue;
    double maxValue;
    double step;               // grid of plain values; 0 means none
    double defaultPlain;
    double defaultNormalized;
    const char* units;         // "" when the value has no unit
    std::int32_t optionCount;  // option labels of a list row, else 0
    const char* const* options;  // optionCount labels in index order, or null
};

struct halvo_factory_preset {
    const char* id;
    const char* name;
    double normalized[HALVO_PARAM_COUNT];  // one value per parameter id
};

namespace param_options {
inline constexpr const char* kInstrument[] = {
    "Gender", "Slenthem", "Saron", "Peking", "Bonang", "Bonang Panerus",
    "Kenong", "Kempul", "Gong Ageng", "Bell", "Vibraphone"};
inline constexpr const char* kTuningMode[] = {"equal", "just", "slendro", "pelog", "custom"};
inline constexpr const char* kNoteMode[] = {"In scale", "12-TET"};
inline constexpr const char* kRoot[] = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}  // namespace param_options

inline constexpr halvo_param_desc HALVO_PARAMS[HALVO_PARAM_COUNT] = {
    {0, "ir.instrument", "Instrument", "Instrument", HALVO_PARAM_LIST, 0, 10, 0, 0, 0, "", 11, param_options::kInstrument},
    {1, "ir.decayScale", "Decay Scale", "Instrument", HALVO_PARAM_CONTINUOUS, 0.1, 3, 0, 1, 0.3103448275862069, "", 0, nullptr},
    {2, "ir.damping", "Damping", "Instrument", HALVO_PARAM_CONTINUOUS, 0.05, 4, 0, 1, 0.24050632911392403, "", 0, nullptr},
    {3, "ir.stereoWidth", "Width", "Instrument", HALVO_PARAM_CONTINUOUS, 0, 1, 0, 0.5, 0.5, "", 0, nullptr},
    {4, "ombak.amount", "Ombak Amt", "Ombak", HALVO_PARAM_CONTINUOUS, 0, 2, 0, 1, 0.5, "", 0, nullptr},
    {5, "ombak.rate", "Ombak Rate", "Ombak", HALVO_PARAM_CONTINUOUS, 0, 20, 0, 3, 0.15, "Hz", 0, nullptr},
    {6, "exciter.hardness", "Hardness", "Exciter", HALVO_PARAM_CONTINUOUS, 0, 1, 0, 0.5, 0.5, "", 0, nullptr},
    {7, "exciter.noise", "Noise", "Exciter", HALVO_PARAM_CONTINUOUS, 0, 1, 0, 0.1, 0.1, "", 0, nullptr},
    {8, "amp.decay", "Decay", "Amp", HALVO_PARAM_CONTINUOUS, 0.05, 4, 0, 4, 1, "s", 0, nullptr},
    {9, "amp.release", "Release", "Amp", HALVO_PARAM_CONTINUOUS, 0.02, 4, 0, 0.25, 0.05778894472361809, "s", 0, nullptr},
    {10, "tuning.mode", "Tuning", "Tuning", HALVO_PARAM_LIST, 0, 4, 0, 2, 0.5, "", 5, param_options::kTuningMode},
    {11, "tuning.baseFreq", "Base Freq", "Tuning", HALVO_PARAM_CONTINUOUS, 220, 880, 0, 440, 0.3333333333333333, "Hz", 0, nullptr},
    {12, "master.level", "Level", "Master", HALVO_PARAM_CONTINUOUS, 0, 1, 0, 0.8, 0.8, "", 0, nullptr},
    {13, "strike.position", "Position", "Exciter", HALVO_PARAM_CONTINUOUS, 0, 1, 0, 0.5, 0.5, "", 0, nullptr},
    {14, "strike.velTone", "Vel Tone", "Exciter", HALVO_PARAM_CONTINUOUS, 0, 1, 0, 0.5, 0.5, "", 0, nullptr},
    {15, "ir.size", "Size", "Instrument", HALVO_PARAM_CONTINUOUS, 0.5, 2, 0, 1, 0.3333333333333333, "", 0, nullptr},
    // A continuous row on a grid of 1: its values snap to 0 or 1.
    {16, "performance.fixedVelocity", "Fixed Velocity", "Performance", HALVO_PARAM_CONTINUOUS, 0, 1, 1, 0, 0, "", 0, nullptr},
    {17, "performance.velocity", "Velocity", "Performance", HALVO_PARAM_CONTINUOUS, 0.01, 1, 0, 0.8, 0.797979797979798, "", 0, nullptr},
    {18, "performance.noteMode", "Note Map", "Performance", HALVO_PARAM_LIST, 0, 1, 0, 0, 0, "", 2, param_options::kNoteMode},
    {19, "tuning.root", "Root Note", "Tuning", HALVO_PARAM_LIST, 0, 11, 0, 0, 0, "", 12, param_options::kRoot},
};

inline constexpr halvo_factory_preset HALVO_FACTORY_PRESETS[HALVO_FACTORY_PRESET_COUNT] = {
    {"factory-1", "Gender Barung",
     {0, 0.3103448275862069, 0.24050632911392403, 0.5, 0.5, 0.15, 0.7, 0.1, 0.49367088607594933, 0.09547738693467336,
      0.5, 0.3333333333333333, 0.8, 0.5, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-2", "Bonang Panerus",
     {0.5, 0.3103448275862069, 0.24050632911392403, 0.35, 0.5, 0.42000000000000004, 0.3, 0.05, 1, 0.12060301507537688,
      0.5, 0.3333333333333333, 0.75, 0.15, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-3", "Gong Ageng",
     {0.8, 0.3103448275862069, 0.16455696202531642, 0.6, 0, 0.1, 0.5, 0.3, 1, 0.49748743718592964,
      0.5, 0.3333333333333333, 0.85, 0.08, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-4", "Saron Barung",
     {0.2, 0.24137931034482762, 0.24050632911392403, 0.3, 0.5, 0.25, 0.4, 0.08, 0.29113924050632906, 0.032663316582914576,
      0.5, 0.3333333333333333, 0.8, 0.4, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-5", "Kenong",
     {0.6, 0.3793103448275862, 0.18987341772151897, 0.6, 0, 0.15, 0.6, 0.15, 1, 0.37185929648241206,
      0.5, 0.3333333333333333, 0.8, 0.2, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-6", "Peking",
     {0.3, 0.20689655172413793, 0.24050632911392403, 0.2, 0.5, 0.4, 0.35, 0.12, 0.1392405063291139, 0.020100502512562814,
      0.5, 0.3333333333333333, 0.7, 0.45, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-7", "Kempul Suwuk",
     {0.7, 0.3448275862068966, 0.18987341772151897, 0.5, 0, 0.125, 0.45, 0.2, 1, 0.2964824120603015,
      0.5, 0.3333333333333333, 0.8, 0.12, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-8", "Bell Tower",
     {0.9, 0.41379310344827586, 0.24050632911392403, 0.4, 0, 0.075, 0.5, 0.1, 1, 0.4472361809045226,
      0, 0.3333333333333333, 0.8, 0.3, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-9", "Vibraphone Dream",
     {1, 0.3103448275862069, 0.24050632911392403, 0.3, 0.35, 0.275, 0.5, 0.2, 1, 0.04522613065326634,
      0, 0.3333333333333333, 0.75, 0.5, 0.5, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
    {"factory-10", "Gender Panerus",
     {0, 0.3103448275862069, 0.24050632911392403, 0.5, 0.5, 0.15, 0.6, 0.1, 0.49367088607594933, 0.09547738693467336,
      0.5, 0.3333333333333333, 0.8, 0.5, 0.6, 0, 0, 0.797979797979798, 0, 0}},
    {"factory-11", "Demung",
     {0.2, 0.24137931034482762, 0.24050632911392403, 0.3, 0.5, 0.25, 0.35, 0.08, 0.29113924050632906, 0.032663316582914576,
      0.5, 0.3333333333333333, 0.8, 0.45, 0.5, 1, 0, 0.797979797979798, 0, 0}},
    {"factory-12", "Gong Suwukan",
     {0.8, 0.3103448275862069, 0.16455696202531642, 0.6, 0, 0.1, 0.5, 0.3, 1, 0.49748743718592964,
      0.5, 0.3333333333333333, 0.85, 0.12, 0.6, 0.06666666666666665, 0, 0.797979797979798, 0, 0}},
    {"factory-13", "Kempul Rim",
     {0.7, 0.3448275862068966, 0.18987341772151897, 0.5, 0, 0.125, 0.45, 0.2, 1, 0.2964824120603015,
      0.5, 0.3333333333333333, 0.8, 0.85, 0.7, 0.3333333333333333, 0, 0.797979797979798, 0, 0}},
};

// The row whose stringId equals `name` over its whole length, or -1 (a name with a
// NUL inside matches no row).
inline int halvo_param_index(std::string_view name) {
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        if (name == HALVO_PARAMS[i].stringId) return i;
    }
    return -1;
}

// Plain to normalized: a list row limits the plain value to 0..n-1 and divides by
// n-1 (0 with fewer than two options); a toggle row gives 0 for plain 0, else 1; a
// continuous row gives (plain - min) / (max - min) limited to 0..1 (0 when max equals
// min). A null row gives 0, and a NaN plain value gives the low end of the range.
double halvo_param_normalize(const halvo_param_desc* row, double plain);

// Normalized to plain, the rule of the parameter class's toPlain: a list row rounds
// (n-1) x to the nearest index, a toggle row gives 1 from 0.5 up, a continuous row maps
// x limited to 0..1 onto min..max and snaps to its step grid when it has one. A null
// row gives 0.
double halvo_param_to_plain(const halvo_param_desc* row, double normalized);

// The option index a list row shows for `normalized`: floor((n-1) x + 0.5) limited
// to 0..n-1 (0 for a row with no options, and for NaN).
int halvo_param_option_index(const halvo_param_desc* row, double normalized);

}  // namespace halvo
