// Identity, capabilities, preset-state and hello blocks, and the editor bundle's
// manifest reader: its path rule, its file limits and the shallow string scanner.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_identity_blocks.h"

using namespace halvo;

namespace {

// The expected identity text is cut in two at the one place where the optional "ui" member goes.
// The head leaves the outer object open and the tail starts with a comma and closes it, so head +
// tail is the whole block without facts, and head + ui + tail the block with them. Both parts fix
// the member order, so a reordered or added member in the writer breaks every exact comparison
// built from them.
const std::string kIdentityHead =
    "{\"moduleId\":\"com.halvomusic.velmora\",\"name\":\"Velmora\",\"vendor\":\"Halvo Music\",\"version\":\"0.0.0\","
    "\"hostClass\":\"instrument\",\"target\":\"vst3\",\"sdkVersion\":\"0.0.0\","
    "\"build\":{\"mode\":\"production\",\"configuration\":\"Release\"}";
const std::string kIdentityTail =
    ",\"ratePolicy\":{\"mode\":\"host-native\"},\"state\":{\"version\":1,\"maxBytes\":65536},\"ports\":["
    "{\"id\":\"out\",\"kind\":\"audio\",\"direction\":\"output\",\"busRole\":\"main\",\"channels\":2},"
    "{\"id\":\"midi-in\",\"kind\":\"midi\",\"direction\":\"input\",\"busRole\":\"main\"}]}";

// Runs the identity writer on a fresh string, so the result is the block alone with nothing in
// front of it.
std::string identity(const UiBundleFacts& ui, DiagnosticTarget target = kDiagnosticTargetVst3) {
    std::string out;
    writeDiagnosticIdentityJson(out, target, ui);
    return out;
}

// Outcome of one scanner call. The flag and the text are kept apart because an empty value that
// was found and a key that was not both leave "" in the field.
struct Scan {
    bool taken;
    std::string value;
};

// The capacity passed in must not exceed the 128 bytes of the local field.
Scan scan(const std::string& text, const char* key, std::size_t capacity) {
    char field[128];
    // With no NUL in the filler, the "" expected from a failed scan can only come from the scanner
    // ending the field itself. The filler also shows up in the value if a successful scan forgets
    // the terminator.
    std::memset(field, 'X', sizeof field);
    const bool taken = uiManifestString(text, key, field, capacity);
    return Scan{taken, std::string(field)};
}

// A scratch folder removed with its files when the test ends.
struct TempDir {
    // Empty when the folder could not be made, so tests assert on it before they build paths from
    // it.
    std::string path;
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velmora-ui-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a
        // string that already holds the full pattern.
        path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~TempDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    // The name may contain subfolders, but they must exist already since fopen creates none. The
    // path is returned even when the file could not be opened, so a failed write shows up later as
    // a failed read.
    std::string write(const char* name, const std::string& text) const {
        const std::string file = path + "/" + name;
        // Binary mode keeps the size on disk equal to text.size(), which the limit tests count on.
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return file;
    }
};

}  // namespace

// One fact is enough to bring in the "ui" member, and only facts that are set appear in it. Their
// order is fixed as buildTime, sourceRevision, sha256 although sha256 is set first here. The
// revision r"1 checks that values are quoted as JSON strings, giving r\"1.
TEST(IdentityBlock, WithoutAndWithUiFacts) {
    UiBundleFacts ui;
    EXPECT_EQ(identity(ui), kIdentityHead + kIdentityTail);
    setFieldText(ui.sha256, "ab");
    EXPECT_EQ(identity(ui), kIdentityHead + ",\"ui\":{\"sha256\":\"ab\"}" + kIdentityTail);
    setFieldText(ui.buildTime, "2026-01-02T03:04:05Z");
    setFieldText(ui.sourceRevision, "r\"1");
    EXPECT_EQ(identity(ui), kIdentityHead +
                                ",\"ui\":{\"buildTime\":\"2026-01-02T03:04:05Z\",\"sourceRevision\":\"r\\\"1\","
                                "\"sha256\":\"ab\"}" +
                                kIdentityTail);
}

