// The UTF-16 index cache against a naive full scan, plus the entry rules:
// rotation, growth into the sparse table, checkpoints, purge and reset.

#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/core/tnr_utf16.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The caller owns the returned reference and gives it back with tnr_str_release. The length is
// passed along, so zero bytes in the text don't end it.
tnr_str *mk(const std::string &t) { return tnr_str_new(reinterpret_cast<const uint8_t *>(t.data()), t.size()); }

// The model: walk from the start every time.
uint64_t naive_u16_at(const std::string &s, uint64_t b) {
    // A character that b falls into is counted whole: in "a\xC3\xA9", offset 2 gives 2, the index
    // after the second character. Offsets past the end give the total.
    uint64_t pos = 0, units = 0;
    while (pos < b && pos < s.size()) {
        const auto c = static_cast<uint8_t>(s[pos]);
        units += c >= 0xF0 ? 2 : 1;
        // The lead byte alone decides the step, so this walk is meant for well-formed UTF-8.
        pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    return units;
}

uint64_t naive_byte_at(const std::string &s, uint64_t u, bool *inside) {
    uint64_t pos = 0, units = 0;
    *inside = false;
    while (units < u && pos < s.size()) {
        const auto c = static_cast<uint8_t>(s[pos]);
        const uint64_t cu = c >= 0xF0 ? 2 : 1;
        // The index falls between the two units of a pair, so the position stays at the
        // character's first byte. For one four-byte character and u = 1, 0 + 2 > 1 gives byte 0
        // with inside set.
        if (units + cu > u) {
            *inside = true;
            break;
        }
        units += cu;
        pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    return pos;
}

// Random UTF-8 text; ascii_per_mille of the characters are ASCII.
std::string random_text(std::mt19937 &rng, size_t bytes, unsigned ascii_per_mille) {
    static const char *const wide[] = {"\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xEF\xBF\xBD",
                                       "\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88"};
    std::string s;
    // Whole characters are added, so the result can be up to three bytes longer than asked for.
    while (s.size() < bytes) {
        // 0 gives no ASCII at all and 1000 gives nothing else.
        if (rng() % 1000 < ascii_per_mille) s += static_cast<char>('a' + rng() % 26);
        else s += wide[rng() % 7];
    }
    return s;
}

// The entry is looked up anew for every conversion, because a lookup can claim, evict or move
// entries and an old pointer may then describe another string.
uint64_t u16(tnr_str *s, uint64_t b) { return tnr_byte_to_u16_c(s, tnr_sidx(s), b); }
uint64_t byte_of(tnr_str *s, uint64_t u, bool *inside) { return tnr_u16_to_byte_c(s, tnr_sidx(s), u, inside); }

// Both directions for every position, computed once per text in O(n).
struct Model {
    std::vector<uint32_t> units_at;  // byte offset -> UTF-16 index
    std::vector<uint32_t> byte_at;   // UTF-16 index -> byte offset
    std::vector<uint8_t> inside_at;  // UTF-16 index -> between a pair's units
    explicit Model(const std::string &t) {
        // One slot more than there are bytes, so the end offset has an answer too.
        units_at.assign(t.size() + 1, 0);
        uint32_t units = 0;
        for (size_t pos = 0; pos < t.size();) {
            const auto c = static_cast<uint8_t>(t[pos]);
            const size_t size = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            const uint32_t cu = c >= 0xF0 ? 2 : 1;
            units_at[pos] = units;
            // Offsets inside a character get the index after it: "a\xC3\xA9" fills units_at with
            // 0, 1, 2, 2.
            for (size_t k = 1; k < size; ++k) units_at[pos + k] = units + cu;
            byte_at.push_back(static_cast<uint32_t>(pos));
            inside_at.push_back(0);
            // The second unit of a pair shares the byte offset of the first. A single four-byte
            // character gives byte_at 0, 0, 4 and inside_at 0, 1, 0.
            if (cu == 2) {
                byte_at.push_back(static_cast<uint32_t>(pos));
                inside_at.push_back(1);
            }
            units += cu;
            pos += size;
        }
        units_at[t.size()] = units;
        byte_at.push_back(static_cast<uint32_t>(t.size()));
        inside_at.push_back(0);
    }
    // The last element of byte_at stands for the end of the text, so it isn't counted as a unit.
    uint64_t total() const { return byte_at.size() - 1; }
    uint64_t u16(uint64_t b) const { return units_at[std::min<uint64_t>(b, units_at.size() - 1)]; }
    uint64_t byte(uint64_t u, bool *inside) const {
        if (u >= byte_at.size()) u = byte_at.size() - 1;
        *inside = inside_at[u] != 0;
        return byte_at[u];
    }
};

// Checks an entry's checkpoints against the text; an entry with none passes. A failed ASSERT
// leaves just this helper, so the calling test carries on.
void check_points(const tnr_sidx_entry &e, const std::string &t) {
    const Model m(t);
    for (uint64_t i = 0; i < e.npoints; ++i) {
        const tnr_sidx_point &p = e.points[i];
        ASSERT_LE(p.bytes, t.size());
        // A checkpoint may sit at the very end, where there is no byte to look at.
        if (p.bytes < t.size()) {
            ASSERT_NE(static_cast<uint8_t>(t[p.bytes]) & 0xC0, 0x80u) << "not a character start";
        }
        ASSERT_EQ(p.units, m.u16(p.bytes));
        if (i == 0) {
            ASSERT_EQ(p.bytes, 0u);
        } else {
            // Offsets must rise strictly, so no position is stored twice.
            ASSERT_GT(p.bytes, e.points[i - 1].bytes);
        }
    }
}

class CoreUtf16 : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        // The tables outlive a single test. Clearing them lets a test expect its first string in
        // slot 0 and the clocks to start from zero.
        tnr_sidx_reset_all();
    }
    void TearDown() override {
        tnr_sidx_reset_all();
        tnr_library_set_sink(nullptr, nullptr);
    }
    rtest::TrapCapture cap;
};

