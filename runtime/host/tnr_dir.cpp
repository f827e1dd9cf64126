// Directories and file status. See tnr_dir.h.

#include "runtime/host/tnr_dir.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_errno.h"
#include "runtime/host/tnr_hostarg.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates, removes, lists and describes file system entries for runtime strings. A public call
// first turns its string into a C path through tnr_host_path and returns at once when that gives
// null; system failures are raised with the errno, the call's name and a path. Recursive removal
// works differently: its helpers only note the first failure in a tnr_rm_error, so the public call
// can choose between raising it and trying again. Listings and status records are plain heap
// blocks that the caller later frees or releases. The two pointers here are process-wide hooks
// that take the place of the removal's unlinkat and of its pause while they are set.
tnr_rm_unlinkat_fn tnr_rm_seam_unlinkat = nullptr;
tnr_rm_sleep_fn tnr_rm_seam_sleep = nullptr;

namespace {

using malloc_ptr = std::unique_ptr<char, void (*)(void *)>;

// A mode arrives as a double, so 511 becomes 0777. The process umask still applies when mkdir uses
// it.
mode_t mode_of(double mode) noexcept { return static_cast<mode_t>(tnr_to_uint32(mode)); }

// Uses stat, so a link that leads to a directory counts as one. A dangling link or a failed stat
// gives false.
bool is_dir_path(const char *p) noexcept {
    struct stat st {};
    return ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the next entry of d other than "." and "..": 0 with ent set, 0 with ent
// null at the end, or the errno of a failed read.
int next_entry(DIR *d, const dirent *&ent) noexcept {
    // Loops only to step over the two dot entries; removal would otherwise descend into the
    // directory itself and its parent.
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Clearing it before each read is what lets the null case below tell the two apart.
        errno = 0;
        ent = ::readdir(d);
        if (ent == nullptr) return errno;
        if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0) return 0;
    }
}

// Creates p[0, len) (NUL-terminated at len) with every missing parent; false
// after raising.
bool mkdir_rec(char *p, size_t len, mode_t mode) {
    // Tries the full path first, so when the parent already exists one system call is enough and
    // the parents are never examined.
    if (::mkdir(p, mode) == 0) return true;
    // Saved at once, because the stat in is_dir_path may overwrite errno.
    const int e = errno;
    // An existing directory is success for a recursive create; an existing file or other entry is
    // still an error.
    if (e == EEXIST) {
        if (is_dir_path(p)) return true;
        tnr_fs_throw(EEXIST, "mkdir", p);
        return false;
    }
    // Only ENOENT suggests a missing parent. Other errors, such as EACCES, would not be cured by
    // creating one.
    if (e != ENOENT) {
        tnr_fs_throw(e, "mkdir", p);
        return false;
    }
    // The parent: skip trailing slashes, go back to the slash before the last
    // component, then drop the slashes in front of it.
    size_t end = len;
    while (end > 0 && p[end - 1] == '/') end -= 1;
    while (end > 0 && p[end - 1] != '/') end -= 1;
    // No slash is left before the last component, as in "a" or "", so there is no parent to create
    // and the ENOENT stands.
    if (end == 0) {
        tnr_fs_throw(ENOENT, "mkdir", p);
        return false;
    }
    // For "a/b/c/" (length 6) end goes from 6 to 5 past the trailing slash, then to 4 past "c";
    // parent then drops to 3, which leaves "a/b".
    size_t parent = end;
    while (parent > 0 && p[parent - 1] == '/') parent -= 1;
    // For "/x" the scan reaches 0, which would cut the text to nothing; keeping one byte leaves
    // "/".
    if (parent == 0) parent = 1;  // the root
    // The byte is put back after the recursion, since the second mkdir and the error text both
    // need the whole path again.
    const char saved = p[parent];
    p[parent] = '\0';
    const bool ok = mkdir_rec(p, parent, mode);
    p[parent] = saved;
    // The failing level has already raised with its own shorter path, so this level adds nothing.
    if (!ok || tnr_exc_pending()) return false;
    if (::mkdir(p, mode) == 0) return true;
    const int again = errno;
    // Something else may have created the directory since the first attempt; that counts as
    // success too.
    if (again == EEXIST && is_dir_path(p)) return true;
    tnr_fs_throw(again, "mkdir", p);
    return false;
}

