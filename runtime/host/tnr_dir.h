#pragma once
// Directories and file status: creating (also with every missing parent),
// removing files, directories and whole trees (with retries on transient
// errors), unique temporary directories, listings (names, or names with
// entry types) and the status record of a path.
//
// Status record (tnr_stats), one plain heap block, counted like the
// runtime's values (-1 marks an immortal record, never counted or freed):
//   rc            int64   reference count
//   is_file       u8      regular file
//   is_dir        u8      directory
//   is_symlink    u8      symbolic link (only tnr_fs_lstat sets it)
//   size          f64     bytes
//   blocks        f64     allocated blocks
//   nlink         f64     link count
//   atime_ms      f64     last access: seconds * 1000 + nanoseconds / 1e6 (one fused multiply-add)
//   mtime_ms      f64     last modification, the same form
//
// Listing (tnr_scandir), owned by the caller until tnr_fs_scandir_free:
//   count, capacity (8 at first, doubled when full), names (one reference
//   each) and type codes in two parallel arrays. Type codes: 0 other or
//   undetermined, 1 file, 2 directory, 3 symbolic link, 4 FIFO, 5 socket,
//   6 character device, 7 block device. "." and ".." never appear.
//
// Tree removal walks the tree through directory descriptors (openat with
// O_NOFOLLOW | O_DIRECTORY, fdopendir, fstatat, unlinkat), so a link swapped
// in for a directory during the walk cannot redirect the delete outside the
// tree. Its failures are recorded in a tnr_rm_error (the first one wins) and
// raised as "<NAME>: <text>, <syscall> '<path of the failing entry>'".
//
// Ownership: strings passed in are borrowed; results are new (a status
// record with count 1, a listing the caller frees). Errors use the forms of
// tnr_errno.h; exhausted memory traps "tarnlex: out of memory\n".

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str;
struct tnr_arr;

struct tnr_stats {
    int64_t rc;
    uint8_t is_file;
    uint8_t is_dir;
    uint8_t is_symlink;
    double size;
    double blocks;
    double nlink;
    double atime_ms;
    double mtime_ms;
};
static_assert(offsetof(tnr_stats, is_file) == 8);
static_assert(offsetof(tnr_stats, size) == 16);
static_assert(offsetof(tnr_stats, mtime_ms) == 48);

struct tnr_scandir {
    int64_t count;
    int64_t capacity;
    tnr_str **names;
    uint8_t *types;
};

inline constexpr int64_t tnr_scandir_initial = 8;

// The removal error record: errno 0 while nothing failed.
struct tnr_rm_error {
    int32_t errnum;
    const char *syscall;  // static text
    tnr_str *path;        // owned, or null
};

// ---- Creating --------------------------------------------------------------------

TNR_API void tnr_fs_mkdir(tnr_str *path);                       // mode 0777 ("mkdir")
TNR_API void tnr_fs_mkdir_mode(tnr_str *path, double mode);     // the mode, truncated
TNR_API void tnr_fs_mkdir_recursive(tnr_str *path);             // mode 0777
TNR_API void tnr_fs_mkdir_recursive_mode(tnr_str *path, double mode);
// New: prefix + six characters ("mkdtemp" with the template on failure).
TNR_API tnr_str *tnr_fs_mkdtemp(tnr_str *prefix);

// ---- Removing --------------------------------------------------------------------

TNR_API void tnr_fs_rmdir(tnr_str *path);
// A directory raises EISDIR with "rm"; anything else is unlinked.
TNR_API void tnr_fs_rm(tnr_str *path);
TNR_API void tnr_fs_rm_opts(tnr_str *path, int32_t recursive, int32_t force);
// Retries EPERM, EBUSY, ENFILE, EMFILE and ENOTEMPTY up to maxRetries times,
// pausing retryDelay * n milliseconds before retry n.
TNR_API void tnr_fs_rm_opts_retry(tnr_str *path, int32_t recursive, int32_t force, double max_retries,
                                  double retry_delay);

// ---- Listing ---------------------------------------------------------------------

// New string array (kind 2) of the names in the system's order ("scandir").
TNR_API tnr_arr *tnr_fs_readdir(tnr_str *path);
// New listing with types, or null after raising ("scandir").
TNR_API tnr_scandir *tnr_fs_scandir(tnr_str *path);
TNR_API int64_t tnr_fs_scandir_count(const tnr_scandir *listing);
// Indexes are not validated: the caller stays below the count.
TNR_API tnr_str *tnr_fs_scandir_name(const tnr_scandir *listing, int64_t index);  // new
TNR_API double tnr_fs_scandir_type(const tnr_scandir *listing, int64_t index);
// Takes the listing (null ignored).
TNR_API void tnr_fs_scandir_free(tnr_scandir *listing);

// ---- Status ----------------------------------------------------------------------

TNR_API tnr_stats *tnr_fs_stat(tnr_str *path);   // new, following links ("stat")
TNR_API tnr_stats *tnr_fs_lstat(tnr_str *path);  // new, not following ("lstat")
TNR_API bool tnr_stats_is_file(const tnr_stats *s);
TNR_API bool tnr_stats_is_dir(const tnr_stats *s);
TNR_API bool tnr_stats_is_symlink(const tnr_stats *s);
TNR_API double tnr_stats_size(const tnr_stats *s);
TNR_API double tnr_stats_blocks(const tnr_stats *s);
TNR_API double tnr_stats_nlink(const tnr_stats *s);
TNR_API double tnr_stats_atime_ms(const tnr_stats *s);
TNR_API double tnr_stats_mtime_ms(const tnr_stats *s);
TNR_API tnr_stats *tnr_stats_retain(tnr_stats *s);
TNR_API void *tnr_stats_retain_v(void *s);
TNR_API void tnr_stats_release(tnr_stats *s);
TNR_API void tnr_stats_release_v(void *s);

// ---- Test seams (hidden) -----------------------------------------------------------

// The removal's unlinkat (entries and directories alike) and its pause
// between attempts; tests replace them to inject transient failures and to
// record the pauses. Null means the system's call / nanosleep.
typedef int (*tnr_rm_unlinkat_fn)(int dirfd, const char *name, int flags);
typedef void (*tnr_rm_sleep_fn)(double milliseconds);
extern tnr_rm_unlinkat_fn tnr_rm_seam_unlinkat;
extern tnr_rm_sleep_fn tnr_rm_seam_sleep;
