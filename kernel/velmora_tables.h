#pragma once
// Constants and tables of the voice bank: the eleven instrument recipes, their
// mode tables and the tuning tables. The constants are fixed at build time.
// The thirteen tables are runtime number arrays (VoiceTables), built from the
// source rows below by buildVoiceTables, one push per entry in the order
// shown, at every kernel initialisation; they never change while it runs.
//
// Recipe r's mode q is element 6r + q of the mode tables; entries beyond a
// recipe's mode count are 0 and never read. Frequencies are in Hz at the
// recipe's reference pitch.

#include <cstdint>

struct tnr_arr;

namespace velmora {

inline constexpr int MAX_VOICES = 8;
inline constexpr int MAX_MODES = 6;                                  // each a pair of resonators
inline constexpr int RESONATORS = MAX_VOICES * MAX_MODES * 2;        // 96
inline constexpr int RECIPE_COUNT = 11;
inline constexpr int VELMORA_PARAM_COUNT = 16;                       // parameters of the voice bank
inline constexpr int VELMORA_PUBLIC_PARAM_COUNT = 20;                // with the processor's four
inline constexpr int VELMORA_MAX_FRAMES = 128;

inline constexpr int PARAM_IR_INSTRUMENT = 0;
inline constexpr int PARAM_IR_DECAY_SCALE = 1;
inline constexpr int PARAM_IR_DAMPING = 2;
inline constexpr int PARAM_IR_STEREO_WIDTH = 3;
inline constexpr int PARAM_OMBAK_AMOUNT = 4;
inline constexpr int PARAM_OMBAK_RATE = 5;
inline constexpr int PARAM_EXCITER_HARDNESS = 6;
inline constexpr int PARAM_EXCITER_NOISE = 7;
inline constexpr int PARAM_AMP_DECAY = 8;
inline constexpr int PARAM_AMP_RELEASE = 9;
inline constexpr int PARAM_TUNING_MODE = 10;
inline constexpr int PARAM_TUNING_BASE_FREQ = 11;
inline constexpr int PARAM_MASTER_LEVEL = 12;
inline constexpr int PARAM_STRIKE_POSITION = 13;
inline constexpr int PARAM_STRIKE_VEL_TONE = 14;
inline constexpr int PARAM_IR_SIZE = 15;
inline constexpr int PARAM_PERFORMANCE_FIXED_VELOCITY = 16;
inline constexpr int PARAM_PERFORMANCE_VELOCITY = 17;
inline constexpr int PARAM_PERFORMANCE_NOTE_MODE = 18;
inline constexpr int PARAM_TUNING_ROOT = 19;

inline constexpr double TUNING_JUST = 1;
inline constexpr double TUNING_SLENDRO = 2;
inline constexpr double TUNING_PELOG = 3;

inline constexpr double DECAY_OPEN = 2.5;          // ampDecay at or above: the level holds
inline constexpr double MAX_TAIL_SECONDS = 7;      // longest voice life
inline constexpr double MAX_EXCITER_FRAMES = 1152; // 12 ms at 96 kHz
inline constexpr double STRIKE_HEADROOM = 0.22;    // strike level at velocity 1
inline constexpr double STRIKE_SHAPE_FLOOR = 0.02; // least weight of a mode

inline constexpr double PROCESSOR_EVENT_NOTE_ON = 2;
inline constexpr double PROCESSOR_EVENT_NOTE_OFF = 3;

inline constexpr double TWO_PI = 6.283185307179586;
inline constexpr double PI = 3.141592653589793;

inline constexpr double RECIPE_MODE_COUNTS[RECIPE_COUNT] = {6, 6, 5, 5, 5, 5, 5, 5, 5, 4, 3};
inline constexpr double RECIPE_SHAPE_FAMILY[RECIPE_COUNT] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0};
inline constexpr double RECIPE_REFERENCE[RECIPE_COUNT] = {330, 165, 440, 1760, 523, 1046, 165, 220, 65, 130, 440};
inline constexpr double RECIPE_DAMPING[RECIPE_COUNT] = {1, 0.9, 1, 1, 1, 1, 0.8, 0.8, 0.7, 1, 1};
inline constexpr double RECIPE_OMBAK[RECIPE_COUNT] = {3, 2.4, 5, 8, 7, 8.4, 0, 0, 0, 0, 0};

