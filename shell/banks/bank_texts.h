#pragma once
// The two texts a bank load sends between the halves: the request (controller to
// processor) and the reply (processor to controller). Both are line texts.
//
// Request: four fields joined by single line feeds, no final line feed:
//   source, path, sha256, instrument.
// A missing field reads as empty; anything after a fourth line feed is ignored.
// Fields are written verbatim, so a field holding a line feed or a NUL can never be
// sent or taken (the writer and the reader refuse it).
//
// Reply: lines joined by single line feeds, no final line feed:
//   outcome name ("missing" when there is none)
//   error text (empty on success)
//   only with a staged bank, for the outcome "ok":
//     instrumentId TAB instrumentName TAB instrumentKind
//     one line per positioning:  id TAB name TAB kind
//     one line per preset:       0x01 id TAB name TAB instrument TAB params
//   where params are name=value pairs ("%.17g") joined by 0x1F.
// The writer replaces tab, line feed, 0x01 and 0x1F inside a field with a space, so
// no field can change how the text splits. The reader never fails: a line that
// cannot be split as expected gives empty fields or is dropped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/banks/staged_bank.h"

namespace halvo {

inline constexpr char kDefaultBankSource[] = "user-folder";

struct RuntimeBankRequest {
    std::string source;  // "user-folder" when the text's first line was empty
    std::string path;
    std::string sha256;
    std::string instrument;
};

// Reads a request. False when a field holds a NUL byte; `request` is then
// filled all the same (so the caller can name the source) but must not be loaded.
bool readRuntimeBankRequest(std::string_view text, RuntimeBankRequest& request);

// Writes a request into `out` (replacing it). False, with `out` untouched, when a
// field holds a line feed or a NUL.
bool writeRuntimeBankRequest(const RuntimeBankRequest& request, std::string& out);

// The reply text. outcomeName: NUL-terminated or null ("missing"); bank: borrowed,
// null for none. The bank's lines are written only with the outcome "ok".
std::string encodeRuntimeBankReply(const char* outcomeName, std::string_view error, const StagedBank* bank);

// A reply as read back.
struct RuntimeBankReply {
    std::string code;  // line 1
    bool ok = false;   // code is "ok"
    bool hasInstrument = false;
    std::string instrumentId, instrumentName, instrumentKind;
    std::vector<std::string> positionings;  // each line verbatim
    std::vector<StagedPreset> presets;      // parameters in text order
};

RuntimeBankReply readRuntimeBankReply(std::string_view text);

}  // namespace halvo
