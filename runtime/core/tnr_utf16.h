#pragma once
// The UTF-16 index cache: byte offset <-> UTF-16 index conversion for
// strings stored as UTF-8, without rescanning from the start on every call.
//
// UTF-16 length rule: each UTF-8 lead byte counts 1 unit, a lead byte of
// 0xF0 or above counts 2 (a surrogate pair), continuation bytes (0x80..0xBF)
// count 0.
//
// Eight entries: four cursor-only entries for strings below 64 KiB and four
// sparse entries for larger strings, which add checkpoints {units, bytes}
// about every 4096 bytes (one chunk). Each entry remembers how far its string
// is scanned (always to a character boundary), the UTF-16 units of that
// prefix, the last converted position (the cursor), and the whole length once
// known. A new entry takes slot (clock mod 4); a displaced entry is simply
// rebuilt by scanning the next time it is needed.
//
// Invariants:
//   - An entry names its string by identity only (no reference held); the
//     string's release and regrow purge its entries, an in-place append marks
//     them as grown (tnr_sidx_grew).
//   - Checkpoints are ascending character starts; after {0, 0} they lie at
//     chunk ends, the first at 4096 or beyond.
//   - An offset inside a character converts to the index just after that
//     character, from either direction.
// Failure: none visible. A failed checkpoint allocation disables checkpoints
// for that entry, which keeps working from its cursor and what it has.
//
// Ownership: every string argument is borrowed; nothing here returns
// references. Entries own their checkpoint arrays.

#include "runtime/core/tnr_base.h"
#include "runtime/core/tnr_str.h"

#include <cstddef>

struct tnr_sidx_point {
    uint64_t units;
    uint64_t bytes;
};
static_assert(sizeof(tnr_sidx_point) == 16);

struct tnr_sidx_entry {
    tnr_str *str;          // identity only; null when free
    int64_t u16_len;       // -1 while not known
    uint64_t cur_units;    // cursor: UTF-16 index of the last converted position
    uint64_t cur_bytes;    // cursor: its byte offset
    tnr_sidx_point *points;
    uint64_t npoints;
    uint64_t points_cap;
    uint64_t scan_units;   // UTF-16 units in the scanned prefix
    uint64_t scan_bytes;   // length of the scanned prefix (a character boundary)
    uint8_t disabled;      // 1 after a checkpoint allocation failed
    uint8_t dense;         // 1 when checkpoints cover every chunk end from the start
    uint8_t wide;          // 1 once the scanned prefix holds a byte of 0x80 or above
};
static_assert(offsetof(tnr_sidx_entry, str) == 0);
static_assert(offsetof(tnr_sidx_entry, u16_len) == 8);
static_assert(offsetof(tnr_sidx_entry, cur_units) == 16);
static_assert(offsetof(tnr_sidx_entry, cur_bytes) == 24);
static_assert(offsetof(tnr_sidx_entry, points) == 32);
static_assert(offsetof(tnr_sidx_entry, npoints) == 40);
static_assert(offsetof(tnr_sidx_entry, points_cap) == 48);
static_assert(offsetof(tnr_sidx_entry, scan_units) == 56);
static_assert(offsetof(tnr_sidx_entry, scan_bytes) == 64);
static_assert(offsetof(tnr_sidx_entry, disabled) == 72);
static_assert(offsetof(tnr_sidx_entry, dense) == 73);
static_assert(offsetof(tnr_sidx_entry, wide) == 74);  // in what was padding
static_assert(sizeof(tnr_sidx_entry) == 80);

inline constexpr size_t tnr_sidx_slots = 4;           // per table: four comparisons at most
inline constexpr uint64_t tnr_sidx_large = 65536;     // strings from here get checkpoints
inline constexpr uint64_t tnr_sidx_chunk = 4096;      // scan unit and checkpoint spacing
inline constexpr uint64_t tnr_sidx_points_initial = 16;

TNR_API tnr_sidx_entry tnr_sidx_cursor_tab[tnr_sidx_slots];
TNR_API tnr_sidx_entry tnr_sidx_sparse_tab[tnr_sidx_slots];
TNR_API uint32_t tnr_sidx_cursor_clock;
TNR_API uint32_t tnr_sidx_sparse_clock;
TNR_API uint8_t tnr_sidx_cleanup_registered;

// The string's entry, claimed (and reset) when it has none. Borrowed: s.
TNR_API tnr_sidx_entry *tnr_sidx(tnr_str *s);
// UTF-16 index of byte offset b (clamped to the length). Borrowed: s.
TNR_API uint64_t tnr_byte_to_u16_c(tnr_str *s, tnr_sidx_entry *e, uint64_t b);
// Byte offset of UTF-16 index u; *inside_pair tells whether u falls between
// the two units of a surrogate pair (the offset is then that character's
// start). An index beyond the string gives the byte length. Borrowed: s.
TNR_API uint64_t tnr_u16_to_byte_c(tnr_str *s, tnr_sidx_entry *e, uint64_t u, bool *inside_pair);
// Scans one more chunk. Borrowed: s.
TNR_API void tnr_sidx_extend_one(tnr_str *s, tnr_sidx_entry *e);
// Completes the entry once the whole string is scanned. Borrowed: s.
TNR_API void tnr_sidx_finish(tnr_str *s, tnr_sidx_entry *e);
// Starts the checkpoints of a large string. Borrowed: s.
TNR_API void tnr_sidx_prepare_points(tnr_str *s, tnr_sidx_entry *e);
// Drops every entry of s (it is being freed or reallocated). Borrowed: s.
TNR_API void tnr_sidx_purge(tnr_str *s);
// s grew in place from old_len bytes: its lengths are unknown again and its
// scan state stays valid up to old_len (the existing bytes are intact); when
// the appended bytes open with continuation bytes the old end is no longer a
// character boundary and the entry starts over. Borrowed: s.
TNR_API void tnr_sidx_grew(tnr_str *s, uint64_t old_len);
// Frees every entry and resets both clocks (the library reset hook).
TNR_API void tnr_sidx_reset_all(void);

// UTF-16 units of n bytes of UTF-8 (the length rule above). Borrowed: p.
TNR_API uint64_t tnr_utf16_count(const uint8_t *p, size_t n);