TEST_F(CoreUtf16, CountRule) {
    struct Case {
        std::string s;
        uint64_t units;
    };
    // The lengths 8 and 9 are one full word and a word with a byte left over. The last case mixes
    // widths: 1 + 1 + 7 + 2 = 11.
    const std::vector<Case> cases = {
        {"", 0}, {"abcdefgh", 8}, {"abcdefghi", 9}, {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 4}, {"a\xE2\x82\xAC" "bcdefgh\xF0\x9F\x98\x80", 11},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tnr_utf16_count(reinterpret_cast<const uint8_t *>(c.s.data()), c.s.size()), c.units) << c.s;
    }
    // Word-at-a-time against byte-at-a-time over random text and alignments.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const std::string t = random_text(rng, 1 + rng() % 300, static_cast<unsigned>(rng() % 1000));
        // The cut may land inside a character, so a part can open with continuation bytes, which
        // add nothing. It can also be empty.
        const size_t from = rng() % (t.size() + 1);
        const std::string part = t.substr(from);
        uint64_t slow = 0;
        for (unsigned char ch : part) slow += (ch & 0xC0) == 0x80 ? 0 : ch >= 0xF0 ? 2 : 1;
        ASSERT_EQ(tnr_utf16_count(reinterpret_cast<const uint8_t *>(part.data()), part.size()), slow);
    }
}

