// Files and descriptors. See tnr_fs.h.

#include "runtime/host/tnr_fs.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_codec.h"
#include "runtime/host/tnr_errno.h"
#include "runtime/host/tnr_hostarg.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor closed on every way out unless released.
struct fd_guard {
    // Any negative value means nothing is owned, so a failed open can be put straight into the
    // guard and tested afterwards.
    int fd = -1;
    explicit fd_guard(int f) : fd(f) {}
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, and by the second close that number might belong
    // to another file.
    fd_guard(const fd_guard &) = delete;
    fd_guard &operator=(const fd_guard &) = delete;
    // Hands the descriptor to the caller and disarms the destructor. It is used where the result
    // of close matters, since the destructor ignores it.
    int release() noexcept {
        const int f = fd;
        fd = -1;
        return f;
    }
};

using malloc_ptr = std::unique_ptr<uint8_t, void (*)(void *)>;

// Grows *buf (capacity *cap) so that at least half a first block is free.
constexpr size_t k_read_initial = 4096;
// With 4096 bytes allocated and 2048 used the block is kept; with 2049 used only 2047 are free, so
// it doubles to 8192.
constexpr size_t k_read_min_free = 2048;

// Expects used <= *cap, or the subtraction would wrap. After a call *buf may have moved, so older
// pointers to the block are dead. Neither a size overflow nor a failed realloc is reported to the
// caller: both end in tnr_oom.
void grow_for_read(uint8_t **buf, size_t *cap, size_t used) {
    if (*buf != nullptr && *cap - used >= k_read_min_free) return;
    size_t next = *buf == nullptr ? k_read_initial : 0;
    if (*buf != nullptr && !tnr_size_mul(*cap, 2, &next)) tnr_oom();
    uint8_t *p = static_cast<uint8_t *>(std::realloc(*buf, next));
    if (p == nullptr) tnr_oom();
    *buf = p;
    *cap = next;
}

// Program numbers are doubles; one too large for an int becomes 2147483647, where a bare cast
// would be undefined behaviour.
int fd_of(double fd) noexcept { return tnr_f64_to_i32_sat(fd); }

// Writes all of data to fd, retrying interrupted and partial writes; 0 or the errno.
int write_all(int fd, const uint8_t *data, size_t length) noexcept {
    size_t done = 0;
    while (done < length) {
        // Each round starts after the bytes already accepted: if 4 of 10 are taken, the next call
        // offers the 6 from data + 4.
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no errno would make this loop spin for ever, so it is reported as an i/o
        // error.
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Shared by the three whole-file writers, which differ in flags and mode. Both arguments are
// checked before the open, because O_TRUNC empties an existing file as soon as the open succeeds.
// The mode matters only when the file is created, and the umask then applies to it.
void write_common(tnr_str *path, tnr_str *data, int flags, mode_t mode) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    if (data == nullptr) tnr_trap("tarnlex: internal error: null string handed to a host function\n");
    fd_guard fd(::open(p, flags | O_CLOEXEC, mode));
    if (fd.fd < 0) {
        // errno is read as an argument here, before the guard's destructor can run and change it.
        tnr_fs_throw(errno, "open", p);
        return;
    }
    // Empty data skips the write, but the open has already created or truncated the file.
    if (data->len != 0) {
        const int e = write_all(fd.fd, data->bytes, data->len);
        if (e != 0) {
            tnr_fs_throw(e, "write", p);
            return;
        }
    }
    // Some file systems report a delayed write error only at close, so the result is checked.
    // Releasing first keeps the guard from closing the number a second time.
    if (::close(fd.release()) != 0) tnr_fs_throw(errno, "close", p);
}

}  // namespace

// ---- Whole files -------------------------------------------------------------------