// Target values 0 to 3 have names of their own. The values 5 and 200 must fall back to the same
// "offline" as 4 instead of leaving the name empty.
TEST(IdentityBlock, TargetNames) {
    const struct {
        std::uint8_t target;
        const char* name;
    } cases[] = {{0, "vst3"}, {1, "clap"}, {2, "au"}, {3, "standalone"}, {4, "offline"}, {5, "offline"}, {200, "offline"}};
    for (const auto& c : cases) {
        // The search text runs on into the next member, so the name has to match as the whole
        // value and in its fixed position.
        EXPECT_NE(identity(UiBundleFacts{}, static_cast<DiagnosticTarget>(c.target))
                      .find(std::string("\"target\":\"") + c.name + "\",\"sdkVersion\""),
                  std::string::npos)
            << c.name;
    }
}

// Each row gives the scanner a text, a key and a field size. Only a key at depth 1 counts, and the
// first such key decides the result: a number as its value ends the scan, even if a later
// duplicate holds a string.
TEST(ManifestScanner, TopLevelStringMembers) {
    const std::string hex64(64, 'f');
    struct Case {
        const char* name;
        std::string text;
        const char* key;
        // A value fits when it is at most capacity - 2 bytes long in the rows below. With 64, a
        // value of 62 is taken and one of 63 is refused whole, not shortened, although 63 bytes
        // and a NUL would fill the field exactly.
        std::size_t capacity;
        bool taken;
        std::string value;
    };
    // Escapes are treated in two ways. In a value being read, the backslash ends the copy, so
    // ab\"cd yields "ab" and still counts as taken. In a string being skipped, an escaped quote
    // does not end the string, so key text quoted inside it is not mistaken for a member.
    const Case cases[] = {
        {"plain", "{\"buildTime\":\"2026\"}", "buildTime", 64, true, "2026"},
        {"white space around the colon", "{ \"buildTime\" \n:\t \"v\" }", "buildTime", 64, true, "v"},
        {"nested member is at depth 2", "{\"a\":{\"sha256\":\"x\"}}", "sha256", 80, false, ""},
        {"nested first, top level later", "{\"a\":{\"sha256\":\"x\"},\"sha256\":\"y\"}", "sha256", 80, true, "y"},
        {"member inside an array", "{\"a\":[{\"sha256\":\"x\"}],\"b\":1}", "sha256", 80, false, ""},
        {"62 bytes fit capacity 64", "{\"sourceRevision\":\"" + std::string(62, 'r') + "\"}", "sourceRevision", 64,
         true, std::string(62, 'r')},
        {"63 bytes do not", "{\"sourceRevision\":\"" + std::string(63, 'r') + "\"}", "sourceRevision", 64, false,
         ""},
        {"64 hex digits fit capacity 80", "{\"sha256\":\"" + hex64 + "\"}", "sha256", 80, true, hex64},
        {"78 bytes fit capacity 80", "{\"sha256\":\"" + std::string(78, 's') + "\"}", "sha256", 80, true,
         std::string(78, 's')},
        {"79 bytes do not", "{\"sha256\":\"" + std::string(79, 's') + "\"}", "sha256", 80, false, ""},
        {"escaped quote cuts the value", "{\"buildTime\":\"ab\\\"cd\"}", "buildTime", 64, true, "ab"},
        {"text ends inside the value", "{\"buildTime\":\"abc", "buildTime", 64, false, ""},
        {"value that is no string stops the scan", "{\"buildTime\":5,\"buildTime\":\"x\"}", "buildTime", 64, false,
         ""},
        {"first match counts", "{\"buildTime\":\"a\",\"buildTime\":\"b\"}", "buildTime", 64, true, "a"},
        {"key text as a value is skipped", "{\"x\":\"buildTime\",\"buildTime\":\"v\"}", "buildTime", 64, true, "v"},
        {"key text inside a string", "{\"n\":\"\\\"buildTime\\\":\\\"bad\\\"\",\"buildTime\":\"good\"}",
         "buildTime", 64, true, "good"},
        {"longer key is no match", "{\"buildTimeX\":\"no\",\"buildTime\":\"yes\"}", "buildTime", 64, true, "yes"},
        {"closer at depth 0 ends the scan", "]{\"buildTime\":\"v\"}", "buildTime", 64, false, ""},
        {"key at the very end", "{\"buildTime\"", "buildTime", 64, false, ""},
        {"empty value", "{\"buildTime\":\"\"}", "buildTime", 64, true, ""},
        {"empty text", "", "buildTime", 64, false, ""},
    };
    for (const Case& c : cases) {
        const Scan s = scan(c.text, c.key, c.capacity);
        EXPECT_EQ(s.taken, c.taken) << c.name;
        EXPECT_EQ(s.value, c.value) << c.name;
    }
    // The smallest field has room for the NUL alone. A one-byte value is refused, while the empty
    // value is accepted and leaves just the terminator.
    char one[1] = {'X'};
    EXPECT_FALSE(uiManifestString("{\"k\":\"v\"}", "k", one, 1));
    EXPECT_TRUE(uiManifestString("{\"k\":\"\"}", "k", one, 1));
    EXPECT_EQ(one[0], '\0');
    // A null key is refused even though the text and the field are usable.
    EXPECT_FALSE(uiManifestString("{\"k\":\"v\"}", nullptr, one, 1));
    // The text need not end in a NUL: only the given range is read.
    const std::string text = "{\"k\":\"value\"}";
    char field[16];
    // The first 9 bytes are {"k":"val, so the range stops inside the value. The closing quote lies
    // in memory just behind it, and a scanner that ran past the view would wrongly succeed.
    EXPECT_FALSE(uiManifestString(std::string_view(text.data(), 9), "k", field, sizeof field));
}