// Missing parents get the same mode as the last directory. The bool from mkdir_rec is dropped
// because a failure has already been raised there.
void mkdir_recursive(tnr_str *path, mode_t mode) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    // A private copy: the walk ends the text at each parent in turn.
    malloc_ptr copy(static_cast<char *>(std::malloc(path->len + 1)), std::free);
    if (!copy) tnr_oom();
    std::memcpy(copy.get(), p, path->len + 1);
    mkdir_rec(copy.get(), path->len, mode);
}

// ---- Removal ---------------------------------------------------------------------

void record(tnr_rm_error *rec, int e, const char *syscall, const char *path, size_t len) {
    // Keeping the first failure also means rec->path is assigned once per record, so no earlier
    // string is lost.
    if (rec->errnum != 0) return;  // the first failure wins
    rec->errnum = e;
    rec->syscall = syscall;
    rec->path = tnr_str_new(reinterpret_cast<const uint8_t *>(path), len);
}

// Callers read errno after a non-zero result, so a replacement hook has to set it just as unlinkat
// does.
int do_unlinkat(int dirfd, const char *name, int flags) {
    if (tnr_rm_seam_unlinkat != nullptr) return tnr_rm_seam_unlinkat(dirfd, name, flags);
    return ::unlinkat(dirfd, name, flags);
}

// A path text built level by level: base + "/" + name.
struct path_text {
    // set rewinds the length before copying the base, so one buffer serves every entry of a level.
    // The text is only for error reports and for naming the next level; the system calls use the
    // descriptor and the bare name.
    tnr_host_text t;
    void set(const char *base, size_t len) {
        t.len = 0;
        t.put(base, len);
    }
};

// Removes everything inside the directory open as dirfd (taken over: closed
// here), whose path text is dir. Stops at the first recorded failure.
void rm_tree_fd(int dirfd, const char *dir, size_t dir_len, tnr_rm_error *rec) {
    // On success the stream owns dirfd, and closedir closes both. On failure the descriptor is
    // still ours, hence the explicit close in the branch below.
    DIR *d = ::fdopendir(dirfd);
    if (d == nullptr) {
        record(rec, errno, "scandir", dir, dir_len);
        ::close(dirfd);
        return;
    }
    // Closes the stream on every return. Until then dirfd stays usable for the fstatat, openat and
    // unlinkat calls in the loop.
    const std::unique_ptr<DIR, int (*)(DIR *)> guard(d, ::closedir);
    path_text child;
    for (;;) {
        const dirent *ent = nullptr;
        // A non-zero result comes with ent null, so after recording the error the next line leaves
        // the loop.
        if (const int e = next_entry(d, ent); e != 0) record(rec, e, "scandir", dir, dir_len);
        if (ent == nullptr) return;  // the end, or a failed read
        const char *name = ent->d_name;
        child.set(dir, dir_len);
        child.t.put_char('/');
        child.t.put(name);
        struct stat st {};
        // The entry itself is examined, so a link to a directory falls to the unlink branch and
        // its target is left alone.
        if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            record(rec, errno, "lstat", child.t.data, child.t.len);
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            // Each level of recursion holds its own descriptor open until it returns, so a deep
            // tree can run into EMFILE, one of the errors the retrying call treats as transient.
            const int sub = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                record(rec, errno, "scandir", child.t.data, child.t.len);
                return;
            }
            rm_tree_fd(sub, child.t.data, child.t.len, rec);
            // A failure below leaves the subdirectory non-empty. Going on would only add an rmdir
            // error that hides nothing and helps nobody, so the walk unwinds.
            if (rec->errnum != 0) return;
            // name is still valid here: the recursion read from its own stream, and this one has
            // not been advanced. The directory must be emptied first, as AT_REMOVEDIR refuses one
            // with entries.
            if (do_unlinkat(dirfd, name, AT_REMOVEDIR) != 0) {
                record(rec, errno, "rmdir", child.t.data, child.t.len);
                return;
            }
        } else if (do_unlinkat(dirfd, name, 0) != 0) {
            record(rec, errno, "unlink", child.t.data, child.t.len);
            return;
        }
    }
}

