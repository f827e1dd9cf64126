#pragma once
// The system-error vocabulary of the host library: errno names and texts and
// the message forms every file-system failure takes.
//
// Names and texts: twenty errno values have a fixed name and a lower-case text
// (ENOENT "no such file or directory", EISDIR "illegal operation on a
// directory", ...), looked up by their symbolic constants, so the numbers are
// this platform's. Any other errno is named "E<number>" and described by the
// C library's untranslated text (strerrordesc_np; never the locale's).
//
// Message forms, all raised as an Error (kind 0) whose code is the errno name:
//   tnr_fs_throw     "<NAME>: <text>, <syscall> '<path>'"
//   tnr_fs_throw2    "<NAME>: <text>, <syscall> '<source>' -> '<destination>'"
//   tnr_fs_throw_op  "<NAME>: <text>, <syscall>"          (descriptor calls)
// Paths are shown as given, without escaping. Each message is sized exactly.
//
// Ownership: every text argument is borrowed. Nothing here keeps state.

#include "runtime/core/tnr_base.h"

struct tnr_str;

// Room a caller gives tnr_errno_name for a name outside the table: "E", an
// int32 in decimal (at most 11 characters) and the NUL.
inline constexpr size_t tnr_errno_name_size = 16;

// The errno's name: a static text from the table, or "E<number>" written into
// buffer (tnr_errno_name_size bytes) and returned.
TNR_API const char *tnr_errno_name(int32_t errnum, char *buffer) noexcept;
// The errno's text: a static text; never null.
TNR_API const char *tnr_errno_text(int32_t errnum) noexcept;

// Raise the forms above. Borrowed: syscall and the NUL-terminated paths.
TNR_API void tnr_fs_throw(int32_t errnum, const char *syscall, const char *path);
TNR_API void tnr_fs_throw2(int32_t errnum, const char *syscall, const char *source, const char *destination);
TNR_API void tnr_fs_throw_op(int32_t errnum, const char *syscall);
// tnr_fs_throw with a runtime string as the path (shown up to its length).
// Borrowed: path.
TNR_API void tnr_fs_throw_str(int32_t errnum, const char *syscall, const tnr_str *path);