tnr_str *tnr_fs_read_file(tnr_str *path) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return nullptr;
    // The "e" asks glibc for O_CLOEXEC. Opening a directory for reading can succeed here, and it
    // then fails in the first fread, so that error names "read" and not "open".
    std::FILE *f = std::fopen(p, "rbe");
    if (f == nullptr) {
        tnr_fs_throw(errno, "open", p);
        return nullptr;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(f, std::fclose);
    uint8_t *raw = nullptr;
    size_t cap = 0, used = 0;
    malloc_ptr owned(nullptr, std::free);
    for (;;) {
        // realloc may already have freed the block that owned still points to, so owned lets go of
        // it before taking raw. The release is needed even when the block did not move: reset with
        // the same pointer would free it.
        grow_for_read(&raw, &cap, used);
        owned.release();
        owned.reset(raw);
        const size_t n = std::fread(raw + used, 1, cap - used, f);
        used += n;
        // A short count is not taken as the end; the loop stops only when a call delivers nothing,
        // and ferror then tells a failure from end of file.
        if (n == 0) break;
    }
    if (std::ferror(f)) {
        const int e = errno;
        tnr_fs_throw(e, "read", p);
        return nullptr;
    }
    return used == 0 ? tnr_str_empty() : tnr_str_new(raw, used);
}

void tnr_fs_write_file(tnr_str *path, tnr_str *data) { write_common(path, data, O_WRONLY | O_CREAT | O_TRUNC, 0666); }

void tnr_fs_append_file(tnr_str *path, tnr_str *data) {
    write_common(path, data, O_WRONLY | O_CREAT | O_APPEND, 0666);
}

void tnr_fs_write_file_mode(tnr_str *path, tnr_str *data, double mode) {
    // Checked here as well as in write_common so that a bad path is reported ahead of a bad mode.
    // Returning at once also keeps a second error from being raised.
    if (tnr_host_path(path, "path") == nullptr) return;
    if (!tnr_host_int_in("mode", mode, 0, 4294967295.0, ">= 0 && <= 4294967295")) return;
    write_common(path, data, O_WRONLY | O_CREAT | O_TRUNC, static_cast<mode_t>(tnr_f64_to_u32_sat(mode)));
}

tnr_str *tnr_fs_realpath(tnr_str *path) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return nullptr;
    // With a null second argument realpath allocates the result itself, so there is no fixed
    // length limit to respect, but the block must be freed.
    char *resolved = ::realpath(p, nullptr);
    if (resolved == nullptr) {
        tnr_fs_throw(errno, "lstat", p);
        return nullptr;
    }
    // The cast only fits the char block to the shared malloc_ptr type; tnr_str_new runs while the
    // block is still owned.
    const malloc_ptr owned(reinterpret_cast<uint8_t *>(resolved), std::free);
    return tnr_str_new(owned.get(), std::strlen(resolved));
}

bool tnr_fs_exists(tnr_str *path) {
    // Unlike the other path functions this one answers false for a null string instead of
    // trapping. A NUL byte has to be caught here, or the system would test only the part in front
    // of it.
    if (path == nullptr || (path->len != 0 && std::memchr(path->bytes, 0, path->len) != nullptr)) return false;
    // access follows symbolic links, so a link whose target is gone counts as absent.
    return ::access(reinterpret_cast<const char *>(path->bytes), F_OK) == 0;
}

void tnr_fs_access(tnr_str *path, double mode) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    if (::access(p, tnr_f64_to_i32_sat(mode)) != 0) tnr_fs_throw(errno, "access", p);
}

void tnr_fs_unlink(tnr_str *path) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    if (::unlink(p) != 0) tnr_fs_throw(errno, "unlink", p);
}

void tnr_fs_chmod(tnr_str *path, double mode) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    // ToUint32 wraps modulo 2^32 and no range error is raised, unlike the mode of
    // tnr_fs_write_file_mode.
    if (::chmod(p, static_cast<mode_t>(tnr_to_uint32(mode))) != 0) tnr_fs_throw(errno, "chmod", p);
}