// The tree at path (already known to be a directory when lstat'ed).
void rm_tree(const char *path, size_t len, tnr_rm_error *rec) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        record(rec, errno, "scandir", path, len);
        return;
    }
    // rm_tree_fd closes fd on all its paths, so it must not be closed or used again here.
    rm_tree_fd(fd, path, len, rec);
    if (rec->errnum != 0) return;
    // The root has no parent descriptor in this walk, so it is removed by path, relative to the
    // working directory unless absolute.
    if (do_unlinkat(AT_FDCWD, path, AT_REMOVEDIR) != 0) record(rec, errno, "rmdir", path, len);
}

// One complete attempt that raises nothing: rec->errnum stays 0 on success. A directory without
// recursive is recorded as EISDIR and left untouched.
void rm_attempt(const char *path, size_t len, bool recursive, bool force, tnr_rm_error *rec) {
    struct stat st {};
    if (::lstat(path, &st) != 0) {
        // force forgives only a path that is missing at this first check. An entry that vanishes
        // later, during the walk or before the unlink, is still recorded.
        if (force && errno == ENOENT) return;
        record(rec, errno, "lstat", path, len);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (recursive) {
            rm_tree(path, len, rec);
        } else {
            record(rec, EISDIR, "rm", path, len);
        }
        return;
    }
    if (do_unlinkat(AT_FDCWD, path, 0) != 0) record(rec, errno, "unlink", path, len);
}

// Releases the record's path on every way out.
struct rm_record {
    tnr_rm_error e{0, nullptr, nullptr};
    ~rm_record() { tnr_str_release(e.path); }
    // Needed between attempts: record ignores new failures while errnum is set, so a stale one
    // would make a later success look like a failure.
    void clear() {
        tnr_str_release(e.path);
        e = {0, nullptr, nullptr};
    }
    void raise() const { tnr_fs_throw_str(e.errnum, e.syscall, e.path); }
};

// Conditions that may pass by themselves, such as an entry in use, no free descriptors, or a file
// added to a directory just emptied. ENOENT and EACCES are not among them.
bool transient(int e) noexcept { return e == EPERM || e == EBUSY || e == ENFILE || e == EMFILE || e == ENOTEMPTY; }

void pause_ms(double ms) {
    if (tnr_rm_seam_sleep != nullptr) {
        tnr_rm_seam_sleep(ms);
        return;
    }
    // Splits the pause into whole seconds and a remainder: 1500 ms gives whole = 1 and 500 * 1e6 =
    // 500000000 nanoseconds.
    const double whole = std::floor(ms / 1000.0);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(tnr_f64_to_i64_sat(whole));
    ts.tv_nsec = static_cast<long>(tnr_f64_to_i64_sat((ms - whole * 1000.0) * 1e6));
    // nanosleep rejects a nanosecond field of a full second or more, which rounding of the product
    // could produce.
    if (ts.tv_nsec > 999999999) ts.tv_nsec = 999999999;
    // When a signal interrupts the sleep, nanosleep writes the time left into ts, so the loop
    // resumes with the remainder and not the full pause.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

void tnr_fs_mkdir(tnr_str *path) { tnr_fs_mkdir_mode(path, 0777); }

void tnr_fs_mkdir_mode(tnr_str *path, double mode) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    if (::mkdir(p, mode_of(mode)) != 0) tnr_fs_throw(errno, "mkdir", p);
}

void tnr_fs_mkdir_recursive(tnr_str *path) { mkdir_recursive(path, 0777); }

void tnr_fs_mkdir_recursive_mode(tnr_str *path, double mode) { mkdir_recursive(path, mode_of(mode)); }