inline constexpr double RECIPE_MODE_FREQ[RECIPE_COUNT * MAX_MODES] = {
    330, 759, 1188, 1732.5, 2343, 3085.5,
    165, 379.5, 594, 866.25, 1171.5, 1542.75,
    440, 1284.8, 2534.4, 4052.4, 6111.6, 0,
    1760, 5139.2, 10137.6, 16209.6, 24446.4, 0,
    523, 1312.73, 2625.46, 4816.83, 7264.47, 0,
    1046, 2625.46, 5250.92, 9633.66, 14528.94, 0,
    165, 414.15, 828.3, 1519.65, 2291.85, 0,
    220, 334.4, 512.6, 638, 875.6, 0,
    65, 98.8, 151.45, 188.5, 258.7, 0,
    130, 359, 702, 1164, 0, 0,
    440, 1760, 3960, 0, 0, 0,
};
inline constexpr double RECIPE_MODE_DECAY[RECIPE_COUNT * MAX_MODES] = {
    0.4, 0.3, 0.2, 0.15, 0.1, 0.08,
    0.3, 0.25, 0.18, 0.12, 0.08, 0.06,
    0.6, 0.4, 0.25, 0.15, 0.1, 0,
    0.8, 0.6, 0.4, 0.25, 0.2, 0,
    0.5, 0.35, 0.25, 0.15, 0.1, 0,
    0.6, 0.4, 0.3, 0.2, 0.15, 0,
    0.3, 0.2, 0.15, 0.1, 0.08, 0,
    0.2, 0.15, 0.12, 0.09, 0.07, 0,
    0.1, 0.08, 0.06, 0.05, 0.04, 0,
    0.3, 0.2, 0.15, 0.1, 0, 0,
    0.4, 0.2, 0.1, 0, 0, 0,
};
inline constexpr double RECIPE_MODE_AMP[RECIPE_COUNT * MAX_MODES] = {
    0.8, 1, 0.6, 0.4, 0.3, 0.2,
    0.9, 1, 0.5, 0.3, 0.2, 0.1,
    1, 0.7, 0.5, 0.3, 0.2, 0,
    1, 0.6, 0.4, 0.25, 0.15, 0,
    1, 0.7, 0.5, 0.3, 0.2, 0,
    1, 0.6, 0.4, 0.25, 0.15, 0,
    1, 0.8, 0.6, 0.4, 0.3, 0,
    1, 0.6, 0.4, 0.3, 0.2, 0,
    1, 0.8, 0.6, 0.5, 0.3, 0,
    1, 0.8, 0.6, 0.4, 0, 0,
    1, 0.5, 0.2, 0, 0, 0,
};

// Semitones above the scale's base.
inline constexpr double SLENDRO_STEPS[5] = {0, 2.4, 4.8, 7.2, 9.6};
inline constexpr double PELOG_STEPS[7] = {0, 1.2, 2.67, 5.63, 6.86, 8.4, 9.69};
// By semitone above A; each the double nearest the fraction.
inline constexpr double JUST_RATIOS[12] = {1.0,       16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                                           45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
// By semitone distance of the key from the root: a step of the scale, or -1
// when the key is not in it.
inline constexpr int SLENDRO_KEY_MAP[12] = {0, -1, 1, -1, 2, -1, -1, 3, -1, 4, -1, -1};
inline constexpr int PELOG_KEY_MAP[12] = {0, 1, 2, -1, 3, 4, -1, 5, -1, 6, -1, -1};

// The tables as the note set-up reads them (element i of each array is entry
// i of its source row above). Owned by the kernel's start-up: all null before
// the first buildVoiceTables and after releaseVoiceTables.
struct VoiceTables {
    tnr_arr *modeCounts, *shapeFamily, *reference, *damping, *ombak;  // 11, by recipe
    tnr_arr *modeFreq, *modeDecay, *modeAmp;                          // 66, recipe r's mode q at 6r + q
    tnr_arr *slendroSteps, *pelogSteps, *justRatios;                  // 5, 7, 12
    tnr_arr *slendroKeyMap, *pelogKeyMap;                             // 12 each, -1: not in the scale
};
extern VoiceTables voiceTables;
// Builds the tables as new number arrays (exhausted memory traps).
void buildVoiceTables();
// Releases them and sets every table to null.
void releaseVoiceTables();

// Parameter defaults in index order, as create and reset apply them.
inline constexpr double PARAM_DEFAULTS[VELMORA_PUBLIC_PARAM_COUNT] = {
    0, 1, 1, 0.5, 1, 3, 0.5, 0.1, 4, 0.25, 2, 440, 0.8, 0.5, 0.5, 1, 0, 0.8, 0, 0};

}  // namespace velmora