TEST_F(CoreUtf16, SurrogatePairsAndOffsetsInsideCharacters) {
    tnr_str *s = mk("\xF0\x9F\x98\x80");
    // Starts as true, so the first case fails unless the call really writes false.
    bool inside = true;
    struct Case {
        uint64_t u, byte;
        bool inside;
    };
    // Index 3 is past the end and stops at byte 4. Asking for 1 again afterwards makes the lookup
    // go back from there.
    for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{2, 4, false}, Case{3, 4, false}, Case{1, 0, true}}) {
        EXPECT_EQ(byte_of(s, c.u, &inside), c.byte) << c.u;
        EXPECT_EQ(inside, c.inside) << c.u;
    }
    for (uint64_t b = 0; b <= 4; ++b) EXPECT_EQ(u16(s, b), b == 0 ? 0u : 2u) << b;
    tnr_str_release(s);

    // An offset inside a character gives the index after it, walking forwards
    // from the start or backwards from the cursor.
    tnr_str *t = mk("aaaa\xC3\xA9");
    // The last character covers bytes 4 and 5, so offset 5 is inside it and gives 4 + 1 = 5, the
    // same as the end of the text.
    EXPECT_EQ(u16(t, 5), 5u);  // forwards from {0, 0}
    EXPECT_EQ(u16(t, 6), 5u);
    EXPECT_EQ(u16(t, 5), 5u);  // backwards from the cursor at the end
    EXPECT_EQ(u16(t, 4), 4u);
    tnr_str_release(t);
    tnr_str *two = mk("\xC3\xA9");
    EXPECT_EQ(u16(two, 1), 1u);
    tnr_str_release(two);
}

TEST_F(CoreUtf16, AsciiStringsConvertByIdentity) {
    // Long enough to count as a large string, so the missing checkpoints below come from the text
    // being ASCII and not from its size.
    tnr_str *s = mk(std::string(200000, 'q'));
    bool inside = true;
    EXPECT_EQ(byte_of(s, 150000, &inside), 150000u);
    EXPECT_FALSE(inside);
    EXPECT_EQ(byte_of(s, 999999, &inside), 200000u);
    EXPECT_EQ(u16(s, 123456), 123456u);
    tnr_sidx_entry *e = tnr_sidx(s);
    // The unit count equals the byte count, which is what makes index and offset interchangeable.
    EXPECT_EQ(e->u16_len, 200000);
    EXPECT_EQ(e->npoints, 0u);  // ASCII needs no checkpoints
    EXPECT_EQ(e->points, nullptr);
    tnr_str_release(s);
}

TEST_F(CoreUtf16, LargeAsciiPrefixGetsCheckpointsNearEveryIndex) {
    // One two-byte character at the very end is enough to rule out the identity shortcut, although
    // nearly all the text is ASCII.
    const std::string t = std::string(100000, 'a') + "\xC3\xA9";
    tnr_str *s = mk(t);
    EXPECT_EQ(tnr_str_utf16_len(s), 100001.0);
    bool inside = true;
    EXPECT_EQ(byte_of(s, 99999, &inside), 99999u);
    EXPECT_FALSE(inside);
    tnr_sidx_entry *e = tnr_sidx(s);
    EXPECT_TRUE(e->dense);
    check_points(*e, t);
    ASSERT_GE(e->npoints, 2u);
    EXPECT_EQ(e->points[1].bytes, tnr_sidx_chunk);  // after {0, 0} the first is at 4096
    // Some checkpoint lies within one chunk of every byte offset.
    for (uint64_t b = 0; b <= t.size(); b += 997) {
        // Finds the distance to the nearest checkpoint. The values are unsigned, so the smaller is
        // taken from the larger to avoid wrapping.
        uint64_t best = UINT64_MAX;
        for (uint64_t i = 0; i < e->npoints; ++i) {
            const uint64_t pb = e->points[i].bytes;
            best = std::min(best, pb > b ? pb - b : b - pb);
        }
        ASSERT_LT(best, tnr_sidx_chunk) << b;
    }
    // The text has 100002 bytes. Its end and the offset inside the last character both give
    // 100001.
    EXPECT_EQ(u16(s, 100002), 100001u);
    EXPECT_EQ(u16(s, 100001), 100001u);
    tnr_str_release(s);
}

