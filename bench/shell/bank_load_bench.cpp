// Loading a bank with about 100 MiB of played WAV assets: the loader against
// the whole-file path it replaced, which read every asset into memory in one
// read, hashed that buffer, decoded it into a sample vector and copied the
// samples into the arena. The new loader reads a played asset's chunk headers
// while verifying, then reads it once, in pieces, hashing and decoding straight
// into the arena (unplayed assets only pass through the digest). It should take
// at most 1.1x the whole-file path.
//
// BM_LoaderOverWholeFile loads the bank with each path in turn, in interleaved
// rounds, and reports counter `ratio` (new / whole-file); the plain cases are
// there for absolute times. Run it pinned to one core (taskset -c N). The bank is
// written to a temporary folder at set-up: ten 16-bit stereo 48 kHz files of
// 10 MiB each, every one played by a zone, with sizes and digests declared.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "shell/banks/bank_files.h"
#include "shell/banks/bank_json.h"
#include "shell/banks/bank_loader.h"
#include "shell/banks/wav_decoder.h"

namespace {

constexpr int ASSETS = 10;
constexpr std::uint32_t ASSET_DATA_BYTES = 10u << 20;

void put16(std::vector<unsigned char>& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A 16-bit stereo 48 kHz file of pseudo-random samples.
std::vector<unsigned char> noiseWav(std::uint32_t seed) {
    std::vector<unsigned char> b = {'R', 'I', 'F', 'F'};
    put32(b, 36 + ASSET_DATA_BYTES);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, 48000);
    put32(b, 48000 * 4);
    put16(b, 4);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, ASSET_DATA_BYTES);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint32_t i = 0; i < ASSET_DATA_BYTES / 2; ++i) {
        x = x * 1664525u + 1013904223u;
        put16(b, x >> 16);
    }
    return b;
}