// The three facts are looked up independently: other members are ignored, and a missing one leaves
// its field empty without spoiling the rest. The sha256 inside "nested" must not stand in for the
// absent top-level one.
TEST(ManifestScanner, FactsFromText) {
    const UiBundleFacts facts = uiBundleFactsFromText(
        "{\"name\":\"ui\",\"buildTime\":\"t\",\"nested\":{\"sha256\":\"inner\"},\"sourceRevision\":\"rev\"}");
    EXPECT_EQ(fieldText(facts.buildTime), "t");
    EXPECT_EQ(fieldText(facts.sourceRevision), "rev");
    EXPECT_EQ(fieldText(facts.sha256), "");
}

// The rule cuts the path at its last two slashes and appends /Resources/ui/manifest.json. For
// /x/Velmora.so the first cut leaves /x and the second leaves nothing, which gives
// /Resources/ui/manifest.json. A path with fewer than two slashes has no folder to drop and yields
// an empty string.
TEST(ManifestPath, DropsTheFileAndItsFolder) {
    const struct {
        const char* module;
        const char* manifest;
    } cases[] = {
        {"/home/u/.vst3/Velmora.vst3/Contents/x86_64-linux/Velmora.so",
         "/home/u/.vst3/Velmora.vst3/Contents/Resources/ui/manifest.json"},
        {"/x/Velmora.so", "/Resources/ui/manifest.json"},
        {"/Velmora.so", ""},
        {"a/b.so", ""},
        {"Velmora.so", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(uiManifestPathForModule(c.module), c.manifest) << c.module;
}

TEST(ManifestFile, ReadsUpToOneMebibyte) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string text;
    EXPECT_FALSE(readUiManifestFile((dir.path + "/missing.json").c_str(), text));
    // A null path is reported as a failed read and is not passed on to the file system.
    EXPECT_FALSE(readUiManifestFile(nullptr, text));

    const std::string small = "{\"buildTime\":\"b\",\"sha256\":\"s\"}";
    ASSERT_TRUE(readUiManifestFile(dir.write("small.json", small).c_str(), text));
    EXPECT_EQ(text, small);

    // Exactly the limit is read; one byte more (and a 2 MB file) gives nothing.
    std::string limit = "{\"buildTime\":\"edge\"}";
    // Padding with spaces after the closing brace brings the file to the exact size and keeps its
    // one member readable.
    limit.resize(kUiManifestMaxBytes, ' ');
    ASSERT_TRUE(readUiManifestFile(dir.write("limit.json", limit).c_str(), text));
    EXPECT_EQ(text.size(), kUiManifestMaxBytes);
    EXPECT_EQ(fieldText(uiBundleFactsFromText(text).buildTime), "edge");
    EXPECT_FALSE(readUiManifestFile(dir.write("over.json", limit + " ").c_str(), text));
    // The string still held the full limit text before this call, so a refused file must clear it;
    // otherwise a caller could parse the previous manifest by mistake.
    EXPECT_TRUE(text.empty());
    std::string huge = "{\"buildTime\":\"big\"}";
    huge.resize(2000000, ' ');
    EXPECT_FALSE(readUiManifestFile(dir.write("huge.json", huge).c_str(), text));
    EXPECT_FALSE(readUiManifestFile(dir.path.c_str(), text));  // a folder reads as an error
}

// Builds a small bundle on disk and goes through the whole chain: module path to manifest path,
// file to text, text to facts, facts to identity block.
TEST(ManifestFile, FoundBesideTheModuleInItsBundle) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string contents = dir.path + "/Velmora.vst3/Contents";
    // Both folders have to exist before the writes below, one for the module and one for the
    // manifest.
    ASSERT_EQ(std::system(("mkdir -p '" + contents + "/x86_64-linux' '" + contents + "/Resources/ui'").c_str()), 0);
    // Only the path of the module is used to find the manifest, so any bytes will do as its
    // content.
    const std::string module = dir.write("Velmora.vst3/Contents/x86_64-linux/Velmora.so", "not code");
    // The same module path is read again once the manifest exists and then yields facts, so this
    // function must not remember an earlier empty result.
    EXPECT_EQ(fieldText(readUiBundleFactsForModule(module).sha256), "");  // no manifest yet
    dir.write("Velmora.vst3/Contents/Resources/ui/manifest.json",
              "{\"buildTime\":\"2026-12-18\",\"sourceRevision\":\"abc123\",\"sha256\":\"" +
                  std::string(64, 'e') + "\"}");
    const UiBundleFacts facts = readUiBundleFactsForModule(module);
    EXPECT_EQ(fieldText(facts.buildTime), "2026-12-18");
    EXPECT_EQ(fieldText(facts.sourceRevision), "abc123");
    EXPECT_EQ(fieldText(facts.sha256), std::string(64, 'e'));
    // The match starts at the comma before "ui" and stops after sourceRevision, which ties the
    // facts read from disk to their place in the block.
    EXPECT_NE(identity(facts).find(",\"ui\":{\"buildTime\":\"2026-12-18\",\"sourceRevision\":\"abc123\","),
              std::string::npos);
}