TEST_F(CoreUtf16, FifthShortStringEvictsTheFirst) {
    std::vector<std::string> texts;
    std::vector<tnr_str *> strs;
    for (int i = 0; i < 5; ++i) {
        // Each text starts with a two-byte character and ends with a four-byte one, so byte
        // offsets and indices differ in all of them.
        texts.push_back("\xC3\xA9" + std::string(static_cast<size_t>(i + 1), 'x') + "\xF0\x9F\x98\x80");
        strs.push_back(mk(texts.back()));
        EXPECT_EQ(u16(strs.back(), texts.back().size()), naive_u16_at(texts.back(), texts.back().size()));
    }
    // The first four strings fill the table, and the fifth claim comes round to slot 0 again.
    EXPECT_EQ(tnr_sidx_cursor_tab[0].str, strs[4]);
    for (const tnr_sidx_entry &e : tnr_sidx_cursor_tab) EXPECT_NE(e.str, strs[0]);
    EXPECT_EQ(tnr_sidx_cursor_clock, 5u);
    // The evicted string is simply scanned again.
    for (uint64_t b = 0; b <= texts[0].size(); ++b) EXPECT_EQ(u16(strs[0], b), naive_u16_at(texts[0], b));
    for (tnr_str *s : strs) tnr_str_release(s);
    // Releasing a string's last reference must clear its entry; otherwise a new string at the same
    // address could be answered from the old one's scan.
    for (const tnr_sidx_entry &e : tnr_sidx_cursor_tab) EXPECT_EQ(e.str, nullptr);
}

TEST_F(CoreUtf16, InPlaceGrowthPast64KiBMovesTheEntry) {
    std::mt19937 rng(3);
    std::string t = random_text(rng, 1000, 500);
    // The spare capacity lets the later append stay in the same block, which is the case under
    // test.
    tnr_str *s = tnr_str_alloc_raw(t.size(), 200000);
    std::memcpy(s->bytes, t.data(), t.size());
    s->bytes[t.size()] = 0;
    EXPECT_EQ(u16(s, 700), naive_u16_at(t, 700));
    ASSERT_EQ(tnr_sidx_cursor_tab[0].str, s);
    // The scan and cursor positions are saved here, to show later that the move carried them over
    // and did not start again from zero.
    const uint64_t scanned = tnr_sidx_cursor_tab[0].scan_bytes;
    const uint64_t cursor = tnr_sidx_cursor_tab[0].cur_bytes;
    EXPECT_EQ(tnr_sidx_cursor_tab[0].u16_len, static_cast<int64_t>(naive_u16_at(t, t.size())));

    const std::string more = random_text(rng, 70000, 900);
    tnr_str *tail = mk(more);
    tnr_str *r = tnr_str_concat(s, tail);
    ASSERT_EQ(r, s);  // in place
    // The append returned the same string with one more reference, so one release balances it and
    // s stays valid.
    tnr_str_release(s);
    t += more;
    EXPECT_EQ(tnr_sidx_cursor_tab[0].u16_len, -1);  // length unknown again

    // The first lookup after the growth moves the entry: the string is now over 64 KiB and belongs
    // in the sparse table.
    tnr_sidx_entry *e = tnr_sidx(s);
    EXPECT_EQ(e, &tnr_sidx_sparse_tab[0]);
    EXPECT_EQ(e->scan_bytes, scanned);  // kept its scan state
    EXPECT_EQ(e->cur_bytes, cursor);
    // The old slot must be empty, or the same string would have two entries that could drift
    // apart.
    EXPECT_EQ(tnr_sidx_cursor_tab[0].str, nullptr);
    EXPECT_EQ(tnr_str_utf16_len(s), static_cast<double>(naive_u16_at(t, t.size())));
    for (uint64_t b = 0; b <= t.size(); b += 331) ASSERT_EQ(u16(s, b), naive_u16_at(t, b)) << b;
    check_points(*tnr_sidx(s), t);
    tnr_str_release(s);
    tnr_str_release(tail);
    EXPECT_EQ(tnr_sidx_sparse_tab[0].str, nullptr);
}

