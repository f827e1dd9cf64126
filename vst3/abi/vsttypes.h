#pragma once
// Types of the Vst namespace shared by the component, processor and controller
// interfaces, and the speaker arrangements the instrument uses.

#include "vst3/abi/ftypes.h"

namespace Steinberg {
namespace Vst {

// The ABI revision these declarations follow, as class records name it.
constexpr const char8* kVstVersionString = "VST 3.8.1";

using TChar = char16;
using String128 = TChar[128];
using CString = const char8*;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using ParamID = uint32;
using ParamValue = double;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;
using KnobMode = int32;

constexpr Speaker kSpeakerL = 1ull << 0;
constexpr Speaker kSpeakerR = 1ull << 1;
constexpr Speaker kSpeakerM = 1ull << 19;

namespace SpeakerArr {
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = kSpeakerM;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// One channel per speaker bit.
constexpr int32 getChannelCount(SpeakerArrangement arr) {
    int32 count = 0;
    while (arr) {
        arr &= arr - 1;
        ++count;
    }
    return count;
}
}  // namespace SpeakerArr

}  // namespace Vst
}  // namespace Steinberg