void tnr_fs_chown(tnr_str *path, double uid, double gid) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    // ToUint32, so -1 keeps the owner or group as the call defines.
    if (::chown(p, static_cast<uid_t>(tnr_to_uint32(uid)), static_cast<gid_t>(tnr_to_uint32(gid))) != 0)
        tnr_fs_throw(errno, "chown", p);
}

// The order matters: open and stat the source, open the destination untruncated, compare the two,
// and only then empty the destination and copy in 64 KiB chunks. A missing source therefore fails
// before the destination is touched.
void tnr_fs_copyfile(tnr_str *source, tnr_str *destination) {
    const char *s = tnr_host_path(source, "src");
    if (s == nullptr) return;
    const char *d = tnr_host_path(destination, "dest");
    if (d == nullptr) return;
    // errno is passed by value at each call, so it is read before the guards close anything. Every
    // step reports "copyfile", whichever system call failed.
    auto fail = [&](int e) { tnr_fs_throw2(e, "copyfile", s, d); };
    fd_guard in(::open(s, O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return fail(errno);
    // Opened without O_TRUNC first: when source and destination are one file
    // (the same name, or a link to it), truncating would destroy the data.
    fd_guard out(::open(d, O_WRONLY | O_CREAT | O_CLOEXEC, st.st_mode & 07777));
    if (out.fd < 0) return fail(errno);
    struct stat dst {};
    if (::fstat(out.fd, &dst) != 0) return fail(errno);
    // Device and inode together identify a file, so this also catches hard links and symbolic
    // links that a comparison of names would miss.
    if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) return;  // already a copy of itself
    // Without this, a longer old destination would keep its tail: copying 10 bytes over 100 would
    // leave 90 old ones.
    if (::ftruncate(out.fd, 0) != 0) return fail(errno);
    constexpr size_t k_chunk = 65536;
    const malloc_ptr chunk(static_cast<uint8_t *>(std::malloc(k_chunk)), std::free);
    if (!chunk) tnr_oom();
    for (;;) {
        const ssize_t n = ::read(in.fd, chunk.get(), k_chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // Only a zero count ends the copy; a short read is written out as it is and the loop goes
        // on.
        if (n == 0) break;
        const int e = write_all(out.fd, chunk.get(), static_cast<size_t>(n));
        if (e != 0) return fail(e);
    }
    ::close(in.release());
    // The success path closes by hand so that an error found at close is still raised; the early
    // returns leave closing to the guards.
    if (::close(out.release()) != 0) fail(errno);
}

void tnr_fs_rename(tnr_str *source, tnr_str *destination) {
    // Zero also comes back when an argument was refused and its TypeError raised; nothing more is
    // raised then, so that error stands.
    const int32_t e = tnr_fs_rename_raw(source, destination);
    if (e != 0) tnr_fs_rename_error(e, source, destination);
}

// A result of 0 alone does not prove the rename happened: it is also returned after an argument
// error has been raised.
int32_t tnr_fs_rename_raw(tnr_str *source, tnr_str *destination) {
    const char *s = tnr_host_path(source, "oldPath");
    if (s == nullptr) return 0;
    const char *d = tnr_host_path(destination, "newPath");
    if (d == nullptr) return 0;
    return ::rename(s, d) == 0 ? 0 : errno;
}

// Completes tnr_fs_rename_raw for callers that look at the errno before raising. It copies both
// paths into growing texts to get NUL-terminated strings, and accepts null for either, which is
// shown as ''.
void tnr_fs_rename_error(int32_t errnum, tnr_str *source, tnr_str *destination) {
    tnr_host_text s, d;
    if (source != nullptr) s.put(source->bytes, source->len);
    if (destination != nullptr) d.put(destination->bytes, destination->len);
    // Putting zero bytes still allocates and terminates the text, so data is not null even if the
    // path was.
    s.put("", 0);
    d.put("", 0);
    tnr_fs_throw2(errnum, "rename", s.data, d.data);
}

// ---- Descriptors -------------------------------------------------------------------

namespace {

// Ties one textual spelling to its open(2) flags. Letters in swapped order, such as "wx" and "xw",
// are separate rows because matching is exact.
struct flag_row {
    const char *text;
    int flags;
};

// Keep the size equal to the number of rows: a larger size would leave rows with null text, and
// tnr_fs_open calls strlen on each.
constexpr flag_row k_flags[22] = {
    {"r", O_RDONLY},
    {"rs", O_RDONLY | O_SYNC},
    {"sr", O_RDONLY | O_SYNC},
    {"r+", O_RDWR},
    {"rs+", O_RDWR | O_SYNC},
    {"sr+", O_RDWR | O_SYNC},
    {"w", O_WRONLY | O_CREAT | O_TRUNC},
    {"wx", O_WRONLY | O_CREAT | O_TRUNC | O_EXCL},
    {"xw", O_WRONLY | O_CREAT | O_TRUNC | O_EXCL},
    {"w+", O_RDWR | O_CREAT | O_TRUNC},
    {"wx+", O_RDWR | O_CREAT | O_TRUNC | O_EXCL},
    {"xw+", O_RDWR | O_CREAT | O_TRUNC | O_EXCL},
    {"a", O_WRONLY | O_CREAT | O_APPEND},
    {"ax", O_WRONLY | O_CREAT | O_APPEND | O_EXCL},
    {"xa", O_WRONLY | O_CREAT | O_APPEND | O_EXCL},
    {"as", O_WRONLY | O_CREAT | O_APPEND | O_SYNC},
    {"sa", O_WRONLY | O_CREAT | O_APPEND | O_SYNC},
    {"a+", O_RDWR | O_CREAT | O_APPEND},
    {"ax+", O_RDWR | O_CREAT | O_APPEND | O_EXCL},
    {"xa+", O_RDWR | O_CREAT | O_APPEND | O_EXCL},
    {"as+", O_RDWR | O_CREAT | O_APPEND | O_SYNC},
    {"sa+", O_RDWR | O_CREAT | O_APPEND | O_SYNC},
};

// Longest flags message kept, in bytes.
constexpr size_t k_flags_message_max = 127;

}  // namespace

// The flags are resolved before the system call, so an unknown spelling creates or truncates
// nothing. A return of 0 after raising looks like descriptor 0; the raised error is what tells
// them apart.
double tnr_fs_open(tnr_str *path, tnr_str *flags) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return 0;
    if (flags == nullptr) tnr_trap("tarnlex: internal error: null string handed to a host function\n");
    const flag_row *row = nullptr;
    for (const flag_row &r : k_flags) {
        // The length is compared first, so "r" does not match "r+" and memcmp stays inside both
        // texts.
        if (flags->len == std::strlen(r.text) && std::memcmp(flags->bytes, r.text, flags->len) == 0) row = &r;
    }
    if (row == nullptr) {
        tnr_host_text t;
        t.put("The argument 'flags' is invalid. Received '");
        t.put(flags->bytes, flags->len);
        t.put_char('\'');
        size_t keep = t.len;
        // The whole message is cut, not just the flags, so a long one loses its closing quote. If
        // byte 127 continues a UTF-8 character, keep moves back to that character's first byte and
        // drops it whole.
        if (keep > k_flags_message_max) {
            keep = k_flags_message_max;
            while (keep > 0 && (t.bytes()[keep] & 0xC0) == 0x80) keep -= 1;
        }
        tnr_throw_error_msg_code(tnr_error_kind_type, t.bytes(), keep, "ERR_INVALID_ARG_VALUE");
        return 0;
    }
    const int fd = ::open(p, row->flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        tnr_fs_throw(errno, "open", p);
        return 0;
    }
    return static_cast<double>(fd);
}

// Makes one successful write at most: a partial write is returned as a smaller count and the
// caller decides whether to go on, unlike write_all. The signal steps go in order: block, note
// what is pending, write, consume, restore.
double tnr_fs_write_bytes(const uint8_t *data, size_t length, double fd, double position) {
    if (!tnr_host_int_in("fd", fd, 0, 2147483647.0, ">= 0 && <= 2147483647")) return 0;
    const int f = fd_of(fd);
    uint64_t at = 0;
    // Decides between pwrite and write; for any position that is not an exact index, at stays
    // unused.
    const bool positioned = tnr_f64_exact_index(position, &at);

    // Hold SIGPIPE and SIGXFSZ off this thread, so a broken pipe or an
    // over-large file is an error the program sees, never the end of the host.
    sigset_t block, previous, before;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    sigaddset(&block, SIGXFSZ);
    sigemptyset(&before);
    const bool masked = pthread_sigmask(SIG_BLOCK, &block, &previous) == 0;
    // Recorded before the write so that a signal already waiting for the program is not swallowed
    // below.
    if (masked) sigpending(&before);
    ssize_t n = 0;
    int e = 0;
    for (;;) {
        n = positioned ? ::pwrite(f, data, length, static_cast<off_t>(at)) : ::write(f, data, length);
        // Saved at once, because the signal calls that follow may overwrite errno.
        e = errno;
        if (n >= 0 || e != EINTR) break;
    }
    if (masked) {
        // Take a signal the failed write raised, so it never arrives once the mask is restored.
        sigset_t now;
        sigemptyset(&now);
        sigpending(&now);
        // sigwait removes the pending signal without running a handler. It would block if nothing
        // were pending, so both callers test the set first.
        auto consume = [&](int sig) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            int got = 0;
            while (sigwait(&one, &got) == EINTR) {
            }
        };
        // Three things must hold: the write failed with the matching errno, the signal was not
        // pending before, and it is pending now. Otherwise it is left for the program.
        if (n < 0 && e == EPIPE && !sigismember(&before, SIGPIPE) && sigismember(&now, SIGPIPE)) consume(SIGPIPE);
        if (n < 0 && e == EFBIG && !sigismember(&before, SIGXFSZ) && sigismember(&now, SIGXFSZ)) consume(SIGXFSZ);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = e;
    }
    if (n < 0) {
        tnr_fs_throw_op(e, "write");
        return 0;
    }
    return static_cast<double>(n);
}

