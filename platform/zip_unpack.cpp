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

struct Reader {
    archive* a = archive_read_new();
    ~Reader() {
        if (a != nullptr) {
            archive_read_free(a);
        }
    }
};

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

enum class EntryKind : std::uint8_t { file, folder, skipped };

struct Entry {
    EntryKind kind = EntryKind::skipped;
    std::vector<std::string> parts;  // the path's components, without empty and "." ones
};

// Sets up a reader over the bytes; cannotUnpack when libarchive itself fails.
UnzipResult openReader(Reader& reader, const void* data, std::size_t size) {
    if (reader.a == nullptr || archive_read_support_format_zip(reader.a) != ARCHIVE_OK) {
        return UnzipResult::cannotUnpack;
    }
    if (archive_read_open_memory(reader.a, data, size) != ARCHIVE_OK) {
        return UnzipResult::notReadable;
    }
    return UnzipResult::ok;
}

// Reads the path and type of an entry; false refuses the whole archive.
bool classify(archive_entry* e, Entry& out) {
    out.parts.clear();
    const char* path = archive_entry_pathname_utf8(e);
    if (path == nullptr) {
        path = archive_entry_pathname(e);
    }
    if (path == nullptr || path[0] == '\0' || path[0] == '/') {
        return false;
    }
    std::string part;
    for (const char* p = path;; ++p) {
        if (*p == '\\') {
            return false;
        }
        if (*p == '/' || *p == '\0') {
            if (part == "..") {
                return false;
            }
            if (!part.empty() && part != ".") {
                out.parts.push_back(part);
            }
            part.clear();
            if (*p == '\0') {
                break;
            }
            continue;
        }
        part.push_back(*p);
    }
    if (archive_entry_hardlink(e) != nullptr || archive_entry_symlink(e) != nullptr ||
        archive_entry_is_encrypted(e)) {
        return false;
    }
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFREG) {
        out.kind = EntryKind::file;
    } else if (type == AE_IFDIR) {
        out.kind = EntryKind::folder;
    } else {
        return false;
    }
    if (out.parts.empty()) {
        // "." or "./": the destination itself, which exists already.
        if (out.kind == EntryKind::file) {
            return false;
        }
        out.kind = EntryKind::skipped;
        return true;
    }
    if (out.parts.front() == "__MACOSX" || out.parts.back().compare(0, 2, "._") == 0) {
        out.kind = EntryKind::skipped;
    }
    return true;
}

// First pass: every entry is checked and counted before anything is written.
UnzipResult checkArchive(const void* data, std::size_t size, const UnzipLimits& limits) {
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
        int rc = archive_read_next_header(reader.a, &e);
        if (rc == ARCHIVE_EOF) {
            return UnzipResult::ok;
        }
        if ((rc != ARCHIVE_OK && rc != ARCHIVE_WARN) || !classify(e, entry)) {
            return UnzipResult::notReadable;
        }
        if (++entries > limits.maxEntries) {
            return UnzipResult::notReadable;
        }
        if (entry.kind == EntryKind::file && archive_entry_size_is_set(e)) {
            la_int64_t bytes = archive_entry_size(e);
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
    int fd = dup(root);
    for (std::size_t i = 0; fd >= 0 && i < count; ++i) {
        if (mkdirat(fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            close(fd);
            return -1;
        }
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        if (fd >= 0 && fchmod(fd, 0755) != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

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
    Descriptor parent(openFolder(root, entry.parts, entry.parts.size() - 1));
    if (parent.fd < 0) {
        return UnzipResult::cannotUnpack;
    }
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

UnzipResult unzipIntoFolder(const void* data, std::size_t size, const std::string& dest,
                            const UnzipLimits& limits) {
    if (data == nullptr || size == 0) {
        return UnzipResult::notReadable;
    }
    UnzipResult checked = checkArchive(data, size, limits);
    if (checked != UnzipResult::ok) {
        return checked;
    }
    Descriptor root(open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) {
        return UnzipResult::cannotUnpack;
    }
    Reader reader;
    UnzipResult opened = openReader(reader, data, size);
    if (opened != UnzipResult::ok) {
        return opened;
    }
    std::vector<char> buffer(kCopyBytes);
    std::uint64_t written = 0;
    Entry entry;
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(reader.a, &e);
        if (rc == ARCHIVE_EOF) {
            return UnzipResult::ok;
        }
        if ((rc != ARCHIVE_OK && rc != ARCHIVE_WARN) || !classify(e, entry)) {
            return UnzipResult::notReadable;
        }
        UnzipResult step = UnzipResult::ok;
        if (entry.kind == EntryKind::folder) {
            Descriptor folder(openFolder(root.fd, entry.parts, entry.parts.size()));
            step = folder.fd < 0 ? UnzipResult::cannotUnpack : UnzipResult::ok;
        } else if (entry.kind == EntryKind::file) {
            step = writeFile(reader.a, root.fd, entry, written, limits, buffer);
        }
        if (step != UnzipResult::ok) {
            return step;
        }
        if (entry.kind != EntryKind::file && archive_read_data_skip(reader.a) != ARCHIVE_OK) {
            return UnzipResult::notReadable;
        }
    }
}

}  // namespace halvo::platform
