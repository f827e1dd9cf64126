// The system-error vocabulary. See tnr_errno.h.

#include "runtime/host/tnr_errno.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "runtime/host/tnr_hostarg.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// Pairs an errno with the name and text shown for it. The number comes from the platform's own
// constant, so a row added with a literal number could match a different error elsewhere.
struct errno_row {
    int number;
    const char *name;
    const char *text;
};

// The names and texts programs see, whatever the platform calls them.
constexpr errno_row k_errno_rows[] = {
    {EPERM, "EPERM", "operation not permitted"},
    {ENOENT, "ENOENT", "no such file or directory"},
    {EIO, "EIO", "i/o error"},
    {EBADF, "EBADF", "bad file descriptor"},
    {ENOMEM, "ENOMEM", "not enough memory"},
    {EACCES, "EACCES", "permission denied"},
    {EBUSY, "EBUSY", "resource busy or locked"},
    {EEXIST, "EEXIST", "file already exists"},
    {EXDEV, "EXDEV", "cross-device link not permitted"},
    {ENOTDIR, "ENOTDIR", "not a directory"},
    {EISDIR, "EISDIR", "illegal operation on a directory"},
    {EINVAL, "EINVAL", "invalid argument"},
    {EFBIG, "EFBIG", "file too large"},
    {ENOSPC, "ENOSPC", "no space left on device"},
    {ESPIPE, "ESPIPE", "invalid seek"},
    {EROFS, "EROFS", "read-only file system"},
    {EPIPE, "EPIPE", "broken pipe"},
    {EAGAIN, "EAGAIN", "resource temporarily unavailable"},
    {ENAMETOOLONG, "ENAMETOOLONG", "name too long"},
    {ENOTEMPTY, "ENOTEMPTY", "directory not empty"},
};

// Scans in table order, so the first row with the number wins. Null tells the two callers to fall
// back to a built name or the C library's text.
const errno_row *find_row(int32_t errnum) noexcept {
    for (const errno_row &row : k_errno_rows) {
        if (row.number == errnum) return &row;
    }
    return nullptr;
}

}  // namespace

// The result may point into buffer, so the caller must keep buffer alive for as long as it uses
// the name. An errno outside the table, say 200, gives "E200".
const char *tnr_errno_name(int32_t errnum, char *buffer) noexcept {
    if (const errno_row *row = find_row(errnum)) return row->name;
    buffer[0] = 'E';
    // to_chars writes no NUL, so the end passed here holds back the last byte for it: the digits
    // may fill positions 1 to 14, more than the 11 characters an int32 can need.
    const auto r = std::to_chars(buffer + 1, buffer + tnr_errno_name_size - 1, errnum);
    *r.ptr = '\0';
    return buffer;
}

const char *tnr_errno_text(int32_t errnum) noexcept {
    if (const errno_row *row = find_row(errnum)) return row->text;
    // The untranslated description: hosts change the process locale.
    const char *text = strerrordesc_np(errnum);
    // strerrordesc_np returns null for a number it does not know, and a null must not reach the %s
    // of the messages below.
    return text != nullptr ? text : "Unknown error";
}

// For ENOENT, "open" and "a.txt" the message reads: ENOENT: no such file or directory, open
// 'a.txt'. Control comes back after raising, so callers must return on their own.
void tnr_fs_throw(int32_t errnum, const char *syscall, const char *path) {
    char buffer[tnr_errno_name_size];
    const char *name = tnr_errno_name(errnum, buffer);
    tnr_host_throwf(tnr_error_kind_error, name, "%s: %s, %s '%s'", name, tnr_errno_text(errnum), syscall, path);
}

void tnr_fs_throw2(int32_t errnum, const char *syscall, const char *source, const char *destination) {
    char buffer[tnr_errno_name_size];
    const char *name = tnr_errno_name(errnum, buffer);
    tnr_host_throwf(tnr_error_kind_error, name, "%s: %s, %s '%s' -> '%s'", name, tnr_errno_text(errnum), syscall,
                    source, destination);
}

void tnr_fs_throw_op(int32_t errnum, const char *syscall) {
    char buffer[tnr_errno_name_size];
    const char *name = tnr_errno_name(errnum, buffer);
    tnr_host_throwf(tnr_error_kind_error, name, "%s: %s, %s", name, tnr_errno_text(errnum), syscall);
}

void tnr_fs_throw_str(int32_t errnum, const char *syscall, const tnr_str *path) {
    char buffer[tnr_errno_name_size];
    const char *name = tnr_errno_name(errnum, buffer);
    tnr_host_text t;
    t.printf("%s: %s, %s '", name, tnr_errno_text(errnum), syscall);
    // Copied by length, because %s would stop at a NUL byte inside the path. A null path leaves
    // the quotes empty.
    if (path != nullptr) t.put(path->bytes, path->len);
    t.put_char('\'');
    tnr_throw_error_msg_code(tnr_error_kind_error, t.bytes(), t.len, name);
}