// Bounds are checked in double arithmetic before any conversion, so the pointer sum cannot leave
// the buffer. For 10 bytes, offset 4 and length 7 raise "<= 6"; offset 10 with length 0 passes.
// The descriptor is checked last, in tnr_fs_write_bytes.
double tnr_fs_write_sync(tnr_bytes *buffer, double fd, double offset, double length, double position) {
    const tnr_byte_span b = tnr_bytes_span(buffer);
    const double blen = static_cast<double>(b.length);
    if (!tnr_host_int_in("offset", offset, 0, tnr_max_safe_integer, ">= 0 && <= 9007199254740991")) return 0;
    char must[48];
    if (offset > blen) {
        std::snprintf(must, sizeof must, "<= %zu", b.length);
        tnr_host_throw_range("offset", must, offset);
        return 0;
    }
    if (length < 0) {
        tnr_host_throw_range("length", ">= 0", length);
        return 0;
    }
    const size_t off = static_cast<size_t>(tnr_f64_to_u64_sat(offset));
    if (length > blen - offset) {
        std::snprintf(must, sizeof must, "<= %zu", b.length - off);
        tnr_host_throw_range("length", must, length);
        return 0;
    }
    // NaN gets this far because both comparisons above are false for it; fractions within the
    // bounds are caught here too.
    if (!tnr_host_is_int(length)) {
        tnr_host_throw_range("length", "an integer", length);
        return 0;
    }
    return tnr_fs_write_bytes(b.data + off, static_cast<size_t>(tnr_f64_to_u64_sat(length)), fd, position);
}

