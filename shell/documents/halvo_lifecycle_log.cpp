/*
 * Keeps a bounded history of plug-in life events and turns events into JSON messages. A caller
 * gets a cleared, stamped slot from record and adds details to that same slot through the
 * reference. Both message writers share one template and differ only in how they fetch the i-th
 * event, from a plain array or through the log's ring order. Times are measured from the origin
 * read in the log's constructor, so they compare only within one log.
 */
#include "shell/documents/halvo_lifecycle_log.h"

#include <time.h>

#include <cstring>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_json.h"

namespace halvo {

namespace {

// Indexed by the kind's numeric value, so the order must follow DiagnosticLifecycleKind. Inserting
// a name in the middle shifts the names after it.
constexpr const char* kKindNames[kLifecycleKindCount] = {
    "created",          "configured",         "activated",         "deactivated",
    "reset",            "destroyed",          "editorOpened",      "editorClosed",
    "editorError",      "stateSaved",         "stateRestored",     "presetLoaded",
    "presetSaved",      "latencyChanged",     "tailChanged",       "tempoChanged",
    "timeSignatureChanged", "sampleRateChanged", "blockSizeChanged", "busLayoutChanged",
    "processModeChanged", "bypassChanged",    "ccMapChanged",      "stimulus",
    "runtimeDiagnostic",
};

constexpr double kNsPerMs = 1e6;

// Subtracts as integers before dividing, so no precision is lost on large clock values. An origin
// of 1000000000 and a now of 1002500000 give 2.5; a now at or before the origin gives 0 instead of
// a negative time.
double msSince(std::int64_t originNs, std::int64_t nowNs) {
    return nowNs > originNs ? static_cast<double>(nowNs - originNs) / kNsPerMs : 0.0;
}

}  // namespace

const char* diagnosticLifecycleKindName(std::uint8_t kind) {
    return kind < kLifecycleKindCount ? kKindNames[kind] : nullptr;
}

bool diagnosticLifecycleKindFromName(const char* name, std::uint8_t& kind) {
    if (name == nullptr) return false;
    // A linear search by position: the matching index is itself the kind. On a miss `kind` keeps
    // the caller's value.
    for (std::uint8_t k = 0; k < kLifecycleKindCount; ++k) {
        if (std::strcmp(name, kKindNames[k]) == 0) {
            kind = k;
            return true;
        }
    }
    return false;
}

// ---- event ----------------------------------------------------------------------

DiagnosticLifecycleDetail* DiagnosticLifecycleEvent::nextDetail(const char* name, std::uint8_t type) {
    // The null return is how a full event drops a detail; the add methods that store a value test
    // for it before writing.
    if (detailCount >= kMaxDetails) return nullptr;
    DiagnosticLifecycleDetail& d = details[detailCount++];
    // Resets the whole slot, so the value members that the detail's type does not use hold their
    // defaults.
    d = DiagnosticLifecycleDetail{};
    setFieldText(d.name, name);
    d.type = type;
    return &d;
}

void DiagnosticLifecycleEvent::addNumber(const char* name, double value) {
    if (auto* d = nextDetail(name, kDetailNumber)) d->number = value;
}

void DiagnosticLifecycleEvent::addString(const char* name, const char* text) {
    if (auto* d = nextDetail(name, kDetailString)) setFieldText(d->text, text);
}

void DiagnosticLifecycleEvent::addBool(const char* name, bool value) {
    if (auto* d = nextDetail(name, kDetailBool)) d->flag = value ? 1 : 0;
}

// The type alone carries the meaning, so there is no value to store and the returned pointer can
// be ignored.
void DiagnosticLifecycleEvent::addNull(const char* name) { nextDetail(name, kDetailNull); }

// ---- log ------------------------------------------------------------------------

std::int64_t monotonicNowNs() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

DiagnosticLifecycleLog::DiagnosticLifecycleLog() : originNs_(monotonicNowNs()) {}

double DiagnosticLifecycleLog::nowMs() const { return msSince(originNs_, monotonicNowNs()); }

DiagnosticLifecycleEvent& DiagnosticLifecycleLog::record(std::uint8_t kind, std::int64_t atFrame) {
    // Dropping the oldest event only moves the head and lowers the count; the code below then
    // fills the freed slot. With head 255 and a full ring, head becomes 0, count 255, and the new
    // event lands in (0 + 255) % 256 = 255, the slot that held the oldest.
    if (count_ == kCapacity) {
        ++head_;  // u8: wraps at 256
        count_ = kCapacity - 1;
        ++dropped_;
    }
    DiagnosticLifecycleEvent& e = events_[(head_ + count_) % kCapacity];
    // Clears what the overwritten event left behind, its details and detailCount included, before
    // the new fields are set.
    e = DiagnosticLifecycleEvent{};
    // Incremented before use, so the first event gets 1 and 0 stays free to mark an unused slot.
    e.seq = ++sequence_;
    e.timeMs = msSince(originNs_, monotonicNowNs());
    e.atFrame = atFrame;
    e.kind = kind;
    ++count_;
    return e;
}

const DiagnosticLifecycleEvent& DiagnosticLifecycleLog::at(std::uint32_t i) const {
    // On an empty log this is a default slot with seq 0, so the reference is valid even then.
    if (i >= count_) return events_[head_];
    return events_[(head_ + i) % kCapacity];
}

// ---- messages -------------------------------------------------------------------

void writeDiagnosticLifecycleEventJson(std::string& out, const DiagnosticLifecycleEvent& e) {
    out += "{\"seq\":";
    jsonAppendNumber(out, e.seq);
    out += ",\"timeMs\":";
    jsonAppendNumber(out, e.timeMs);
    // A negative frame means no position, and the member is left out instead of being written as
    // -1.
    if (e.atFrame >= 0) {
        out += ",\"atFrame\":";
        jsonAppendNumber(out, static_cast<double>(e.atFrame));
    }
    out += ",\"kind\":";
    const char* kind = diagnosticLifecycleKindName(e.kind);
    // A kind outside the table still gives a valid string, under the general diagnostic name.
    jsonAppendQuoted(out, kind != nullptr ? kind : "runtimeDiagnostic");
    // detailCount is a public member, so it is bounded here before it indexes the array.
    const std::uint32_t details =
        e.detailCount < DiagnosticLifecycleEvent::kMaxDetails ? e.detailCount : DiagnosticLifecycleEvent::kMaxDetails;
    if (details > 0) {
        out += ",\"detail\":{";
        for (std::uint32_t i = 0; i < details; ++i) {
            const DiagnosticLifecycleDetail& d = e.details[i];
            if (i != 0) out += ',';
            jsonAppendQuotedField(out, d.name);
            out += ':';
            switch (d.type) {
                case kDetailNumber: jsonAppendNumber(out, d.number); break;
                case kDetailString: jsonAppendQuotedField(out, d.text); break;
                case kDetailBool: jsonAppendBool(out, d.flag != 0); break;
                // Covers kDetailNull and also a type value outside the enum, so the name written
                // above always gets a value and the object stays well formed.
                default: out += "null"; break;
            }
        }
        out += '}';
    }
    out += '}';
}

namespace {

template <typename EventAt>
void appendLifecycleMessage(std::string& out, std::uint32_t count, std::uint32_t dropped, EventAt eventAt) {
    out += "{\"type\":\"halvo.lifecycle\",\"events\":[";
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i != 0) out += ',';
        writeDiagnosticLifecycleEventJson(out, eventAt(i));
    }
    out += ']';
    // Present only when events were lost, so a reader takes a missing member as 0.
    if (dropped != 0) {
        out += ",\"dropped\":";
        jsonAppendNumber(out, dropped);
    }
    out += '}';
}

}  // namespace

bool writeDiagnosticLifecycleJson(std::string& out, const DiagnosticLifecycleEvent* events, std::uint32_t count,
                                  std::uint32_t dropped) {
    // Tested before anything is appended, so a false return leaves `out` as it was.
    if (events == nullptr || count == 0) return false;
    const std::uint32_t n = count < DiagnosticLifecycleLog::kCapacity ? count : DiagnosticLifecycleLog::kCapacity;
    appendLifecycleMessage(out, n, dropped, [events](std::uint32_t i) -> const DiagnosticLifecycleEvent& {
        return events[i];
    });
    return true;
}

bool writeDiagnosticLifecycleReplayJson(std::string& out, const DiagnosticLifecycleLog& log) {
    if (log.count() == 0) return false;
    appendLifecycleMessage(out, log.count(), log.dropped(),
                           [&log](std::uint32_t i) -> const DiagnosticLifecycleEvent& { return log.at(i); });
    return true;
}

}  // namespace halvo
