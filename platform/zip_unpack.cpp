/*
 * Unpacks a zip archive held in memory into an existing folder, in two passes over the same bytes.
 * The first pass applies the entry rules and limits to the whole archive without writing; the
 * second opens a new reader and creates the folders and files. Both get their entries from
 * nextEntry, so an entry is judged alike each time. Everything is created relative to open folder
 * descriptors, one path component at a time. A failure in the second pass leaves what was already
 * written in place for the caller to deal with.
 */
#include "platform/zip_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvo::platform {

namespace {

// Copy buffer for entry data: large enough that a WAV file takes few reads.
constexpr std::size_t kCopyBytes = 64 * 1024;

// Owns one libarchive reader. It runs forward through the archive, so each pass needs its own. The
// pointer can be null when allocation fails, which openReader checks.
struct Reader {
    archive* a = archive_read_new();
    ~Reader() {
        if (a != nullptr) {
            archive_read_free(a);
        }
    }
};

// Closes its descriptor at the end of the scope. It accepts the -1 of a failed open, and copying
// is barred because two owners would close the same number twice.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// One object serves a whole pass; zipEntryRule clears parts for each new entry.
struct Entry {
    ZipEntryRule rule = ZipEntryRule::refuse;
    std::vector<std::string> parts;  // where it goes below the destination
};

ZipEntryRule classify(archive_entry* e, std::vector<std::string>& parts);

// Reads the next header into entry: ARCHIVE_OK, ARCHIVE_EOF after the last entry,
// ARCHIVE_FATAL when the header is unreadable or the rules refuse the entry.
int nextEntry(archive* a, archive_entry*& e, Entry& entry) {
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return ARCHIVE_EOF;
    // A warning still comes with a usable header, so the entry goes on to the rules.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return ARCHIVE_FATAL;
    entry.rule = classify(e, entry.parts);
    return entry.rule == ZipEntryRule::refuse ? ARCHIVE_FATAL : ARCHIVE_OK;
}

// Sets up a reader over the bytes; cannotUnpack when libarchive itself fails.
UnzipResult openReader(Reader& reader, const void* data, std::size_t size) {
    // Only the zip format is enabled, so other archive types are not recognised. The reader works
    // on the caller's bytes, which must stay valid as long as it does.
    if (reader.a == nullptr || archive_read_support_format_zip(reader.a) != ARCHIVE_OK) {
        return UnzipResult::cannotUnpack;
    }
    if (archive_read_open_memory(reader.a, data, size) != ARCHIVE_OK) {
        return UnzipResult::notReadable;
    }
    return UnzipResult::ok;
}

// Assembling single bytes works at any alignment and in any host byte order: 50 4B gives 0x4B50.
// None of the three checks bounds; the caller must have done so.
std::uint32_t le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// True when the central directory names an entry with a NUL byte. An archive whose
// directory this scan cannot follow is left to libarchive to judge.
bool centralDirectoryHasNul(const unsigned char* data, std::size_t size) {
    // The end record is 22 bytes plus a comment of at most 65535.
    constexpr std::size_t kEndRecord = 22;
    if (size < kEndRecord) return false;
    std::size_t end = size - kEndRecord;
    // The search runs backwards over the range in which the end record can start. For 70000 bytes
    // that is from 69978 down to 4443; for a small archive it goes down to 0.
    const std::size_t lowest = size > kEndRecord + 65535 ? size - kEndRecord - 65535 : 0;
    for (;; --end) {
        if (le32(data + end) == 0x06054b50u) break;
        // Tested before the decrement, which would wrap below zero when lowest is 0.
        if (end == lowest) return false;
    }
    // In the end record the total entry count is at offset 10 and the start of the central
    // directory at offset 16.
    std::uint64_t count = le16(data + end + 10);
    std::uint64_t offset = le32(data + end + 16);
    // Filled fields mean that the real values are in the Zip64 end record. Its locator takes the
    // 20 bytes just before the end record and holds the position of that record at offset 8.
    if ((count == 0xFFFF || offset == 0xFFFFFFFFu) && end >= 20 && le32(data + end - 20) == 0x07064b50u) {
        std::uint64_t record = le64(data + end - 20 + 8);
        // The order matters: size - record would wrap if record were larger than size. The 56
        // bytes cover the last field read below, at 48 to 55.
        if (record > size || size - record < 56 || le32(data + record) != 0x06064b50u) return false;
        count = le64(data + record + 32);
        offset = le64(data + record + 48);
    }
    std::uint64_t at = offset;
    // count comes from the archive and can be huge, but each turn either returns or moves at least
    // 46 bytes forward, so the size of the data bounds the loop.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at > size || size - at < 46 || le32(data + at) != 0x02014b50u) return false;
        const std::uint64_t nameLength = le16(data + at + 28);
        // Name, extra field and comment follow the 46 fixed bytes. With a 9-byte name and nothing
        // else, the next header starts 55 bytes further on.
        const std::uint64_t rest = nameLength + le16(data + at + 30) + le16(data + at + 32);
        // Keeps the name within the data and the next position at or below size.
        if (size - at - 46 < rest) return false;
        const unsigned char* name = data + at + 46;
        for (std::uint64_t k = 0; k < nameLength; ++k) {
            // The path reaches classify as a C string, which ends at the first NUL, so the rules
            // would see only the front part of such a name.
            if (name[k] == 0) return true;
        }
        at += 46 + rest;
    }
    return false;
}

