/*
 * Writes and parses the request and reply texts. Both readers walk the text with nextLine, which
 * carries the position and a flag for whether another line follows; the reply reader then splits
 * lines with splitTabs and hands marked ones to readPresetLine. The two writers treat awkward
 * bytes differently: a request is refused, since a path must arrive unchanged, while a reply field
 * has them replaced. Parameter values go out through appendDouble and come back through readValue,
 * a pair chosen so that the host's locale does not alter the decimal point.
 */
#include "shell/banks/bank_texts.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace halvo {
namespace {

// As the first byte of a line it tells a preset from a positioning. appendField removes it from
// fields, so a positioning id cannot imitate a preset line.
constexpr char kPresetMark = '\x01';
constexpr char kParamSeparator = '\x1F';

// The next line of `text` from `pos`: up to the next line feed or the end. `pos`
// moves past the line feed; `more` says whether there was one.
std::string_view nextLine(std::string_view text, std::size_t& pos, bool& more) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line;
    if (end == std::string_view::npos) {
        line = text.substr(pos);
        pos = text.size();
        more = false;
    } else {
        line = text.substr(pos, end - pos);
        // A final line feed still announces one more line: "a\n" gives "a" with pos 2 and more
        // true, then an empty line with more false.
        pos = end + 1;
        more = true;
    }
    return line;
}

// Splits at tabs into exactly `count` fields; the last takes the rest, tabs included.
void splitTabs(std::string_view line, std::string* fields, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A position past the end means an earlier field took the rest; a position equal to the
        // size means the line ended in a tab. For "a\t" and three fields, the first is "a", the
        // second is read as empty at position 2, and the third is cleared here.
        if (pos > line.size()) {
            fields[i].clear();
            continue;
        }
        const std::size_t tab = i + 1 < count ? line.find('\t', pos) : std::string_view::npos;
        if (tab == std::string_view::npos) {
            fields[i].assign(line.substr(pos));
            pos = line.size() + 1;
        } else {
            fields[i].assign(line.substr(pos, tab - pos));
            pos = tab + 1;
        }
    }
}

// Appends a field with the bytes that split the text turned into spaces.
void appendField(std::string& out, std::string_view field) {
    for (char c : field) {
        out.push_back(c == '\t' || c == '\n' || c == kPresetMark || c == kParamSeparator ? ' ' : c);
    }
}

void appendDouble(std::string& out, double value) {
    // The "%.17g" form, independent of the process locale.
    char buf[40];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    out.append(buf, r.ptr);
}

locale_t cLocale() {
    // Made on the first call and kept for the life of the process. If newlocale fails, the null
    // result sends readValue to plain strtod.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// strtod over the piece in the C locale: true when it consumed a byte and the
// value is finite; trailing text is ignored.
bool readValue(std::string_view piece, double& value) {
    // strtod needs a terminating NUL, which a view into the middle of a reply does not have.
    const std::string copy(piece);
    char* stop = nullptr;
    const locale_t loc = cLocale();
    const double v = loc != static_cast<locale_t>(nullptr) ? strtod_l(copy.c_str(), &stop, loc)
                                                           : std::strtod(copy.c_str(), &stop);
    // The finite test drops "inf", "nan" and overflowing text such as "1e999". On failure value is
    // left as it was.
    if (stop == copy.c_str() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Takes a preset line without its mark. Bad parameters are skipped one by one, so the good ones
// around them survive.
void readPresetLine(std::string_view rest, std::vector<StagedPreset>& presets) {
    std::string fields[4];
    splitTabs(rest, fields, 4);
    StagedPreset preset;
    preset.id = std::move(fields[0]);
    preset.name = std::move(fields[1]);
    preset.instrument = std::move(fields[2]);
    const std::string_view params = fields[3];
    std::size_t pos = 0;
    // The last piece ends at params.size(), which moves pos one past it and stops the loop. For
    // a=1, separator, b=x (7 bytes), the pieces end at 3 and 7; a is kept and b is dropped because
    // x is not a number.
    while (pos <= params.size()) {
        std::size_t end = params.find(kParamSeparator, pos);
        if (end == std::string_view::npos) end = params.size();
        const std::string_view piece = params.substr(pos, end - pos);
        const std::size_t eq = piece.find('=');
        double value = 0;
        if (eq != std::string_view::npos && eq > 0 && readValue(piece.substr(eq + 1), value)) {
            preset.params.emplace_back(std::string(piece.substr(0, eq)), value);
        }
        pos = end + 1;
    }
    // A preset without an id or without a single readable parameter is left out of the reply.
    if (!preset.id.empty() && !preset.params.empty()) presets.push_back(std::move(preset));
}

}  // namespace

bool readRuntimeBankRequest(std::string_view text, RuntimeBankRequest& request) {
    // The order here is the line order of the text and must match the array in
    // writeRuntimeBankRequest.
    std::string* fields[4] = {&request.source, &request.path, &request.sha256, &request.instrument};
    std::size_t pos = 0;
    bool more = true;
    for (std::string* field : fields) {
        if (more) {
            field->assign(nextLine(text, pos, more));
        } else {
            // The caller's request may hold values from earlier use, so a missing line has to
            // empty its field.
            field->clear();
        }
    }
    if (request.source.empty()) request.source = kDefaultBankSource;
    for (const std::string* field : fields) {
        if (field->find('\0') != std::string::npos) return false;
    }
    return true;
}

bool writeRuntimeBankRequest(const RuntimeBankRequest& request, std::string& out) {
    const std::string* fields[4] = {&request.source, &request.path, &request.sha256, &request.instrument};
    for (const std::string* field : fields) {
        if (field->find('\n') != std::string::npos || field->find('\0') != std::string::npos) return false;
    }
    std::string text;
    // The 3 counts the line feeds between the four fields.
    text.reserve(request.source.size() + request.path.size() + request.sha256.size() + request.instrument.size() +
                 3);
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) text.push_back('\n');
        text.append(*fields[i]);
    }
    out = std::move(text);
    return true;
}