TEST_F(CoreUtf16, ResetHookRegisteredWithTheFirstCheckpoints) {
    std::mt19937 rng(5);
    const std::string t = random_text(rng, 80000, 800);
    tnr_str *s = mk(t);
    EXPECT_EQ(u16(s, 50000), naive_u16_at(t, 50000));
    EXPECT_EQ(tnr_sidx_cleanup_registered, 1);
    bool found = false;
    // Other hooks may be registered too, so the whole registry is searched.
    for (uint32_t i = 0; i < tnr_library_nresets; ++i) found |= tnr_library_resets[i] == &tnr_sidx_reset_all;
    EXPECT_TRUE(found);
    const uint32_t nresets = tnr_library_nresets;

    // A short string puts an entry in the cursor table as well, so the reset has something to
    // clear in both tables.
    tnr_str *small = mk("\xC3\xA9z");
    EXPECT_EQ(u16(small, 3), 2u);
    // The reset drops cached entries, not the strings; s and small are still used and released
    // below.
    tnr_library_run_resets();
    for (const tnr_sidx_entry &e : tnr_sidx_cursor_tab) EXPECT_EQ(e.str, nullptr);
    for (const tnr_sidx_entry &e : tnr_sidx_sparse_tab) {
        EXPECT_EQ(e.str, nullptr);
        EXPECT_EQ(e.points, nullptr);
    }
    EXPECT_EQ(tnr_sidx_cursor_clock, 0u);
    EXPECT_EQ(tnr_sidx_sparse_clock, 0u);
    // Conversions rebuild; the hook is not registered twice.
    EXPECT_EQ(u16(s, 60000), naive_u16_at(t, 60000));
    // Running the resets leaves the hooks registered, so building checkpoints again must not add a
    // second copy.
    EXPECT_EQ(tnr_library_nresets, nresets);
    tnr_str_release(s);
    tnr_str_release(small);
}