TEST(ManifestFile, ModuleImageAndProcessCache) {
    // In this test the code lives in the test program itself, whose folder holds no
    // bundle: the path is real and absolute, and no facts are found beside it.
    const std::string image = currentModuleImagePath();
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image[0], '/');
    EXPECT_EQ(access(image.c_str(), R_OK), 0);
    char exe[4096];
    // readlink writes no terminator, so one byte is held back here and the NUL is set by hand at
    // the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    char real[4096];
    // Links are resolved before the comparison, since the image path is expected in its real form.
    ASSERT_NE(realpath(exe, real), nullptr);
    EXPECT_EQ(image, real);

    // Each thread writes its own slot and the slots are read only after both joins, so the test
    // itself has no data race. Equal addresses show that two possibly simultaneous first calls end
    // up with one shared object.
    const UiBundleFacts* seen[2] = {};
    std::thread a([&] { seen[0] = &uiBundleFacts(); });
    std::thread b([&] { seen[1] = &uiBundleFacts(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &uiBundleFacts());
    std::string out;
    // The overload without a facts argument must also produce no "ui" member here, as no manifest
    // lies beside the test program.
    writeDiagnosticIdentityJson(out, kDiagnosticTargetVst3);
    EXPECT_EQ(out, kIdentityHead + kIdentityTail);
}

// Empty texts and an unset lastStateBytes are left out, while the count and the two flags are
// written even at their defaults.
TEST(PresetStateBlock, MinimalAndFull) {
    PresetStateFacts p;
    std::string out;
    writeDiagnosticPresetStateJson(out, p);
    EXPECT_EQ(out, "{\"factoryCount\":0,\"dirty\":false,\"userPresetsSupported\":false}");

    p.factoryCount = 12;
    setFieldText(p.currentId, "factory.gender");
    setFieldText(p.currentName, "Gender \"Wayang\"");
    p.dirty = true;
    p.userPresetsSupported = true;
    // The number writer picks the shorter notation, so 100000 appears as 1e+05.
    p.lastStateBytes = 100000;
    p.bank.valid = true;  // valid but without an id: no bank block
    out.clear();
    writeDiagnosticPresetStateJson(out, p);
    EXPECT_EQ(out,
              "{\"factoryCount\":12,\"currentId\":\"factory.gender\",\"currentName\":\"Gender \\\"Wayang\\\"\","
              "\"dirty\":true,\"userPresetsSupported\":true,\"lastStateBytes\":1e+05}");

    setFieldText(p.bank.id, "gamelan");
    // Zero is a real count and must be written; it is not the mark for "not known".
    p.bank.padCount = 0;
    out.clear();
    writeDiagnosticPresetStateJson(out, p);
    // The second closing brace ends the outer object, so the bank is also checked to be the last
    // member.
    EXPECT_NE(out.find(",\"lastStateBytes\":1e+05,\"bank\":{\"id\":\"gamelan\",\"padCount\":0}}"),
              std::string::npos)
        << out;
    p.bank.valid = false;  // an id but not valid: no bank block
    out.clear();
    writeDiagnosticPresetStateJson(out, p);
    EXPECT_EQ(out.find("\"bank\""), std::string::npos);
}

// The id is written even when empty. The other members appear only once they are set, in a fixed
// order.
TEST(BankBlock, AbsentAndPresentMembers) {
    BankFacts b;
    std::string out;
    writeDiagnosticBankJson(out, b);
    EXPECT_EQ(out, "{\"id\":\"\"}");

    setFieldText(b.id, "bank");
    setFieldText(b.name, "Bank");
    setFieldText(b.kind, "sampler");
    setFieldText(b.version, "1.0");
    setFieldText(b.sha256, std::string(64, 'a').c_str());
    setFieldText(b.source, "user-folder");
    setFieldText(b.entryId, "e1");
    // Zero in index and chokeGroups has to reach the output, because an absent number is marked by
    // -1.
    b.index = 0;
    b.zoneCount = 3;
    b.roundRobinGroups = 1;
    b.chokeGroups = 0;
    b.velocityLayers = 4;
    b.padCount = 16;
    out.clear();
    writeDiagnosticBankJson(out, b);
    EXPECT_EQ(out, "{\"id\":\"bank\",\"name\":\"Bank\",\"kind\":\"sampler\",\"version\":\"1.0\",\"sha256\":\"" +
                       std::string(64, 'a') +
                       "\",\"source\":\"user-folder\",\"entryId\":\"e1\",\"index\":0,\"zoneCount\":3,"
                       "\"roundRobinGroups\":1,\"chokeGroups\":0,\"velocityLayers\":4,\"padCount\":16}");
}

// With no banks compiled in, every index is out of range and the optional banks text is left out
// entirely.
TEST(CompiledBanks, NoneInThisModule) {
    EXPECT_EQ(compiledBankCount(), 0u);
    BankFacts b;
    // The facts are filled with wrong values first, so the checks below can tell a full reset from
    // a struct that was left alone.
    b.valid = true;
    b.index = 3;
    b.zoneCount = b.roundRobinGroups = b.chokeGroups = b.velocityLayers = b.padCount = 5;
    // These fills leave no NUL anywhere in the two fields, so a reset that skipped them would be
    // noticed.
    std::memset(b.id, 'x', sizeof b.id);
    std::memset(b.entryId, 'x', sizeof b.entryId);
    EXPECT_FALSE(describeCompiledBank(0, b));
    EXPECT_FALSE(describeCompiledBank(7, b));
    EXPECT_FALSE(b.valid);
    // -1 is the "absent" value that the bank writer leaves out, so a failed lookup must restore it
    // in all six numbers.
    for (std::int32_t v : {b.index, b.zoneCount, b.roundRobinGroups, b.chokeGroups, b.velocityLayers, b.padCount})
        EXPECT_EQ(v, -1);
    for (std::string_view t : {fieldText(b.id), fieldText(b.name), fieldText(b.kind), fieldText(b.version),
                               fieldText(b.sha256), fieldText(b.source), fieldText(b.entryId)})
        EXPECT_TRUE(t.empty());
    EXPECT_EQ(b.id[127], '\0');  // the whole field, not only its first byte
    EXPECT_EQ(b.entryId[95], '\0');
    std::string out = "x";
    EXPECT_FALSE(writeDiagnosticBanksJson(out));
    // A false return also means that nothing was appended, so a caller can go on with the same
    // string.
    EXPECT_EQ(out, "x");
    out.clear();
    writeDiagnosticCapabilitiesJson(out);
    EXPECT_EQ(out, "{\"feeds\":[],\"commands\":[],\"maxFeedHz\":0}");
}

// The blocks are appended to an object the caller has opened. Each starts with a comma, and the
// final brace of the outer object is left to the caller, which is why the expected text ends with
// the brace of presetState.
TEST(HelloBlocks, HostOnlyOnceTheRateIsKnown) {
    HostFacts host;
    PresetStateFacts preset;
    const UiBundleFacts ui;
    std::string out = "{\"type\":\"halvo.hello\"";
    appendDiagnosticHelloBlocks(out, kDiagnosticTargetVst3, host, preset, ui);
    EXPECT_EQ(out, "{\"type\":\"halvo.hello\",\"identity\":" + kIdentityHead + kIdentityTail +
                       ",\"diagnostics\":{\"feeds\":[],\"commands\":[],\"maxFeedHz\":0},"
                       "\"presetState\":{\"factoryCount\":0,\"dirty\":false,\"userPresetsSupported\":false}");

    // A sample rate is enough to add the host member, placed between identity and diagnostics.
    host.sampleRate = 44100;
    out.clear();
    appendDiagnosticHelloBlocks(out, kDiagnosticTargetVst3, host, preset, ui);
    std::string hostText;
    // The expected host text comes from the host writer itself, so this checks where the block
    // goes and not what it contains.
    writeDiagnosticHostJson(hostText, host);
    EXPECT_NE(out.find(kIdentityTail + ",\"host\":" + hostText + ",\"diagnostics\":"), std::string::npos) << out;
    // rfind with start 0 is a prefix test: the leading comma is written even into an empty string.
    EXPECT_EQ(out.rfind(",\"identity\":", 0), 0u);
}