// Reads the path and type of an entry and applies the rules.
ZipEntryRule classify(archive_entry* e, std::vector<std::string>& parts) {
    const char* path = archive_entry_pathname_utf8(e);
    // The UTF-8 form is null when the name cannot be converted; the name as stored is then used.
    if (path == nullptr) path = archive_entry_pathname(e);
    if (path == nullptr || archive_entry_is_encrypted(e)) return ZipEntryRule::refuse;
    ZipEntryKind kind = ZipEntryKind::other;
    // The link fields are looked at before the plain file type, so an entry that carries a link
    // target is not taken for a regular file. What fits no case stays other and is refused.
    if (archive_entry_hardlink(e) != nullptr) {
        kind = ZipEntryKind::hardlink;
    } else if (archive_entry_symlink(e) != nullptr || archive_entry_filetype(e) == AE_IFLNK) {
        kind = ZipEntryKind::symlink;
    } else if (archive_entry_filetype(e) == AE_IFREG) {
        kind = ZipEntryKind::file;
    } else if (archive_entry_filetype(e) == AE_IFDIR) {
        kind = ZipEntryKind::folder;
    }
    return zipEntryRule(path, kind, &parts);
}

// First pass: every entry is checked and counted before anything is written.
UnzipResult checkArchive(const void* data, std::size_t size, const UnzipLimits& limits) {
    if (centralDirectoryHasNul(static_cast<const unsigned char*>(data), size)) {
        return UnzipResult::notReadable;
    }
    Reader reader;
    UnzipResult opened = openReader(reader, data, size);
    if (opened != UnzipResult::ok) {
        return opened;
    }
    std::uint64_t entries = 0;
    std::uint64_t declared = 0;
    Entry entry;
    for (;;) {
        archive_entry* e = nullptr;
        int rc = nextEntry(reader.a, e, entry);
        if (rc == ARCHIVE_EOF) return UnzipResult::ok;
        if (rc != ARCHIVE_OK) return UnzipResult::notReadable;
        // Skipped entries count too. With a limit of 100 the 101st entry fails the archive.
        if (++entries > limits.maxEntries) {
            return UnzipResult::notReadable;
        }
        if (entry.rule == ZipEntryRule::file && archive_entry_size_is_set(e)) {
            la_int64_t bytes = archive_entry_size(e);
            // Subtracting from the limit avoids an overflowing sum, and declared never exceeds the
            // limit. With a limit of 100 and 70 declared, 30 more pass and 31 fail. Entries
            // without a stated size are not counted here; writeFile counts the bytes that really
            // come out.
            if (bytes < 0 || static_cast<std::uint64_t>(bytes) > limits.maxUnpackedBytes - declared) {
                return UnzipResult::notReadable;
            }
            declared += static_cast<std::uint64_t>(bytes);
        }
        if (archive_read_data_skip(reader.a) != ARCHIVE_OK) {
            return UnzipResult::notReadable;
        }
    }
}