// Property: every conversion, in any order, across evictions and in-place
// growth, agrees with the full scan.
TEST_F(CoreUtf16, ConversionsMatchAFullScan) {
    std::mt19937 rng(11);
    // The text, the runtime string and the model describe the same content, so growth has to
    // update all three.
    struct Subject {
        std::string text;
        tnr_str *str;
        Model model;
    };
    std::vector<Subject> subjects;
    // The sizes lie around the edges where the cache changes its behaviour: a 4096-byte chunk and
    // 64 KiB. With four ASCII shares each this makes 48 strings, far more than the table slots, so
    // evictions are frequent.
    const size_t sizes[] = {0, 1, 7, 300, 4095, 4097, 9000, 65535, 65536, 70000, 150000, 300000};
    for (size_t size : sizes) {
        for (unsigned ascii : {0u, 500u, 990u, 1000u}) {
            std::string t = size == 0 ? std::string() : random_text(rng, size, ascii);
            subjects.push_back({t, mk(t), Model(t)});
        }
    }
    // The model itself against the plain walk, on a few texts.
    for (size_t i = 0; i < subjects.size(); i += 7) {
        const Subject &sub = subjects[i];
        // The step grows with the text, which keeps the slow walk to about 50 samples per text.
        for (uint64_t b = 0; b <= sub.text.size(); b += 1 + sub.text.size() / 50) {
            ASSERT_EQ(sub.model.u16(b), naive_u16_at(sub.text, b));
        }
        for (uint64_t u = 0; u <= sub.model.total() + 1; u += 1 + sub.model.total() / 50) {
            bool a = false, b = false;
            ASSERT_EQ(sub.model.byte(u, &a), naive_byte_at(sub.text, u, &b));
            ASSERT_EQ(a, b);
        }
    }
    for (int round = 0; round < 4000; ++round) {
        Subject &sub = subjects[rng() % subjects.size()];
        const std::string &t = sub.text;
        const Model &m = sub.model;
        switch (rng() % 5) {
        case 0: {  // random byte offsets, some inside characters
            for (int k = 0; k < 5; ++k) {
                // The range reaches one past the end, so the limit at the end is tested as well.
                const uint64_t b = rng() % (t.size() + 2);
                ASSERT_EQ(u16(sub.str, b), m.u16(b)) << "size " << t.size() << " b " << b;
            }
            break;
        }
        case 1: {  // random indices, some beyond the end
            for (int k = 0; k < 5; ++k) {
                const uint64_t u = rng() % (m.total() + 3);
                bool inside = false, want_inside = false;
                const uint64_t want = m.byte(u, &want_inside);
                ASSERT_EQ(byte_of(sub.str, u, &inside), want) << "size " << t.size() << " u " << u;
                ASSERT_EQ(inside, want_inside) << "size " << t.size() << " u " << u;
            }
            break;
        }
        case 2: {  // a sequential run forwards or backwards, in both directions
            const uint64_t start = rng() % (m.total() + 1);
            const bool down = rng() % 2 == 0;
            for (uint64_t k = 0; k < 300; ++k) {
                // Downward runs stay at 0 once they reach it; upward runs may go past the end and
                // must keep giving the end.
                const uint64_t u = down ? (start >= k ? start - k : 0) : start + k;
                bool inside = false, want_inside = false;
                const uint64_t want = m.byte(u, &want_inside);
                ASSERT_EQ(byte_of(sub.str, u, &inside), want);
                ASSERT_EQ(inside, want_inside);
                // Converts the offset back. For an index inside a pair this gives the pair's first
                // index, not u, so the model is asked again.
                ASSERT_EQ(u16(sub.str, want), m.u16(want));
            }
            break;
        }
        case 3:
            ASSERT_EQ(tnr_str_utf16_len(sub.str), static_cast<double>(m.total()));
            break;
        case 4: {  // grow in place (the sole owner, with room)
            if (sub.str->len > 200000) break;
            const std::string more = random_text(rng, 1 + rng() % 9000, static_cast<unsigned>(rng() % 1001));
            tnr_str *tail = mk(more);
            // Room is made before the append, because the append has to happen in place. Regrowing
            // may hand back another block, so the subject takes the returned pointer.
            if (sub.str->cap < sub.str->len + more.size()) {
                sub.str = tnr_str_regrow(sub.str, (sub.str->len + more.size()) * 2);
            }
            tnr_str *grown = tnr_str_concat(sub.str, tail);
            ASSERT_EQ(grown, sub.str);
            // Drops the extra reference from the append; the subject keeps its own.
            tnr_str_release(sub.str);
            tnr_str_release(tail);
            sub.text += more;
            sub.model = Model(sub.text);
            break;
        }
        }
        // Checking every checkpoint needs a full scan of the text, so it runs once in 50 rounds.
        if (round % 50 == 0) {
            for (tnr_sidx_entry *table : {tnr_sidx_cursor_tab, tnr_sidx_sparse_tab}) {
                for (size_t i = 0; i < tnr_sidx_slots; ++i) {
                    const tnr_sidx_entry &e = table[i];
                    if (e.str == nullptr) continue;
                    // An entry knows its string just by address, so the matching text is found by
                    // comparing pointers.
                    for (const Subject &s : subjects) {
                        if (s.str == e.str) check_points(e, s.text);
                    }
                }
            }
        }
    }
    for (Subject &s : subjects) tnr_str_release(s.str);
}