double tnr_fs_write_str_sync(tnr_str *text, double fd, double position) {
    if (text == nullptr) tnr_trap("tarnlex: internal error: null string handed to a host function\n");
    return tnr_fs_write_bytes(text->bytes, text->len, fd, position);
}

// Validates in a fixed order: offset as a number, a length below 1, offset against the buffer,
// length, then position. The order decides which error a program sees when several arguments are
// wrong.
double tnr_fs_read_sync(tnr_bytes *buffer, double fd, double offset, double length, double position) {
    const tnr_byte_span b = tnr_bytes_span(buffer);
    const double blen = static_cast<double>(b.length);
    if (!tnr_host_is_int(offset)) {
        tnr_host_throw_range("offset", "an integer", offset);
        return 0;
    }
    if (offset < 0 || offset > tnr_max_safe_integer) {
        tnr_host_throw_range_plain("offset", ">= 0 && <= 9007199254740991", offset);
        return 0;
    }
    // Returns before the buffer bound is tested, so a zero-length read with an offset past the end
    // gives 0 and not an error.
    if (length >= 0 && length < 1) return 0;
    char must[48];
    if (offset > blen) {
        std::snprintf(must, sizeof must, "<= %zu", b.length);
        tnr_host_throw_range_plain("offset", must, offset);
        return 0;
    }
    const size_t off = static_cast<size_t>(tnr_f64_to_u64_sat(offset));
    if (length < 0 || length > blen - offset) {
        std::snprintf(must, sizeof must, "<= %zu", b.length - off);
        tnr_host_throw_range_plain("length", must, length);
        return 0;
    }
    if (!tnr_host_int_in("position", position, -1, tnr_max_safe_integer, ">= -1 && <= 9007199254740991")) return 0;
    const size_t n = static_cast<size_t>(tnr_f64_to_u64_sat(length));  // NaN reads nothing
    if (n == 0) return 0;
    uint8_t *dst = const_cast<uint8_t *>(b.data) + off;
    const int f = fd_of(fd);
    // A position of -1 reads at the descriptor's own offset and advances it; pread leaves that
    // offset alone. The count may be less than n, and 0 means end of input.
    const ssize_t got = position == -1 ? ::read(f, dst, n)
                                       : ::pread(f, dst, n, static_cast<off_t>(tnr_f64_to_i64_sat(position)));
    if (got < 0) {
        tnr_fs_throw_op(errno, "read");
        return 0;
    }
    return static_cast<double>(got);
}