// The bank folder, written once per process and removed at exit.
class BenchBank {
public:
    BenchBank() {
        std::string templ = (std::filesystem::temp_directory_path() / "velmora-bank-bench-XXXXXX").string();
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) return;
        path_ = name.data();
        std::string assets, zones;
        for (int i = 0; i < ASSETS; ++i) {
            const std::vector<unsigned char> bytes = noiseWav(static_cast<std::uint32_t>(i));
            const std::string file = "samples/a" + std::to_string(i) + ".wav";
            write(file, bytes);
            assets += std::string(i == 0 ? "" : ",") + "{\"id\":\"a" + std::to_string(i) + "\",\"path\":\"" + file +
                      "\",\"sha256\":\"" + halvo::sha256Hex(bytes.data(), bytes.size()) +
                      "\",\"bytes\":" + std::to_string(bytes.size()) + "}";
            zones += std::string(i == 0 ? "" : ",") + "{\"id\":\"z" + std::to_string(i) + "\",\"assetId\":\"a" +
                     std::to_string(i) + "\",\"lowKey\":" + std::to_string(36 + i) +
                     ",\"highKey\":" + std::to_string(36 + i) + "}";
        }
        const std::string manifest = "{\"format\":\"halvo-sound-pack/v1\",\"id\":\"bench\",\"assetTable\":[" +
                                     assets + "],\"instruments\":[{\"id\":\"i\",\"document\":\"inst.json\"}]}";
        write("bank.json", std::vector<unsigned char>(manifest.begin(), manifest.end()));
        const std::string inst = "{\"format\":\"halvo-sampler-instrument/v1\",\"zones\":[" + zones + "]}";
        write("inst.json", std::vector<unsigned char>(inst.begin(), inst.end()));
    }
    ~BenchBank() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    void write(const std::string& rel, const std::vector<unsigned char>& bytes) {
        const std::filesystem::path p = std::filesystem::path(path_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string path_;
};

const BenchBank& bank() {
    static const BenchBank b;
    return b;
}

// ---- the whole-file path, as the loader had it --------------------------------
// Manifest, every asset read whole and hashed, the instrument document, each
// used asset decoded from its buffer into a sample vector, the arena built from
// those vectors in order of first use. Zone staging, the same on both paths and
// a matter of microseconds, is left out.
std::size_t wholeFileLoad(const std::string& folder) {
    using halvo::JsonValue;
    std::vector<unsigned char> manifestBytes;
    if (halvo::readBankFile(folder, "bank.json", manifestBytes, halvo::kBankDocumentMaxBytes) !=
        halvo::BankFileRead::ok) {
        return 0;
    }
    JsonValue manifest;
    if (!halvo::parseJsonDocument(manifestBytes, manifest)) return 0;
    const std::string manifestSha256 = halvo::sha256Hex(manifestBytes.data(), manifestBytes.size());
    manifestBytes = std::vector<unsigned char>();
    struct VerifiedAsset {
        std::string path;
        std::vector<unsigned char> bytes;
    };
    std::map<std::string, VerifiedAsset> verified;
    for (const JsonValue& entry : manifest.find("assetTable")->items) {
        const std::string id = entry.str("id", "");
        VerifiedAsset asset{entry.str("path", ""), {}};
        if (halvo::readBankFile(folder, asset.path, asset.bytes) != halvo::BankFileRead::ok) return 0;
        const JsonValue* declared = entry.find("bytes");
        if (declared != nullptr && static_cast<std::size_t>(declared->number) != asset.bytes.size()) return 0;
        if (halvo::sha256Hex(asset.bytes.data(), asset.bytes.size()) != entry.str("sha256", "")) return 0;
        verified[id] = std::move(asset);
    }
    std::vector<unsigned char> documentBytes;
    if (halvo::readBankFile(folder, "inst.json", documentBytes, halvo::kBankDocumentMaxBytes) !=
        halvo::BankFileRead::ok) {
        return 0;
    }
    JsonValue doc;
    if (!halvo::parseJsonDocument(documentBytes, doc)) return 0;
    const JsonValue* zones = doc.find("zones");
    std::map<std::string, halvo::WavAudio> decoded;
    for (const JsonValue& zone : zones->items) {
        const std::string assetId = zone.str("assetId", "");
        if (decoded.count(assetId) != 0) continue;
        halvo::WavAudio audio;
        std::string error;
        if (!halvo::decodeWav(verified[assetId].bytes, audio, error)) return 0;
        verified[assetId].bytes = std::vector<unsigned char>();
        decoded.emplace(assetId, std::move(audio));
    }
    std::uint64_t arenaFrames = 0;
    for (const auto& [id, audio] : decoded) arenaFrames += audio.samples.size();
    std::vector<float> arena;
    arena.reserve(static_cast<std::size_t>(arenaFrames));
    std::map<std::string, std::size_t> placed;
    for (const JsonValue& zone : zones->items) {
        const std::string assetId = zone.str("assetId", "");
        if (placed.count(assetId) != 0) continue;
        halvo::WavAudio& audio = decoded[assetId];
        placed[assetId] = arena.size();
        arena.insert(arena.end(), audio.samples.begin(), audio.samples.end());
        audio.samples = std::vector<float>();
    }
    benchmark::DoNotOptimize(manifestSha256.data());
    benchmark::DoNotOptimize(arena.data());
    return arena.size();
}

std::size_t streamedLoad(const std::string& folder) {
    halvo::RuntimeBankLoad load = halvo::loadRuntimeBank(folder, 0, "");
    benchmark::DoNotOptimize(load.bank.arena.data());
    return load.outcome == halvo::RuntimeBankOutcome::ok ? load.bank.arena.size() : 0;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

template <std::size_t (*Load)(const std::string&)>
void BM_Load(benchmark::State& state) {
    const std::string& folder = bank().path();  // written before the clock runs
    for (auto _ : state) {
        if (Load(folder) == 0) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ASSETS * ASSET_DATA_BYTES);
}

void BM_LoaderOverWholeFile(benchmark::State& state) {
    const std::string& folder = bank().path();
    double streamed = 0, whole = 0;
    bool same = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::size_t a = streamedLoad(folder);
        const auto t1 = std::chrono::steady_clock::now();
        const std::size_t b = wholeFileLoad(folder);
        const auto t2 = std::chrono::steady_clock::now();
        same = same && a == b && a != 0;
        streamed += seconds(t0, t1);
        whole += seconds(t1, t2);
    }
    if (!same) state.SkipWithError("the two paths staged different arenas");
    state.counters["ratio"] = whole > 0 ? streamed / whole : 0;
}

}  // namespace

BENCHMARK(BM_Load<wholeFileLoad>)->Name("BM_WholeFileLoad")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load<streamedLoad>)->Name("BM_StreamedLoad")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderOverWholeFile)->Unit(benchmark::kMillisecond)->MinTime(5.0);

BENCHMARK_MAIN();
