// Golden renders: every scenario of golden/scenarios.txt played through the
// exports must hash to the reference model's digest in golden/sha256.txt.
#include "kernel/velmod.h"
#include "kernel/velmod_internal.h"
#include "tests/kernel/kernel_scenarios.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <xmmintrin.h>
#include <fstream>
#include <map>
#include <sstream>

namespace kerneltest {

// Each digest byte gives two lowercase digits, high half first, so 0xA3 becomes "a3" and a SHA-256
// digest is 64 characters long.
std::string sha256Hex(const void *data, size_t n) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data, n, md, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Commands attach to the scenario pushed last, so the file must have a scenario line before its
// first command. A file that can't be opened gives an empty list.
std::vector<Scenario> loadScenarios(const std::string &path) {
    std::vector<Scenario> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream ws(line);
        std::string op;
        if (!(ws >> op)) continue;
        // One line expands to 11 x 5 = 55 complete scenarios, with names such as
        // "recipe-3-tuning-2".
        if (op == "@recipes-by-tuning") {
            for (int r = 0; r < 11; ++r)
                for (int t = 0; t < 5; ++t) {
                    Scenario s;
                    s.name = "recipe-" + std::to_string(r) + "-tuning-" + std::to_string(t);
                    // Sets parameters 0 and 10, strikes key 64 at 0.8, then renders 8 blocks of
                    // 128 frames, 1024 in all.
                    s.commands = {{'p', 0, double(r), 0}, {'p', 10, double(t), 0}, {'n', 64, 0.8, 0}, {'r', 8, 128, 0}};
                    out.push_back(s);
                }
            continue;
        }
        if (op == "scenario") {
            Scenario s;
            ws >> s.name >> s.rate;
            out.push_back(s);
            continue;
        }
        // Starts zeroed because a read past the end of the line leaves its field alone: "on 60
        // 0.8" keeps frame 0.
        Command c{};
        if (op == "param") {
            c.op = 'p';
            ws >> c.a >> c.b >> c.frame;
        } else if (op == "on") {
            c.op = 'n';
            ws >> c.a >> c.b >> c.frame;
        } else if (op == "off") {
            c.op = 'f';
            ws >> c.a >> c.frame;
        } else if (op == "run") {
            c.op = 'r';
            ws >> c.a >> c.b;
        } else {
            ADD_FAILURE() << "unknown scenario line: " << line;
            continue;
        }
        out.back().commands.push_back(c);
    }
    return out;
}

// Returns the digest of the rendered samples, or an empty string if any call fails, which can't
// match a real digest. The runtime must be initialised first.
std::string playScenario(const Scenario &s) {
    const double h = tnpr_velmod_create(128, 0, 2, s.rate);
    if (h == 0) return {};
    const uint32_t handle = static_cast<uint32_t>(h);
    std::vector<float> stream;
    bool ok = true;
    for (const Command &c : s.commands) {
        const uint32_t a = static_cast<uint32_t>(c.a);
        switch (c.op) {
        // Once ok is false the && skips the call, so nothing more is pushed after the first
        // failure.
        case 'p': ok = ok && tnpr_velmod_push_event(handle, 1, c.frame, a, c.b) == 0; break;
        case 'n': ok = ok && tnpr_velmod_push_event(handle, 2, c.frame, a, c.b) == 0; break;
        case 'f': ok = ok && tnpr_velmod_push_event(handle, 3, c.frame, a, 0) == 0; break;
        case 'r':
            for (int i = 0; i < int(c.a); ++i) {
                const uint32_t frames = static_cast<uint32_t>(c.b);
                ok = ok && tnpr_velmod_process(handle, frames) == 0;
                float *data = nullptr;
                size_t count = 0;
                tnpr_velmod_output_view(handle, &data, &count);
                ok = ok && count == 256;
                // Leaves the block loop only; the handle is still destroyed below.
                if (!ok) break;
                // The channels lie 128 samples apart however few frames were asked for: a run of
                // 64 takes samples 0 to 63 and then 128 to 191. The digest therefore depends on
                // the block sizes as well as the sound.
                stream.insert(stream.end(), data, data + frames);
                stream.insert(stream.end(), data + 128, data + 128 + frames);
            }
            break;
        }
    }
    tnpr_velmod_destroy(handle);
    if (!ok) return {};
    return sha256Hex(stream.data(), stream.size() * sizeof(float));
}

namespace {

// The committed scenarios and their digests by name.
std::vector<Scenario> goldenScenarios() {
    return loadScenarios(std::string(VELMORA_KERNEL_GOLDEN_DIR) + "/scenarios.txt");
}

std::map<std::string, std::string> goldenDigests() {
    std::map<std::string, std::string> want;
    std::ifstream in(std::string(VELMORA_KERNEL_GOLDEN_DIR) + "/sha256.txt");
    std::string name, digest;
    while (in >> name >> digest) want[name] = digest;
    return want;
}

TEST(KernelGolden, EveryScenarioMatchesTheReferenceModel) {
    const auto scenarios = goldenScenarios();
    ASSERT_GE(scenarios.size(), 70u);
    auto want = goldenDigests();
    ASSERT_EQ(want.size(), scenarios.size());

    tnpr_velmod_runtime_init();
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        // Checked before want[s.name], which would insert an empty string for a missing name, and
        // that equals what a failed render returns.
        ASSERT_TRUE(want.count(s.name));
        EXPECT_EQ(playScenario(s), want[s.name]);
    }
}

