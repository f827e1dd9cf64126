#pragma once
// The lifecycle feed: the vocabulary of the plug-in's life events (creation,
// activation, editor, state, presets, host changes), one event record with up to six
// named details, the 256-event log the controller keeps with monotonic time stamps,
// and the "halvo.lifecycle" messages. Main thread only; nothing here locks.
//
// The log is a ring: `head` is the slot of the oldest event and `count` the events
// held; once full, each new event overwrites the oldest and counts in `dropped`.
// Sequence numbers run from 1 across the log's life; a never-used slot has seq 0.
// Detail names and texts are cut at a UTF-8 boundary to 23 and 63 bytes.

#include <cstdint>
#include <string>

namespace halvo {

enum DiagnosticLifecycleKind : std::uint8_t {
    kLifecycleCreated = 0,
    kLifecycleConfigured = 1,
    kLifecycleActivated = 2,
    kLifecycleDeactivated = 3,
    kLifecycleReset = 4,
    kLifecycleDestroyed = 5,
    kLifecycleEditorOpened = 6,
    kLifecycleEditorClosed = 7,
    kLifecycleEditorError = 8,
    kLifecycleStateSaved = 9,
    kLifecycleStateRestored = 10,
    kLifecyclePresetLoaded = 11,
    kLifecyclePresetSaved = 12,
    kLifecycleLatencyChanged = 13,
    kLifecycleTailChanged = 14,
    kLifecycleTempoChanged = 15,
    kLifecycleTimeSignatureChanged = 16,
    kLifecycleSampleRateChanged = 17,
    kLifecycleBlockSizeChanged = 18,
    kLifecycleBusLayoutChanged = 19,
    kLifecycleProcessModeChanged = 20,
    kLifecycleBypassChanged = 21,
    kLifecycleCcMapChanged = 22,
    kLifecycleStimulus = 23,
    kLifecycleRuntimeDiagnostic = 24,
};
inline constexpr std::uint8_t kLifecycleKindCount = 25;

// The kind's name, or null for a kind above 24.
const char* diagnosticLifecycleKindName(std::uint8_t kind);

// True and the kind when `name` is exactly one of the 25 names (case-sensitive).
bool diagnosticLifecycleKindFromName(const char* name, std::uint8_t& kind);

enum DiagnosticDetailType : std::uint8_t {
    kDetailNull = 0,
    kDetailNumber = 1,
    kDetailString = 2,
    kDetailBool = 3,
};

struct DiagnosticLifecycleDetail {
    char name[24] = {};
    std::uint8_t type = kDetailNull;
    double number = 0;
    std::uint8_t flag = 0;
    char text[64] = {};
};

struct DiagnosticLifecycleEvent {
    static constexpr std::uint32_t kMaxDetails = 6;

    std::uint32_t seq = 0;     // from 1; 0 in a slot never used
    double timeMs = 0;         // milliseconds since the log was made
    std::int64_t atFrame = -1; // sample frame; -1 when none
    std::uint8_t kind = kLifecycleCreated;
    DiagnosticLifecycleDetail details[kMaxDetails];
    std::uint32_t detailCount = 0;

    // Each fills the next detail slot; a seventh detail is ignored. Null names and
    // texts are empty.
    void addNumber(const char* name, double value);
    void addString(const char* name, const char* text);
    void addBool(const char* name, bool value);
    void addNull(const char* name);

private:
    DiagnosticLifecycleDetail* nextDetail(const char* name, std::uint8_t type);
};

class DiagnosticLifecycleLog {
public:
    static constexpr std::uint32_t kCapacity = 256;

    // Clears every slot and reads the origin from the monotonic clock.
    DiagnosticLifecycleLog();

    // Milliseconds since the origin; 0 when the clock is not later than it.
    double nowMs() const;

    // Records a new event (overwriting the oldest when full) and returns it so the
    // caller can add details. The reference stays valid until kCapacity more events.
    DiagnosticLifecycleEvent& record(std::uint8_t kind, std::int64_t atFrame);

    // The i-th event from the oldest; an index at or beyond count() gives the oldest.
    const DiagnosticLifecycleEvent& at(std::uint32_t i) const;

    std::uint8_t head() const { return head_; }
    std::uint32_t count() const { return count_; }
    std::uint32_t dropped() const { return dropped_; }
    std::uint32_t sequence() const { return sequence_; }
    std::int64_t originNs() const { return originNs_; }

private:
    DiagnosticLifecycleEvent events_[kCapacity];
    std::uint8_t head_ = 0;  // a u8 wraps at exactly kCapacity
    std::uint32_t count_ = 0;
    std::uint32_t dropped_ = 0;
    std::uint32_t sequence_ = 0;
    std::int64_t originNs_ = 0;
};
static_assert(DiagnosticLifecycleLog::kCapacity == 256, "head is a u8 that wraps with the ring");

// The system's monotonic clock in nanoseconds, 0 when it cannot be read.
std::int64_t monotonicNowNs();

// Appends one event object.
void writeDiagnosticLifecycleEventJson(std::string& out, const DiagnosticLifecycleEvent& event);

// Appends a "halvo.lifecycle" message of the first min(count, 256) events and returns
// true; nothing and false for null events or a count of 0.
bool writeDiagnosticLifecycleJson(std::string& out, const DiagnosticLifecycleEvent* events, std::uint32_t count,
                                  std::uint32_t dropped);

// Appends a "halvo.lifecycle" message of the whole log, oldest first; nothing and
// false for an empty log.
bool writeDiagnosticLifecycleReplayJson(std::string& out, const DiagnosticLifecycleLog& log);

}  // namespace halvo
