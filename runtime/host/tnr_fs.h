#pragma once
// Files and descriptors: whole-file reads and writes, textual open flags,
// descriptor reads and writes with validated offsets, close, copy, rename,
// existence and access tests, permissions and ownership.
//
// Paths and data are runtime strings; a path is refused before any system
// call when it holds a NUL byte (tnr_host_path). Every failing system call
// raises tnr_fs_throw (tnr_errno.h) with its errno, captured before any
// clean-up call, and the syscall name each function gives; invalid numbers
// raise RangeError "ERR_OUT_OF_RANGE" before any call. After raising, a
// function returns 0, false or null.
//
// Descriptors opened here carry O_CLOEXEC (none leaks into a child program a
// host starts); those tnr_fs_open returns belong to the program, which closes
// them with tnr_fs_close. A descriptor number is always a validated integer or
// a saturating conversion (tnr_f64_to_i32_sat), never a bare cast.
//
// Open flags: "r" "rs" "sr" "r+" "rs+" "sr+" "w" "wx" "xw" "w+" "wx+" "xw+"
// "a" "ax" "xa" "as" "sa" "a+" "ax+" "xa+" "as+" "sa+", creation mode 0666.
//
// Ownership: strings and byte arrays passed in are borrowed; strings and
// arrays returned are new. Exhausted memory traps "tarnlex: out of memory\n".

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str;
struct tnr_bytes;

// ---- Whole files -------------------------------------------------------------------

// New: the file's bytes unchanged ("open", "read").
TNR_API tnr_str *tnr_fs_read_file(tnr_str *path);
// Create or truncate / append, write every byte, close ("open", "write", "close").
TNR_API void tnr_fs_write_file(tnr_str *path, tnr_str *data);
TNR_API void tnr_fs_append_file(tnr_str *path, tnr_str *data);
TNR_API void tnr_fs_write_file_mode(tnr_str *path, tnr_str *data, double mode);
// New: the canonical path ("lstat").
TNR_API tnr_str *tnr_fs_realpath(tnr_str *path);
// Never raises (a path with a NUL byte does not exist).
TNR_API bool tnr_fs_exists(tnr_str *path);
TNR_API void tnr_fs_access(tnr_str *path, double mode);
TNR_API void tnr_fs_unlink(tnr_str *path);
TNR_API void tnr_fs_chmod(tnr_str *path, double mode);
TNR_API void tnr_fs_chown(tnr_str *path, double uid, double gid);
// The source's bytes and permission bits into destination ("copyfile", two-path
// form); a destination that is the source itself is left as it is.
TNR_API void tnr_fs_copyfile(tnr_str *source, tnr_str *destination);
TNR_API void tnr_fs_rename(tnr_str *source, tnr_str *destination);
// 0 or the errno, raising nothing for a failed call (a path with a NUL byte
// still raises its TypeError, and the result is then 0).
TNR_API int32_t tnr_fs_rename_raw(tnr_str *source, tnr_str *destination);
TNR_API void tnr_fs_rename_error(int32_t errnum, tnr_str *source, tnr_str *destination);

// ---- Descriptors -------------------------------------------------------------------

TNR_API double tnr_fs_open(tnr_str *path, tnr_str *flags);
TNR_API double tnr_fs_write_sync(tnr_bytes *buffer, double fd, double offset, double length, double position);
TNR_API double tnr_fs_write_str_sync(tnr_str *text, double fd, double position);
TNR_API double tnr_fs_read_sync(tnr_bytes *buffer, double fd, double offset, double length, double position);
TNR_API int32_t tnr_fs_close(double fd);
TNR_API tnr_str *tnr_fs_read_fd(double fd);
TNR_API tnr_bytes *tnr_fs_read_fd_bytes(double fd);

// Hidden helpers. One write of data (position: an integer 0 to 2^53 - 1
// writes there without moving the offset, anything else at the current
// offset) with SIGPIPE and SIGXFSZ held off this thread; the count written,
// or 0 after raising.
double tnr_fs_write_bytes(const uint8_t *data, size_t length, double fd, double position);
// Everything until end of input into a malloc'd block (*length bytes; the
// caller frees it), or null after raising "%s: %s, read".
uint8_t *tnr_read_fd_all(int fd, size_t *length);