tnr_str *tnr_fs_mkdtemp(tnr_str *prefix) {
    const char *p = tnr_host_path(prefix, "prefix");
    if (p == nullptr) return nullptr;
    tnr_host_text tmpl;
    tmpl.put(p, prefix->len);
    tmpl.put("XXXXXX");
    // mkdtemp replaces the six X's in place, so on success tmpl holds the finished name that is
    // returned below.
    if (::mkdtemp(tmpl.data) == nullptr) {
        // mkdtemp may have overwritten the X's; show the template as handed in.
        tnr_host_text shown;
        shown.put(p, prefix->len);
        shown.put("XXXXXX");
        tnr_fs_throw(errno, "mkdtemp", shown.data);
        return nullptr;
    }
    return tnr_str_new(tmpl.bytes(), tmpl.len);
}

void tnr_fs_rmdir(tnr_str *path) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    if (::rmdir(p) != 0) tnr_fs_throw(errno, "rmdir", p);
}

void tnr_fs_rm(tnr_str *path) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    struct stat st {};
    // lstat looks at the link itself, so a link to a directory is unlinked and does not raise
    // EISDIR.
    if (::lstat(p, &st) != 0) {
        tnr_fs_throw(errno, "lstat", p);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        tnr_fs_throw(EISDIR, "rm", p);
        return;
    }
    if (::unlink(p) != 0) tnr_fs_throw(errno, "unlink", p);
}

void tnr_fs_rm_opts(tnr_str *path, int32_t recursive, int32_t force) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    // Its destructor releases the recorded path on both the quiet and the raising way out.
    rm_record rec;
    rm_attempt(p, path->len, recursive != 0, force != 0, &rec.e);
    if (rec.e.errnum != 0) rec.raise();
}

void tnr_fs_rm_opts_retry(tnr_str *path, int32_t recursive, int32_t force, double max_retries, double retry_delay) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return;
    int64_t retries = max_retries > 0 ? tnr_f64_to_i64_sat(max_retries) : 0;  // NaN counts as 0
    // A negative or NaN delay fails the comparison and becomes 0, which skips the pause
    // altogether.
    const double delay = retry_delay > 0 ? retry_delay : 0.0;
    rm_record rec;
    // n numbers the attempts from 1 and scales the pause. With max_retries 3 and retry_delay 100
    // there are up to four attempts, with pauses of 100, 200 and 300 ms between them.
    for (int64_t n = 1;; ++n) {
        rec.clear();
        // Each attempt starts again from the top of the path; whatever an earlier one deleted
        // stays deleted.
        rm_attempt(p, path->len, recursive != 0, force != 0, &rec.e);
        if (rec.e.errnum == 0) return;
        // A lasting error raises at once, even with retries left; a transient one raises only when
        // they are used up.
        if (!transient(rec.e.errnum) || retries <= 0) {
            rec.raise();
            return;
        }
        const double ms = delay * static_cast<double>(n);
        if (ms > 0) pause_ms(ms);
        retries -= 1;
    }
}

// ---- Listing ---------------------------------------------------------------------

namespace {

// Closes the stream on every return, including those after a raised error.
struct dir_guard {
    DIR *d;
    ~dir_guard() {
        if (d != nullptr) ::closedir(d);
    }
};

// Gives the same codes as type_of_dirent, so a listing reads alike whichever source supplied the
// type. Change the two together.
uint8_t type_of_mode(mode_t m) noexcept {
    if (S_ISREG(m)) return 1;
    if (S_ISDIR(m)) return 2;
    if (S_ISLNK(m)) return 3;
    if (S_ISFIFO(m)) return 4;
    if (S_ISSOCK(m)) return 5;
    if (S_ISCHR(m)) return 6;
    if (S_ISBLK(m)) return 7;
    return 0;
}

// DT_UNKNOWN falls to the default 0; tnr_fs_scandir then asks lstat instead.
uint8_t type_of_dirent(unsigned char t) noexcept {
    switch (t) {
    case DT_REG: return 1;
    case DT_DIR: return 2;
    case DT_LNK: return 3;
    case DT_FIFO: return 4;
    case DT_SOCK: return 5;
    case DT_CHR: return 6;
    case DT_BLK: return 7;
    default: return 0;
    }
}

// Longest joined path the type fallback will stat.
constexpr size_t k_join_max = 4095;

// Frees a half-built listing on an early return. Setting l to null disarms it, since
// tnr_fs_scandir_free ignores null.
struct listing_guard {
    tnr_scandir *l;
    ~listing_guard() { tnr_fs_scandir_free(l); }
};

}  // namespace