// Bytes that are not UTF-8 (a host can hand any): conversions stay in
// bounds and agree with the scan's rule, where every byte that is not a
// continuation byte starts a character.
TEST_F(CoreUtf16, ArbitraryBytesFollowTheCountRule) {
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        size_t n = rng() % 300;
        if (round % 50 == 0) n = 70000 + rng() % 10000;
        std::string t(n, '\0');
        for (char &c : t) {
            const unsigned r = rng() % 4;
            // About a quarter ASCII, a quarter continuation bytes and half bytes from 0xC0 up, so
            // stray continuations and cut-off characters are common.
            c = static_cast<char>(r == 0 ? rng() % 0x80 : r == 1 ? 0x80 + rng() % 0x40 : 0xC0 + rng() % 0x40);
        }
        // The model: boundaries are 0, every non-continuation byte and the end.
        std::vector<uint64_t> bounds{0};
        // For the bytes 80 41 F0 the bounds are 0, 1, 2, 3 with units 0, 0, 1, 3: the leading
        // continuation byte adds no unit, and the lone F0 still counts as two.
        std::vector<uint64_t> units_at_bound{0};
        uint64_t units = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            const auto c = static_cast<uint8_t>(t[i]);
            if ((c & 0xC0) == 0x80) continue;
            if (i != 0) {
                bounds.push_back(i);
                units_at_bound.push_back(units);
            }
            units += c >= 0xF0 ? 2 : 1;
        }
        // For an empty string the end is the bound 0 already in the list.
        if (t.size() != 0) {
            bounds.push_back(t.size());
            units_at_bound.push_back(units);
        }
        tnr_str *s = mk(t);
        for (int k = 0; k < 60; ++k) {
            const uint64_t b = rng() % (t.size() + 2);
            // Picks the first bound at or after b, so an offset inside a character gives the index
            // after it.
            const size_t i = std::lower_bound(bounds.begin(), bounds.end(), std::min<uint64_t>(b, t.size())) - bounds.begin();
            ASSERT_EQ(u16(s, b), units_at_bound[i]) << "round " << round << " b " << b;

            const uint64_t u = rng() % (units + 3);
            bool inside = false;
            const uint64_t got = byte_of(s, u, &inside);
            ASSERT_LE(got, t.size());
            // The first bound with at least u units. If it has more than u, then u splits a
            // two-unit character that starts at the bound before. In the example above, u = 2
            // finds the bound with 3 units and expects byte 2 with inside set.
            const size_t j = std::lower_bound(units_at_bound.begin(), units_at_bound.end(), u) - units_at_bound.begin();
            if (u == 0) {
                ASSERT_EQ(got, 0u);
                ASSERT_FALSE(inside);
            } else if (j == units_at_bound.size()) {
                ASSERT_EQ(got, t.size());
                ASSERT_FALSE(inside);
            } else if (units_at_bound[j] == u) {
                ASSERT_EQ(got, bounds[j]) << "round " << round << " u " << u;
                ASSERT_FALSE(inside);
            } else {
                ASSERT_EQ(got, bounds[j - 1]) << "round " << round << " u " << u;
                ASSERT_TRUE(inside);
            }
        }
        EXPECT_EQ(tnr_str_utf16_len(s), static_cast<double>(units));
        tnr_str_release(s);
    }
}

TEST_F(CoreUtf16, AppendOpeningWithContinuationBytesRescans) {
    // The old end stops being a character boundary: "a\xC3" + "\xA9b".
    tnr_str *s = tnr_str_alloc_raw(2, 64);
    // Copies three bytes: the two of the text and the terminator.
    std::memcpy(s->bytes, "a\xC3", 3);
    EXPECT_EQ(tnr_str_utf16_len(s), 2.0);
    // Leaves cached state at the old end, byte 2, just before the append makes that position
    // wrong.
    EXPECT_EQ(u16(s, 2), 2u);
    tnr_str *tail = mk("\xA9" "b");
    ASSERT_EQ(tnr_str_concat(s, tail), s);
    tnr_str_release(s);
    bool inside = true;
    // The bytes are now 61 C3 A9 62. Index 2 is the final b at byte 3; an answer from the old
    // state would be byte 2, in the middle of the joined character.
    EXPECT_EQ(byte_of(s, 2, &inside), 3u);  // not the old end, now inside a character
    EXPECT_FALSE(inside);
    EXPECT_EQ(u16(s, 2), 2u);
    EXPECT_EQ(u16(s, 3), 2u);
    // The lone C3 counted as one character before and still does with its continuation byte, so
    // only the b adds a unit.
    EXPECT_EQ(tnr_str_utf16_len(s), 3.0);
    tnr_str_release(s);
    tnr_str_release(tail);
}

}  // namespace
