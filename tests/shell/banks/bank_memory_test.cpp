// What a bank load holds at its peak, measured in a child process: the resident
// high-water mark (VmHWM) of a fresh process that only loads the bank. The large
// files are sparse, so the tests cost little disk, and the comparisons are
// between two loads in the same build, so a sanitizer's own heap overhead is
// common to both sides.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sha256.h"
#include "shell/banks/bank_loader.h"
#include "tests/shell/banks/bank_fixture.h"
#include "tests/shell/banks/wav_writer.h"

namespace halvo {
namespace {

using namespace banktest;
using O = RuntimeBankOutcome;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// What a child reports of its load.
struct Measured {
    int outcome = -1;
    std::uint64_t zones = 0;
    std::uint64_t arenaFrames = 0;
    std::uint64_t peakKiB = 0;
    char error[256] = {};
};

std::uint64_t statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n));
    }
    return 0;
}

// Loads the bank in a forked child whose high-water mark is reset first, so the
// peak is the load's own.
Measured measureLoad(const std::string& folder) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Measured m;
        // "5" resets the peak resident set size to the current one.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const std::uint64_t before = statusKiB("VmHWM:");
        {
            RuntimeBankLoad load = loadRuntimeBank(folder, 0, "");
            m.outcome = static_cast<int>(load.outcome);
            m.zones = load.bank.zones.size();
            m.arenaFrames = load.bank.arena.size();
            std::snprintf(m.error, sizeof m.error, "%s", load.error.c_str());
        }
        const std::uint64_t after = statusKiB("VmHWM:");
        m.peakKiB = after > before ? after - before : 0;
        const ssize_t wrote = write(pipeEnds[1], &m, sizeof m);
        _exit(wrote == static_cast<ssize_t>(sizeof m) ? 0 : 1);
    }
    close(pipeEnds[1]);
    Measured m;
    std::size_t got = 0;
    while (got < sizeof m) {
        const ssize_t n = read(pipeEnds[0], reinterpret_cast<char*>(&m) + got, sizeof m - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(got, sizeof m);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return m;
}

// A sparse file of `bytes` zero bytes.
void sparseFile(const TempFolder& bank, const std::string& rel, std::uint64_t bytes) {
    const std::string path = bank.path() + "/" + rel;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    close(fd);
}

std::string zerosSha256(std::uint64_t bytes) {
    std::vector<unsigned char> zeros(MiB);
    platform::Sha256Stream digest;
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
        digest.update(zeros.data(), n);
        left -= n;
    }
    return digest.finishHex();
}

const std::vector<unsigned char> kPlayed = rampWav(4800, 48000);

// One small played WAV; `extra` entries are appended to the asset table.
void writeBank(const TempFolder& bank, const std::string& extra) {
    bank.write("played.wav", kPlayed);
    bank.write("bank.json", "{\"format\":\"halvo-sound-pack/v1\",\"id\":\"big\",\"assetTable\":[" +
                                assetEntry("played", "played.wav", kPlayed) + extra +
                                "],\"instruments\":[{\"id\":\"i\",\"document\":\"inst.json\"}]}");
    bank.write("inst.json", "{\"format\":\"halvo-sampler-instrument/v1\",\"zones\":[{\"id\":\"z\",\"assetId\":"
                            "\"played\"}]}");
}

// One large file listed under eight ids that no zone plays costs the load no
// more than the same bank without them: assets are streamed, never held.
TEST(BankLoadMemory, UnplayedAssetsAreNeverHeld) {
    TempFolder plain;
    writeBank(plain, "");
    const Measured base = measureLoad(plain.path());
    ASSERT_EQ(base.outcome, 0) << base.error;

    for (const std::uint64_t size : {64 * MiB, 256 * MiB}) {
        TempFolder bank;
        sparseFile(bank, "big.bin", size);
        const std::string sha = zerosSha256(size);
        std::string extra;
        for (int i = 0; i < 8; ++i) {
            extra += ",{\"id\":\"big" + std::to_string(i) + "\",\"path\":\"big.bin\",\"sha256\":\"" + sha +
                     "\",\"bytes\":" + std::to_string(size) + "}";
        }
        writeBank(bank, extra);
        const Measured m = measureLoad(bank.path());
        EXPECT_EQ(m.outcome, 0) << m.error;
        EXPECT_EQ(m.zones, base.zones);
        EXPECT_EQ(m.arenaFrames, base.arenaFrames);
        EXPECT_EQ(m.arenaFrames, 4800u);
        EXPECT_LT(m.peakKiB, base.peakKiB + 48 * 1024) << size / MiB << " MiB file";
        std::printf("peak of the load, %llu MiB file under 8 ids: %llu KiB (without them: %llu KiB)\n",
                    static_cast<unsigned long long>(size / MiB), static_cast<unsigned long long>(m.peakKiB),
                    static_cast<unsigned long long>(base.peakKiB));
    }
}