// Opens (creating when missing) the folder parts[0, count) below root.
int openFolder(int root, const std::vector<std::string>& parts, std::size_t count) {
    // Works on a duplicate, so the caller keeps root and also owns the descriptor returned. A
    // count of 0 gives root itself.
    int fd = dup(root);
    for (std::size_t i = 0; fd >= 0 && i < count; ++i) {
        // An existing name is accepted at this point; the openat below then fails unless it is a
        // real folder and not a link.
        if (mkdirat(fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            close(fd);
            return -1;
        }
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent is closed whether or not the child opened. A failed open leaves -1 in fd,
        // which ends the loop and is returned.
        close(fd);
        fd = next;
        // The umask may have removed bits from the mode given to mkdirat, so it is set again. This
        // also applies to folders that existed before.
        if (fd >= 0 && fchmod(fd, 0755) != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

// A write may take only part of the data, so the loop continues from where it stopped. A result of
// 0 counts as a failure, since retrying might never end.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

UnzipResult writeFile(archive* a, int root, const Entry& entry, std::uint64_t& written,
                      const UnzipLimits& limits, std::vector<char>& buffer) {
    // parts is not empty for a file, because zipEntryRule refuses one without a name; that makes
    // the subtraction and back() valid. {"a", "b", "c.wav"} opens a/b and creates c.wav in it.
    Descriptor parent(openFolder(root, entry.parts, entry.parts.size() - 1));
    if (parent.fd < 0) {
        return UnzipResult::cannotUnpack;
    }
    // An existing file is emptied and overwritten, so of two entries with the same path the later
    // one wins. A link in that place makes the open fail.
    Descriptor file(openat(parent.fd, entry.parts.back().c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.fd < 0 || fchmod(file.fd, 0644) != 0) {
        return UnzipResult::cannotUnpack;
    }
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n == 0) {
            return UnzipResult::ok;
        }
        if (n < 0) {
            return UnzipResult::notReadable;
        }
        std::uint64_t got = static_cast<std::uint64_t>(n);
        // written runs across all files of the archive, and the check comes before the write, so
        // no more than the limit reaches the disk even when the stated sizes are wrong or absent.
        if (got > limits.maxUnpackedBytes - written) {
            return UnzipResult::notReadable;
        }
        written += got;
        if (!writeAll(file.fd, buffer.data(), static_cast<std::size_t>(n))) {
            return UnzipResult::cannotUnpack;
        }
    }
}

}  // namespace

// Decides from the path and kind alone, without touching the disk. "a//./b.wav" gives {"a",
// "b.wav"}. Any ".." refuses the entry, even in "a/../b", which would stay inside.
ZipEntryRule zipEntryRule(const std::string& path, ZipEntryKind kind, std::vector<std::string>* parts) {
    std::vector<std::string> local;
    std::vector<std::string>& out = parts != nullptr ? *parts : local;
    out.clear();
    if (path.empty() || path[0] == '/') return ZipEntryRule::refuse;
    // Splitting below knows only the forward slash, so a backslash, a separator on some systems,
    // is refused rather than kept in a name.
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return ZipEntryRule::refuse;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return ZipEntryRule::refuse;
        if (!part.empty() && part != ".") out.push_back(std::move(part));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A link or special entry is refused, not skipped, and nextEntry turns that into a failure of
    // the whole archive.
    if (kind != ZipEntryKind::file && kind != ZipEntryKind::folder) return ZipEntryRule::refuse;
    if (out.empty()) {
        // "." or "./": the destination itself, which exists already.
        return kind == ZipEntryKind::folder ? ZipEntryRule::skip : ZipEntryRule::refuse;
    }
    // Leaves out the metadata that macOS adds to archives. The folder name must be the first
    // component and match exactly, while the "._" prefix is tested on the last component only.
    if (out.front() == "__MACOSX" || out.back().compare(0, 2, "._") == 0) return ZipEntryRule::skip;
    return kind == ZipEntryKind::file ? ZipEntryRule::file : ZipEntryRule::folder;
}

UnzipResult unzipIntoFolder(const void* data, std::size_t size, const std::string& dest,
                            const UnzipLimits& limits) {
    if (data == nullptr || size == 0) {
        return UnzipResult::notReadable;
    }
    UnzipResult checked = checkArchive(data, size, limits);
    if (checked != UnzipResult::ok) {
        return checked;
    }
    // Opened only after the check, so a refused archive leaves the disk untouched. The destination
    // must exist and may itself be reached through a link; links below it are not followed.
    Descriptor root(open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) {
        return UnzipResult::cannotUnpack;
    }
    Reader reader;
    UnzipResult opened = openReader(reader, data, size);
    if (opened != UnzipResult::ok) {
        return opened;
    }
    // One buffer serves all files, which saves an allocation for each entry.
    std::vector<char> buffer(kCopyBytes);
    std::uint64_t written = 0;
    Entry entry;
    for (;;) {
        archive_entry* e = nullptr;
        int rc = nextEntry(reader.a, e, entry);
        if (rc == ARCHIVE_EOF) return UnzipResult::ok;
        if (rc != ARCHIVE_OK) return UnzipResult::notReadable;
        UnzipResult step = UnzipResult::ok;
        if (entry.rule == ZipEntryRule::folder) {
            Descriptor folder(openFolder(root.fd, entry.parts, entry.parts.size()));
            step = folder.fd < 0 ? UnzipResult::cannotUnpack : UnzipResult::ok;
        } else if (entry.rule == ZipEntryRule::file) {
            step = writeFile(reader.a, root.fd, entry, written, limits, buffer);
        }
        if (step != UnzipResult::ok) {
            return step;
        }
        // writeFile has already read a file's data to its end; for folders and skipped entries the
        // data is passed over here.
        if (entry.rule != ZipEntryRule::file && archive_read_data_skip(reader.a) != ARCHIVE_OK) {
            return UnzipResult::notReadable;
        }
    }
}

}  // namespace halvo::platform