std::string encodeRuntimeBankReply(const char* outcomeName, std::string_view error, const StagedBank* bank) {
    const std::string_view name = outcomeName != nullptr ? std::string_view(outcomeName) : "missing";
    std::string out;
    appendField(out, name);
    out.push_back('\n');
    appendField(out, error);
    // An "ok" without a bank stops after the empty error line, which the reader takes as success
    // with hasInstrument false.
    if (bank == nullptr || name != "ok") return out;

    out.push_back('\n');
    appendField(out, bank->instrumentId);
    out.push_back('\t');
    appendField(out, bank->instrumentName);
    out.push_back('\t');
    appendField(out, bank->instrumentKind);
    for (const StagedPositioning& p : bank->positionings) {
        out.push_back('\n');
        appendField(out, p.id);
        out.push_back('\t');
        appendField(out, p.name);
        out.push_back('\t');
        appendField(out, p.kind);
    }
    for (const StagedPreset& preset : bank->presets) {
        out.push_back('\n');
        out.push_back(kPresetMark);
        appendField(out, preset.id);
        out.push_back('\t');
        appendField(out, preset.name);
        out.push_back('\t');
        appendField(out, preset.instrument);
        out.push_back('\t');
        bool first = true;
        for (const auto& [param, value] : preset.params) {
            if (!first) out.push_back(kParamSeparator);
            first = false;
            appendField(out, param);
            out.push_back('=');
            appendDouble(out, value);
        }
    }
    return out;
}

RuntimeBankReply readRuntimeBankReply(std::string_view text) {
    RuntimeBankReply reply;
    std::size_t pos = 0;
    bool more = false;
    reply.code.assign(nextLine(text, pos, more));
    reply.ok = reply.code == "ok";
    // A failed reply yields only its code; the error line is not stored. A bare "ok" has no
    // further lines to read.
    if (!reply.ok || !more) return reply;
    nextLine(text, pos, more);  // the error line, empty on success
    bool first = true;
    while (more) {
        const std::string_view line = nextLine(text, pos, more);
        // The instrument line is known by position alone, so the first line after the error uses
        // up this chance even when it is empty or a preset. The writer's instrument line holds two
        // tabs, so it is not empty even when its three fields are.
        const bool wasFirst = first;
        first = false;
        if (line.empty()) continue;
        if (line[0] == kPresetMark) {
            readPresetLine(line.substr(1), reply.presets);
        } else if (wasFirst) {
            std::string fields[3];
            splitTabs(line, fields, 3);
            reply.instrumentId = std::move(fields[0]);
            reply.instrumentName = std::move(fields[1]);
            reply.instrumentKind = std::move(fields[2]);
            reply.hasInstrument = true;
        } else {
            reply.positionings.emplace_back(line);
        }
    }
    return reply;
}

}  // namespace halvo
