#pragma once
// Unpacking a zip archive held in memory into a folder, over libarchive.
//
// The archive is read twice: the first pass checks every entry and refuses the
// whole archive before anything is written when one entry is unsafe or the
// archive is too big; the second pass writes. Refused are entries whose path is
// empty or absolute, has a ".." component, a backslash or a NUL, entries that are
// links (symbolic or hard) or anything but a regular file or a folder, and
// archives whose entry count or unpacked size passes the limits. libarchive hands
// names over as C strings, so the central directory is also scanned for names
// holding a NUL, which would otherwise be cut short unseen. Entries under
// "__MACOSX/" and entries whose name begins with "._" (resource-fork litter of
// some zip tools) are skipped. Files are written with mode 0644 and folders with
// 0755, all through descriptors relative to the destination; the process's
// working folder is never changed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvo::platform {

struct UnzipLimits {
    // A bank is a handful of documents and at most a few thousand WAV files.
    std::uint64_t maxEntries = 65536;
    // Four times the largest download we accept: room for deflated WAV data
    // without letting a small archive fill the disk.
    std::uint64_t maxUnpackedBytes = std::uint64_t{4} << 30;
};

// What an entry is, as far as the rules care.
enum class ZipEntryKind : std::uint8_t { file, folder, symlink, hardlink, other };

// What the rules make of one entry.
enum class ZipEntryRule : std::uint8_t {
    refuse = 0,  // the whole archive is refused
    file = 1,
    folder = 2,
    skip = 3,    // "__MACOSX/..." and "._*" entries, and "." itself
};

// The rule for an entry with this path (all its bytes, NULs included) and kind.
// When parts is not null it receives the path's components without empty and "."
// ones: the place the entry is written to below the destination.
ZipEntryRule zipEntryRule(const std::string& path, ZipEntryKind kind, std::vector<std::string>* parts);

enum class UnzipResult : std::uint8_t {
    ok = 0,
    cannotUnpack = 1,  // the reader could not be set up, or writing into the folder failed
    notReadable = 2,   // not a zip, damaged, or refused by the rules above
};

// Unpacks data[0, size) into the existing folder dest. On failure dest may hold
// part of the archive (only after the first pass accepted it); the caller removes it.
UnzipResult unzipIntoFolder(const void* data, std::size_t size, const std::string& dest,
                            const UnzipLimits& limits = UnzipLimits());

}  // namespace halvo::platform