tnr_arr *tnr_fs_readdir(tnr_str *path) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return nullptr;
    dir_guard d{::opendir(p)};
    if (d.d == nullptr) {
        tnr_fs_throw(errno, "scandir", p);
        return nullptr;
    }
    tnr_arr *names = tnr_arr_new(tnr_arr_str, 8);
    // Drops the partly filled array if a read fails midway, so the caller gets either the whole
    // list or null.
    std::unique_ptr<tnr_arr, void (*)(tnr_arr *)> guard(names, tnr_arr_release);
    for (;;) {
        const dirent *ent = nullptr;
        if (const int e = next_entry(d.d, ent); e != 0) {
            tnr_fs_throw(e, "scandir", p);
            return nullptr;
        }
        if (ent == nullptr) break;
        tnr_arr_push_ref(names, tnr_str_new(reinterpret_cast<const uint8_t *>(ent->d_name), std::strlen(ent->d_name)));
    }
    return guard.release();
}

tnr_scandir *tnr_fs_scandir(tnr_str *path) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return nullptr;
    dir_guard d{::opendir(p)};
    if (d.d == nullptr) {
        tnr_fs_throw(errno, "scandir", p);
        return nullptr;
    }
    // Zeroed memory gives count 0 and null arrays, a state tnr_fs_scandir_free can already handle.
    auto *l = static_cast<tnr_scandir *>(std::calloc(1, sizeof(tnr_scandir)));
    if (l == nullptr) tnr_oom();
    listing_guard guard{l};
    l->capacity = tnr_scandir_initial;
    l->names = static_cast<tnr_str **>(std::calloc(static_cast<size_t>(l->capacity), sizeof(tnr_str *)));
    l->types = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(l->capacity), 1));
    if (l->names == nullptr || l->types == nullptr) tnr_oom();
    tnr_host_text joined;
    for (;;) {
        const dirent *ent = nullptr;
        if (const int e = next_entry(d.d, ent); e != 0) {
            tnr_fs_throw(e, "scandir", p);
            return nullptr;
        }
        if (ent == nullptr) break;
        const char *name = ent->d_name;
        uint8_t type = type_of_dirent(ent->d_type);
        // Some file systems do not report types in directory entries. The entry is then checked by
        // its joined path; if that is too long or lstat fails, it is still listed, with code 0.
        if (ent->d_type == DT_UNKNOWN) {
            joined.len = 0;
            joined.put(p, path->len);
            joined.put_char('/');
            joined.put(name);
            struct stat st {};
            type = 0;
            if (joined.len >= 1 && joined.len <= k_join_max && ::lstat(joined.data, &st) == 0) type = type_of_mode(st.st_mode);
        }
        // Both arrays grow together, 8 to 16 to 32 and so on, because they share one capacity and
        // one index.
        if (l->count == l->capacity) {
            const size_t cap = static_cast<size_t>(l->capacity) * 2;
            auto *names = static_cast<tnr_str **>(std::realloc(l->names, cap * sizeof(tnr_str *)));
            if (names == nullptr) tnr_oom();
            // Stored before the second realloc, as the old block may already be gone and the
            // listing must not keep pointing at it.
            l->names = names;
            auto *types = static_cast<uint8_t *>(std::realloc(l->types, cap));
            if (types == nullptr) tnr_oom();
            l->types = types;
            l->capacity = static_cast<int64_t>(cap);
        }
        l->names[l->count] = tnr_str_new(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
        l->types[l->count] = type;
        // Raised only after both slots are filled, because freeing releases exactly the names
        // below count.
        l->count += 1;
    }
    // Hands the finished listing to the caller; the guard would otherwise free it on return.
    guard.l = nullptr;
    return l;
}

int64_t tnr_fs_scandir_count(const tnr_scandir *listing) { return listing->count; }