// Hosts often run their audio threads with flush-to-zero and
// denormals-are-zero set; the output must not depend on it.
TEST(KernelGolden, TheCallersFloatingPointModeChangesNoBit) {
    const auto scenarios = goldenScenarios();
    auto want = goldenDigests();

    tnpr_velmod_runtime_init();
    const unsigned saved = _mm_getcsr();
    const unsigned modes[] = {saved | 0x8040u,                      // flush-to-zero and denormals-are-zero
                              (saved & ~0x6000u) | 0x2000u};        // rounding down
    for (unsigned csr : modes) {
        for (const Scenario &s : scenarios) {
            SCOPED_TRACE(s.name);
            // The altered mode covers the render alone. It is read back and the saved one restored
            // before the checks run.
            _mm_setcsr(csr);
            const std::string got = playScenario(s);
            const unsigned after = _mm_getcsr();
            _mm_setcsr(saved);
            EXPECT_EQ(got, want[s.name]);
            // The low six bits are sticky exception flags that ordinary arithmetic raises, so only
            // the control bits are compared.
            EXPECT_EQ(after & ~0x3Fu, csr & ~0x3Fu);  // the caller's mode is given back
        }
    }
}

// The renderer has copies for SSE2, AVX and AVX-512, picked by what the
// processor has; each level it can run here must give the same bits.
TEST(KernelGolden, EveryInstructionSetGivesTheSameBits) {
    const auto scenarios = goldenScenarios();
    auto want = goldenDigests();

    tnpr_velmod_runtime_init();
    for (int limit : {0, 1}) {
        SCOPED_TRACE(limit);
        velmora::setRenderIsaLimit(limit);
        for (const Scenario &s : scenarios) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(playScenario(s), want[s.name]);
        }
    }
    // The limit outlives this test, so it is raised again for those that follow. The loop uses
    // EXPECT, which doesn't return early, so this line is reached even after a mismatch.
    velmora::setRenderIsaLimit(2);
}

// From AVX on, two float voices of one recipe length render side by side;
// the SSE2 copy renders every voice alone. Where a pair comes apart (one
// voice ends in mid-call, in the held, the decaying or the released
// envelope, while the other goes on, still striking or not) and where
// recipe lengths mix, both must give the same bits.
TEST(KernelGolden, PairedVoicesGiveTheBitsOfLoneOnes) {
    using C = Command;
    const std::vector<Scenario> scenarios = {
        // Short decay for the first voice, open for the second: once the
        // second note is on, both hold, and the first ends at frame 4800.
        {"held-ends-beside-partner", 48000,
         {C{'p', 8, 0.05, 0}, C{'n', 60, 0.9, 0}, C{'r', 1, 128, 0}, C{'p', 8, 4, 0}, C{'n', 62, 0.9, 0},
          C{'r', 45, 128, 0}}},
        // The second voice released over 960 frames while the first rings.
        {"released-ends-beside-partner", 48000,
         {C{'n', 60, 0.9, 0}, C{'n', 62, 0.9, 0}, C{'r', 4, 128, 0}, C{'p', 9, 0.02, 0}, C{'f', 62, 0, 0},
          C{'r', 12, 128, 0}}},
        // The first voice decays and ends at frame 4800, 64 frames into the
        // softest (576-frame) strike of its partner.
        {"ends-while-partner-strikes", 48000,
         {C{'p', 8, 0.05, 0}, C{'n', 60, 0.9, 0}, C{'r', 37, 128, 0}, C{'p', 6, 0, 0}, C{'n', 62, 0.9, 0},
          C{'r', 8, 128, 0}}},
        // A strike in mid-call beside a ringing voice, and recipes of
        // different lengths (six, five and three modes) among the voices.
        {"mixed-lengths-mid-call", 48000,
         {C{'n', 60, 0.9, 0}, C{'r', 2, 128, 0}, C{'n', 62, 0.8, 50}, C{'r', 1, 128, 0}, C{'p', 0, 3, 0},
          C{'n', 64, 0.7, 0}, C{'n', 65, 0.6, 0}, C{'r', 1, 128, 0}, C{'p', 0, 10, 0}, C{'n', 67, 0.9, 0},
          C{'n', 69, 0.9, 0}, C{'n', 71, 0.5, 30}, C{'r', 8, 128, 0}}},
    };

    tnpr_velmod_runtime_init();
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        velmora::setRenderIsaLimit(0);
        const std::string alone = playScenario(s);
        ASSERT_FALSE(alone.empty());
        for (int limit : {1, 2}) {
            SCOPED_TRACE(limit);
            velmora::setRenderIsaLimit(limit);
            EXPECT_EQ(playScenario(s), alone);
        }
    }
    velmora::setRenderIsaLimit(2);
}

}  // namespace
}  // namespace kerneltest