// A played WAV whose samples would take more than the load budget is refused
// from its header, before the arena is taken.
TEST(BankLoadMemory, ABankOverTheBudgetIsRefusedBeforeItGrows) {
    TempFolder bank;
    // 16-bit mono: 600 MiB of data is 300 Mi frames, 1.2 GiB of float samples.
    const std::uint64_t dataBytes = 600 * MiB;
    std::vector<unsigned char> header = riff({});
    putChunk(header, "fmt ", fmtBody(1, 1, 48000, 16));
    put32(header, 0);  // room for the data chunk's header, written below
    put32(header, 0);
    const std::uint64_t fileBytes = header.size() + dataBytes;
    // RIFF size, then the data chunk's id and size.
    header[4] = header[5] = header[6] = header[7] = 0;
    const std::uint32_t riffSize = static_cast<std::uint32_t>(fileBytes - 8);
    std::memcpy(header.data() + 4, &riffSize, 4);
    std::memcpy(header.data() + header.size() - 8, "data", 4);
    const std::uint32_t dataSize = static_cast<std::uint32_t>(dataBytes);
    std::memcpy(header.data() + header.size() - 4, &dataSize, 4);
    bank.write("huge.wav", header);
    ASSERT_EQ(truncate((bank.path() + "/huge.wav").c_str(), static_cast<off_t>(fileBytes)), 0);
    bank.write("bank.json", "{\"format\":\"halvo-sound-pack/v1\",\"id\":\"huge\",\"assetTable\":["
                            "{\"id\":\"huge\",\"path\":\"huge.wav\"}],"
                            "\"instruments\":[{\"id\":\"i\",\"document\":\"inst.json\"}]}");
    bank.write("inst.json", "{\"format\":\"halvo-sampler-instrument/v1\",\"zones\":[{\"assetId\":\"huge\"}]}");

    const Measured m = measureLoad(bank.path());
    EXPECT_EQ(m.outcome, static_cast<int>(O::bankTooLarge));
    const std::uint64_t needed = (dataBytes / 2) * sizeof(float) + MiB;
    EXPECT_EQ(std::string(m.error), "bank needs " + std::to_string(needed) +
                                        " bytes to load, more than the 1073741824-byte budget of one bank load");
    EXPECT_LT(m.peakKiB, 48u * 1024u);
}

// A played asset replaced between its verification and its decoding (while the
// loader reads a preset document) fails as a digest mismatch, with or without a
// digest in the manifest: the bytes decoded are checked against the digest
// verified.
TEST(BankLoadMemory, APlayedAssetSwappedAfterVerificationFailsAsADigestMismatch) {
    std::vector<unsigned char> swapped = kPlayed;
    swapped.back() ^= 0x01;  // same size, other samples
    // A large preset document keeps the loader busy between the two passes.
    std::string params = "{\"params\":{\"a\":1";
    while (params.size() < 2 * MiB) params += ",\"p" + std::to_string(params.size()) + "\":0.5";
    params += "}}";
    const std::string entries[] = {
        assetEntry("played", "played.wav", kPlayed),
        "{\"id\":\"played\",\"path\":\"played.wav\",\"bytes\":" + std::to_string(kPlayed.size()) + "}",
    };
    for (const std::string& entry : entries) {
        TempFolder bank;
        bank.write("swap.wav", swapped);
        bank.write("preset.json", params);
        writeBank(bank, "");
        bank.write("bank.json", "{\"format\":\"halvo-sound-pack/v1\",\"id\":\"big\",\"assetTable\":[" + entry +
                                    "],\"presets\":[{\"id\":\"p\",\"document\":\"preset.json\"}],"
                                    "\"instruments\":[{\"id\":\"i\",\"document\":\"inst.json\"}]}");

        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, (bank.path() + "/preset.json").c_str(), IN_OPEN), 0);
        std::thread swapper([&] {
            char event[sizeof(inotify_event) + 256];
            if (read(watch, event, sizeof event) > 0) {
                std::rename((bank.path() + "/swap.wav").c_str(), (bank.path() + "/played.wav").c_str());
            }
        });
        const RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
        swapper.join();
        close(watch);
        EXPECT_EQ(load.outcome, O::bankHashMismatch) << entry;
        EXPECT_EQ(load.error, "asset \"played\" sha256 " + sha256Of(swapped).substr(0, 16) +
                                  "\xE2\x80\xA6 does not match the manifest");
        EXPECT_TRUE(load.bank.arena.empty());
    }
}

}  // namespace
}  // namespace halvo