tnr_str *tnr_fs_scandir_name(const tnr_scandir *listing, int64_t index) {
    // The caller gets a reference of its own, so the name outlives the listing and must be
    // released separately.
    return tnr_str_retain(listing->names[index]);
}

double tnr_fs_scandir_type(const tnr_scandir *listing, int64_t index) { return listing->types[index]; }

void tnr_fs_scandir_free(tnr_scandir *listing) {
    if (listing == nullptr) return;
    // The names go first, while the array that holds them still exists. Only slots below count
    // hold references.
    for (int64_t i = 0; i < listing->count; ++i) tnr_str_release(listing->names[i]);
    std::free(listing->names);
    std::free(listing->types);
    std::free(listing);
}

// ---- Status ----------------------------------------------------------------------

namespace {

double ms_of(const timespec &t) noexcept {
    // One second and 500000000 ns give 1 * 1000 + 500 = 1500. The division keeps fractions of a
    // millisecond, so the result need not be whole.
    return std::fma(static_cast<double>(t.tv_sec), 1000.0, static_cast<double>(t.tv_nsec) / 1e6);
}

tnr_stats *stats_of(const struct stat &st, bool from_lstat) {
    auto *s = static_cast<tnr_stats *>(std::calloc(1, sizeof(tnr_stats)));
    if (s == nullptr) tnr_oom();
    s->rc = 1;
    s->is_file = S_ISREG(st.st_mode) ? 1 : 0;
    s->is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
    // stat reports the target of a link, so only a record made through lstat can have this set,
    // and is_file and is_dir are then 0.
    s->is_symlink = from_lstat && S_ISLNK(st.st_mode) ? 1 : 0;
    s->size = static_cast<double>(st.st_size);
    s->blocks = static_cast<double>(st.st_blocks);
    s->nlink = static_cast<double>(st.st_nlink);
    s->atime_ms = ms_of(st.st_atim);
    s->mtime_ms = ms_of(st.st_mtim);
    return s;
}

// The status of path, of a link itself when from_lstat; null after raising.
tnr_stats *status_of(tnr_str *path, bool from_lstat) {
    const char *p = tnr_host_path(path, "path");
    if (p == nullptr) return nullptr;
    struct stat st {};
    // The choice of call and the name used in the error follow the same flag, so the message shows
    // which one failed.
    if ((from_lstat ? ::lstat(p, &st) : ::stat(p, &st)) != 0) {
        tnr_fs_throw(errno, from_lstat ? "lstat" : "stat", p);
        return nullptr;
    }
    return stats_of(st, from_lstat);
}

}  // namespace

tnr_stats *tnr_fs_stat(tnr_str *path) { return status_of(path, false); }

tnr_stats *tnr_fs_lstat(tnr_str *path) { return status_of(path, true); }

bool tnr_stats_is_file(const tnr_stats *s) { return s->is_file != 0; }
bool tnr_stats_is_dir(const tnr_stats *s) { return s->is_dir != 0; }
bool tnr_stats_is_symlink(const tnr_stats *s) { return s->is_symlink != 0; }
double tnr_stats_size(const tnr_stats *s) { return s->size; }
double tnr_stats_blocks(const tnr_stats *s) { return s->blocks; }
double tnr_stats_nlink(const tnr_stats *s) { return s->nlink; }
double tnr_stats_atime_ms(const tnr_stats *s) { return s->atime_ms; }
double tnr_stats_mtime_ms(const tnr_stats *s) { return s->mtime_ms; }

tnr_stats *tnr_stats_retain(tnr_stats *s) {
    // Null passes through and an immortal record keeps its -1; counting that up would turn it into
    // 0.
    if (s != nullptr && s->rc != -1) s->rc += 1;
    return s;
}

void *tnr_stats_retain_v(void *s) { return tnr_stats_retain(static_cast<tnr_stats *>(s)); }

void tnr_stats_release(tnr_stats *s) {
    if (s == nullptr || s->rc == -1) return;
    // The record holds only plain numbers, so freeing the block is all the cleanup there is.
    if (--s->rc == 0) std::free(s);
}

void tnr_stats_release_v(void *s) { tnr_stats_release(static_cast<tnr_stats *>(s)); }