int32_t tnr_fs_close(double fd) {
    // A failed close is not retried: on Linux the number is freed regardless, and a second close
    // could hit a descriptor opened meanwhile by another thread.
    if (::close(fd_of(fd)) != 0) tnr_fs_throw_op(errno, "close");
    return 0;
}

// Leaves fd open, and sets *length only on success. Empty input still returns a block, since one
// is allocated before the first read, so null means failure and nothing else.
uint8_t *tnr_read_fd_all(int fd, size_t *length) {
    uint8_t *raw = nullptr;
    size_t cap = 0, used = 0;
    malloc_ptr owned(nullptr, std::free);
    for (;;) {
        grow_for_read(&raw, &cap, used);
        // The same hand-over as in tnr_fs_read_file: drop the old pointer, which realloc may have
        // freed, before owning the new one.
        owned.release();
        owned.reset(raw);
        const ssize_t n = ::read(fd, raw + used, cap - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            tnr_fs_throw_op(errno, "read");
            return nullptr;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    *length = used;
    return owned.release();
}

tnr_str *tnr_fs_read_fd(double fd) {
    size_t n = 0;
    // n is filled in by the call that produces the block, so it is valid only once raw has been
    // found not null.
    const malloc_ptr raw(tnr_read_fd_all(fd_of(fd), &n), std::free);
    if (!raw) return nullptr;
    return n == 0 ? tnr_str_empty() : tnr_str_new(raw.get(), n);
}

tnr_bytes *tnr_fs_read_fd_bytes(double fd) {
    size_t n = 0;
    const malloc_ptr raw(tnr_read_fd_all(fd_of(fd), &n), std::free);
    if (!raw) return nullptr;
    return tnr_bytes_from_data(raw.get(), n);
}
