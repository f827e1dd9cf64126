// Files, descriptors, directories and file status, each test inside a
// temporary folder of its own; node's messages for the same steps; the retry
// path of the recursive remove through its fault-injection seam.

#include "runtime/host/tnr_dir.h"
#include "runtime/host/tnr_errno.h"
#include "runtime/host/tnr_fs.h"

#include "runtime/core/tnr_arr.h"
#include "tests/runtime/host/host_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace htest;

namespace {

// Each test gets a fresh fixture and so a folder of its own. The helpers reach the disk through
// the standard library and lstat, not through the runtime calls under test, so a fault shared by
// the runtime's reader and writer cannot cancel itself out.
class HostFs : public HostTest {
protected:
    TempDir dir;
    std::string at(const std::string &name) const { return dir.at(name); }
    // Replaces the whole content of an existing file. The parent folder must exist already, which
    // is why tests make "d" before they put "d/f".
    void put(const std::string &name, const std::string &bytes) {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, the same as an empty one, so use present() where
    // that difference matters.
    std::string get(const std::string &name) {
        std::ifstream in(at(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Uses lstat, so a link counts as present whether or not its target exists. The remove tests
    // need this to see that the link itself is gone.
    bool present(const std::string &name) {
        struct stat st {};
        return lstat(at(name).c_str(), &st) == 0;
    }
};

// ---- Error vocabulary -------------------------------------------------------------

TEST_F(HostFs, ErrnoNamesAndTexts) {
    struct Case {
        int e;
        const char *name, *text;
    };
    // The last two rows have no name in the runtime's vocabulary, so the name is built from the
    // number: EINTR is 4 and becomes "E4", and -7 becomes "E-7".
    const Case cases[] = {
        {EPERM, "EPERM", "operation not permitted"},     {ENOENT, "ENOENT", "no such file or directory"},
        {EISDIR, "EISDIR", "illegal operation on a directory"}, {EAGAIN, "EAGAIN", "resource temporarily unavailable"},
        {ENAMETOOLONG, "ENAMETOOLONG", "name too long"}, {ENOTEMPTY, "ENOTEMPTY", "directory not empty"},
        {EPIPE, "EPIPE", "broken pipe"},                 {EXDEV, "EXDEV", "cross-device link not permitted"},
        {EINTR, "E4", "Interrupted system call"},        {-7, "E-7", "Unknown error"},
    };
    for (const Case &c : cases) {
        char buf[tnr_errno_name_size];
        EXPECT_STREQ(tnr_errno_name(c.e, buf), c.name);
        EXPECT_STREQ(tnr_errno_text(c.e), c.text);
    }
    // The three throwers differ in what follows the operation: one quoted path, two paths joined
    // by an arrow, or nothing. Each leaves a pending error, which must be taken before the next
    // one is raised.
    tnr_fs_throw(ENOENT, "open", "a b");
    EXPECT_EQ(take_error_text(), "Error [ENOENT]: ENOENT: no such file or directory, open 'a b'");
    tnr_fs_throw2(EXDEV, "rename", "x", "y");
    EXPECT_EQ(take_error_text(), "Error [EXDEV]: EXDEV: cross-device link not permitted, rename 'x' -> 'y'");
    tnr_fs_throw_op(EINTR, "read");
    EXPECT_EQ(take_error_text(), "Error [E4]: E4: Interrupted system call, read");
}

TEST_F(HostFs, PathsWithNulBytesAreRefused) {
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and
    // hold just "a".
    const std::string nul("a\0b", 3);
    const std::string want =
        "TypeError [ERR_INVALID_ARG_VALUE]: The argument 'path' must be a string, Uint8Array, or URL without null "
        "bytes. Received 'a\\x00b'";
    Str p(nul), data("x"), ok(at("ok"));
    // These calls name their argument 'path', so a single expected message serves the whole table.
    // Their other arguments are valid, which leaves the NUL byte as the one reason to fail.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"read_file", [&] { EXPECT_EQ(tnr_fs_read_file(p), nullptr); }},
        {"write_file", [&] { tnr_fs_write_file(p, data); }},
        {"append_file", [&] { tnr_fs_append_file(p, data); }},
        {"write_file_mode", [&] { tnr_fs_write_file_mode(p, data, 0644); }},
        {"open", [&] { EXPECT_EQ(tnr_fs_open(p, Str("w")), 0); }},
        {"unlink", [&] { tnr_fs_unlink(p); }},
        {"mkdir", [&] { tnr_fs_mkdir(p); }},
        {"mkdir_recursive", [&] { tnr_fs_mkdir_recursive(p); }},
        {"rm_opts", [&] { tnr_fs_rm_opts(p, 1, 1); }},
        {"stat", [&] { EXPECT_EQ(tnr_fs_stat(p), nullptr); }},
        {"readdir", [&] { EXPECT_EQ(tnr_fs_readdir(p), nullptr); }},
        {"realpath", [&] { EXPECT_EQ(tnr_fs_realpath(p), nullptr); }},
    };
    for (const auto &[name, call] : calls) {
        call();
        EXPECT_EQ(take_error_text(), want) << name;
    }
    EXPECT_FALSE(present("a"));
    // The existence check answers false for a refused path and leaves no error pending, unlike the
    // calls in the table.
    EXPECT_FALSE(tnr_fs_exists(p));
    EXPECT_FALSE(tnr_exc_pending());
    // A return of 0 does not by itself mean success here: the refused argument is reported through
    // the pending error, so a caller has to look at both. The first path is good, so the message
    // must name the second one, 'newPath'.
    EXPECT_EQ(tnr_fs_rename_raw(ok, p), 0);
    EXPECT_EQ(take_error().message.substr(0, 26), "The argument 'newPath' mus");
    tnr_fs_copyfile(p, ok);
    EXPECT_EQ(take_error().message.substr(0, 22), "The argument 'src' mus");
    tnr_fs_mkdtemp(p);
    EXPECT_EQ(take_error().message.substr(0, 25), "The argument 'prefix' mus");

    // The refused text is shown quoted and escaped as the script's own runtime shows it.
    struct Shown {
        std::string path, received;
    };
    // Single quotes are the default; a text with ' gets double quotes, one with both ' and " gets
    // backticks, and one with all three goes back to single quotes with ' escaped. Control
    // characters without a short escape become two uppercase hex digits, and that includes U+0085
    // (bytes C2 85), while U+00A0 and é stay as they are. In the last row the opening quote and
    // 127 x's make 128 characters, then "..." replaces the rest, closing quote included.
    const Shown shown[] = {
        {std::string("it's\0", 5), "\"it's\\x00\""},
        {std::string("it's \"q\"\0", 9), "`it's \"q\"\\x00`"},
        {std::string("a'\"`\0", 5), "'a\\'\"`\\x00'"},
        {std::string("tab\t\n\r\b\f\x0b\0", 10), "'tab\\t\\n\\r\\b\\f\\x0B\\x00'"},
        {std::string("\\\0\x7f\xc2\x85\xc2\xa0\xc3\xa9", 9), "'\\\\\\x00\\x7F\\x85\xc2\xa0\xc3\xa9'"},
        {std::string(140, 'x') + std::string(1, '\0'), "'" + std::string(127, 'x') + "..."},
    };
    for (const Shown &c : shown) {
        EXPECT_EQ(tnr_fs_read_file(Str(c.path)), nullptr);
        const std::string m = take_error().message;
        EXPECT_EQ(m.substr(m.find("Received ") + 9), c.received);
    }
}

// ---- Whole files --------------------------------------------------------------------

TEST_F(HostFs, WholeFiles) {
    Str f(at("f.bin"));
    // The NUL in the second place also shows that the content goes by its length and not up to a
    // terminator.
    const std::string raw("\xFF\x00\xC3(", 4);  // not UTF-8: kept as it is
    tnr_fs_write_file(f, Str(raw));
    EXPECT_EQ(get("f.bin"), raw);
    tnr_fs_append_file(f, Str("tail"));
    EXPECT_EQ(Str(tnr_fs_read_file(f)).text(), raw + "tail");
    // Writing nothing must still cut the old content. Reading it back gives an empty string, not
    // null, because null is what a failed read returns.
    tnr_fs_write_file(f, Str(""));
    EXPECT_EQ(Str(tnr_fs_read_file(f)).text(), "");
    // Larger than the first buffer, so it grows.
    std::string big(100000, 'x');
    // Every seventh byte takes the low byte of its index, for example 3 at index 259, so a block
    // lost, repeated or moved while the buffer grows changes the text.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
    put("big", big);
    EXPECT_EQ(Str(tnr_fs_read_file(Str(at("big")))).text(), big);

    EXPECT_EQ(tnr_fs_read_file(Str(at("missing"))), nullptr);
    EXPECT_EQ(take_error_text(), "Error [ENOENT]: ENOENT: no such file or directory, open '" + at("missing") + "'");
    // A directory can be opened for reading and fails at the first read, so the message says
    // "read" where the missing file above says "open".
    EXPECT_EQ(tnr_fs_read_file(Str(dir.path)), nullptr);
    EXPECT_EQ(take_error_text(), "Error [EISDIR]: EISDIR: illegal operation on a directory, read '" + dir.path + "'");
    tnr_fs_write_file(Str(at("no/such")), Str("x"));
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, open '" + at("no/such") + "'");
}

TEST_F(HostFs, WriteFileWithMode) {
    // The umask belongs to the whole process, so it is fixed here and put back below. 022 clears
    // the write bits of group and others, which 0640 does not have, so the mode arrives unchanged.
    const mode_t old = umask(022);
    Str f(at("m"));
    tnr_fs_write_file_mode(f, Str("abc"), 0640);
    struct stat st {};
    ASSERT_EQ(stat(at("m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(get("m"), "abc");
    umask(old);
    struct Case {
        double mode;
        const char *message;
    };
    // The integer check comes before the range check, so NaN is reported as not an integer. The
    // upper limit is inclusive. Digits are grouped only above 2 to the 32nd: 4294967296 is that
    // value and stays plain, while 1e10 is shown as 10_000_000_000.
    const Case cases[] = {
        {1.5, "The value of \"mode\" is out of range. It must be an integer. Received 1.5"},
        {NAN, "The value of \"mode\" is out of range. It must be an integer. Received NaN"},
        {-1, "The value of \"mode\" is out of range. It must be >= 0 && <= 4294967295. Received -1"},
        {4294967296.0, "The value of \"mode\" is out of range. It must be >= 0 && <= 4294967295. Received 4294967296"},
        {1e10, "The value of \"mode\" is out of range. It must be >= 0 && <= 4294967295. Received 10_000_000_000"},
    };
    for (const Case &c : cases) {
        tnr_fs_write_file_mode(Str(at("never")), Str("x"), c.mode);
        const Error e = take_error();
        EXPECT_EQ(e.name, "RangeError");
        EXPECT_EQ(e.code, "ERR_OUT_OF_RANGE");
        EXPECT_EQ(e.message, c.message);
    }
    // The mode is checked before the file is opened, so a refused call leaves no empty file
    // behind.
    EXPECT_FALSE(present("never"));
}

TEST_F(HostFs, PathOperations) {
    put("a", "1");
    // The target "a" is resolved from the link's own folder, so it works without changing the
    // working directory.
    ASSERT_EQ(symlink("a", at("link").c_str()), 0);
    // Both sides go through realpath because the temporary folder may itself lie behind a link; a
    // comparison with the plain path would then fail.
    EXPECT_EQ(Str(tnr_fs_realpath(Str(at("link")))).text(), Str(tnr_fs_realpath(Str(at("a")))).text());
    EXPECT_EQ(tnr_fs_realpath(Str(at("gone"))), nullptr);
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, lstat '" + at("gone") + "'");

    EXPECT_TRUE(tnr_fs_exists(Str(at("a"))));
    EXPECT_FALSE(tnr_fs_exists(Str(at("gone"))));
    tnr_fs_access(Str(at("a")), R_OK);
    tnr_fs_access(Str(at("gone")), F_OK);
    EXPECT_EQ(take_error().code, "ENOENT");

    tnr_fs_chmod(Str(at("a")), 0600);
    struct stat st {};
    ASSERT_EQ(stat(at("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    tnr_fs_chown(Str(at("a")), -1, -1);  // no change: always allowed
    tnr_fs_chown(Str(at("gone")), -1, -1);
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, chown '" + at("gone") + "'");

    tnr_fs_rename(Str(at("a")), Str(at("b")));
    EXPECT_FALSE(present("a"));
    EXPECT_EQ(get("b"), "1");
    // The raw call hands back the errno value and raises nothing, and tnr_fs_rename_error turns
    // such a number into the pending error as a separate step. A caller can therefore look at the
    // number before deciding to raise.
    EXPECT_EQ(tnr_fs_rename_raw(Str(at("a")), Str(at("c"))), ENOENT);
    EXPECT_FALSE(tnr_exc_pending());
    tnr_fs_rename_error(ENOENT, Str(at("a")), Str(at("c")));
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, rename '" + at("a") + "' -> '" + at("c") + "'");

    tnr_fs_unlink(Str(at("b")));
    EXPECT_FALSE(present("b"));
    tnr_fs_unlink(Str(at("b")));
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, unlink '" + at("b") + "'");
}

TEST_F(HostFs, CopyFileWholeWithPermissions) {
    const mode_t old = umask(022);
    std::string big(200000, '\0');
    // 31 is odd, so the low byte runs through all 256 values, NUL included, before it repeats.
    // Text handling or a stop at a zero byte would show in the copy.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    put("src", big);
    ASSERT_EQ(chmod(at("src").c_str(), 0751), 0);
    tnr_fs_copyfile(Str(at("src")), Str(at("dst")));
    EXPECT_EQ(get("dst"), big);
    struct stat st {};
    ASSERT_EQ(stat(at("dst").c_str(), &st), 0);
    // The copy takes the source's permissions less the umask. 0751 has no write bit for group or
    // others, so here the result is 0751 itself.
    EXPECT_EQ(st.st_mode & 0777, 0751u & ~022u);
    umask(old);
    tnr_fs_copyfile(Str(at("none")), Str(at("dst")));
    EXPECT_EQ(take_error_text(), "Error [ENOENT]: ENOENT: no such file or directory, copyfile '" + at("none") + "' -> '" +
                                     at("dst") + "'");
    tnr_fs_copyfile(Str(at("src")), Str(at("no/dst")));
    EXPECT_EQ(take_error().code, "ENOENT");
    // Onto itself, by its name or through a link: the data stays.
    ASSERT_EQ(symlink(at("src").c_str(), at("alias").c_str()), 0);
    // Cutting the destination before noticing that both names lead to one file would empty the
    // source, so that must be found out first. The second call reaches the same file through the
    // link.
    tnr_fs_copyfile(Str(at("src")), Str(at("src")));
    tnr_fs_copyfile(Str(at("src")), Str(at("alias")));
    EXPECT_EQ(get("src"), big);
    // A longer destination is cut to the source's length.
    put("long", std::string(300000, 'z'));
    // Without the cut, the last 100000 z's of the old 300000 bytes would remain behind the 200000
    // copied ones.
    tnr_fs_copyfile(Str(at("src")), Str(at("long")));
    EXPECT_EQ(get("long"), big);
}

// ---- Descriptors --------------------------------------------------------------------

TEST_F(HostFs, OpenFlags) {
    struct Case {
        const char *flags;
        int access;
        int extra;  // bits that must be set in F_GETFL
    };
    // The flags that steer creation are not reported by F_GETFL, so "ax" is checked for O_APPEND
    // alone; its exclusive side is covered by the "wx" call after the loop.
    const Case cases[] = {
        {"r", O_RDONLY, 0},         {"rs", O_RDONLY, O_SYNC},     {"sr+", O_RDWR, O_SYNC},
        {"w", O_WRONLY, 0},         {"w+", O_RDWR, 0},            {"a", O_WRONLY, O_APPEND},
        {"as+", O_RDWR, O_APPEND | O_SYNC}, {"ax", O_WRONLY, O_APPEND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // "ax" insists on creating the file, so it gets a name that no other row uses.
        const std::string name = std::string("f_") + (c.flags[0] == 'a' && c.flags[1] == 'x' ? "new" : "x");
        // The modes with an 'r' do not create the file, so it has to be there first.
        if (std::strchr(c.flags, 'r') != nullptr) put(name, "data");
        const double fd = tnr_fs_open(Str(at(name)), Str(c.flags));
        ASSERT_FALSE(tnr_exc_pending()) << take_error_text();
        const int fl = fcntl(static_cast<int>(fd), F_GETFL);
        EXPECT_EQ(fl & O_ACCMODE, c.access);
        // The whole mask is compared, not just tested for nonzero: on Linux O_SYNC spans more than
        // one bit, and O_DSYNC alone would pass the weaker test. For rows with 0 this check holds
        // trivially.
        EXPECT_EQ(fl & c.extra, c.extra);
        EXPECT_NE(fcntl(static_cast<int>(fd), F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(tnr_fs_close(fd), 0);
        unlink(at(name).c_str());
    }
    put("x", "");
    // Failure returns 0, which could also be a real descriptor, so the pending error is what tells
    // the two apart.
    EXPECT_EQ(tnr_fs_open(Str(at("x")), Str("wx")), 0);
    EXPECT_EQ(take_error().message, "EEXIST: file already exists, open '" + at("x") + "'");
    EXPECT_EQ(tnr_fs_open(Str(at("x")), Str("rw")), 0);
    EXPECT_EQ(take_error_text(), "TypeError [ERR_INVALID_ARG_VALUE]: The argument 'flags' is invalid. Received 'rw'");
    EXPECT_EQ(tnr_fs_open(Str(at("x")), Str(std::string(200, 'q'))), 0);
    const Error e = take_error();
    // A long flags text is cut so that the whole message has 127 characters, although the flags
    // alone have 200. The 44 characters compared next reach up to the first q.
    EXPECT_EQ(e.message.size(), 127u);
    EXPECT_EQ(e.message.substr(0, 44), "The argument 'flags' is invalid. Received 'q");
    // Close does not check the descriptor's range as the write calls do: -1 gets as far as the
    // system's own EBADF.
    EXPECT_EQ(tnr_fs_close(-1), 0);
    EXPECT_EQ(take_error_text(), "Error [EBADF]: EBADF: bad file descriptor, close");
}

TEST_F(HostFs, WriteSyncChecksInOrder) {
    const double fd = tnr_fs_open(Str(at("w")), Str("w+"));
    Bytes ten("0123456789");
    struct Case {
        double offset, length;
        const char *message;
    };
    // The offset is judged completely before the length: integer, then range, then against the
    // buffer's 10 bytes, so offset 11 fails even with length 0. The length must then fit in what
    // is left: from offset 4 that is 10 - 4 = 6, and 7 is refused.
    const Case cases[] = {
        {1.5, 1, "The value of \"offset\" is out of range. It must be an integer. Received 1.5"},
        {-1, 1, "The value of \"offset\" is out of range. It must be >= 0 && <= 9007199254740991. Received -1"},
        {11, 0, "The value of \"offset\" is out of range. It must be <= 10. Received 11"},
        {0, -1, "The value of \"length\" is out of range. It must be >= 0. Received -1"},
        {4, 7, "The value of \"length\" is out of range. It must be <= 6. Received 7"},
        {4, 1.5, "The value of \"length\" is out of range. It must be an integer. Received 1.5"},
        {4, NAN, "The value of \"length\" is out of range. It must be an integer. Received NaN"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tnr_fs_write_sync(ten, fd, c.offset, c.length, -1), 0);
        EXPECT_EQ(take_error().message, c.message);
    }
    EXPECT_EQ(tnr_fs_write_sync(ten, fd, 0, 0, -1), 0);
    EXPECT_FALSE(tnr_exc_pending());
    // Bytes 2 to 6, "23456", go to the start of the file and move the descriptor to 5. The next
    // write puts "01" at position 1, giving "20156", without moving it. NaN as position means the
    // current place, so "xy" lands at 5 and the file ends as "20156xy".
    EXPECT_EQ(tnr_fs_write_sync(ten, fd, 2, 5, -1), 5);
    EXPECT_EQ(tnr_fs_write_sync(ten, fd, 0, 2, 1), 2);  // positioned: the offset stays
    EXPECT_EQ(tnr_fs_write_str_sync(Str("xy"), fd, NAN), 2);
    EXPECT_EQ(get("w"), "201" "56" "xy");
    struct FdCase {
        double fd;
        const char *message;
    };
    // 4294967299 is 2 to the 32nd plus 3: cut to 32 bits it would turn into descriptor 3 and write
    // to some unrelated open file, so the range is checked on the double.
    const FdCase fds[] = {
        {NAN, "The value of \"fd\" is out of range. It must be an integer. Received NaN"},
        {0.5, "The value of \"fd\" is out of range. It must be an integer. Received 0.5"},
        {-1, "The value of \"fd\" is out of range. It must be >= 0 && <= 2147483647. Received -1"},
        {4294967299.0, "The value of \"fd\" is out of range. It must be >= 0 && <= 2147483647. Received 4_294_967_299"},
    };
    for (const FdCase &c : fds) {
        EXPECT_EQ(tnr_fs_write_str_sync(Str("z"), c.fd, -1), 0);
        EXPECT_EQ(take_error().message, c.message);
    }
    // The largest value in range passes the argument checks and is refused by the system instead,
    // hence EBADF and not a RangeError.
    EXPECT_EQ(tnr_fs_write_str_sync(Str("z"), 2147483647, -1), 0);
    EXPECT_EQ(take_error_text(), "Error [EBADF]: EBADF: bad file descriptor, write");
    tnr_fs_close(fd);
}

TEST_F(HostFs, ReadSyncChecksInOrder) {
    put("r", "abcdefghij");
    const double fd = tnr_fs_open(Str(at("r")), Str("r"));
    Bytes ten(std::string(10, '.'));
    struct Case {
        double offset, length, position;
        const char *message;  // null: returns 0 without an error
    };
    // The order differs from the write side. Length 0.5 counts as 0 and returns before the offset
    // is held against the buffer, so offset 99 raises nothing; with length 1, offset 11 does. A
    // negative length gets the "<= 6" message, not ">= 0". Position -1 is allowed and means the
    // current place. An offset of 1e16 is printed plain, but a position of 1e16 is grouped.
    const Case cases[] = {
        {0.5, 1, -1, "The value of \"offset\" is out of range. It must be an integer. Received 0.5"},
        {1e16, 1, -1, "The value of \"offset\" is out of range. It must be >= 0 && <= 9007199254740991. Received 10000000000000000"},
        {99, 0.5, -1, nullptr},
        {11, 1, -1, "The value of \"offset\" is out of range. It must be <= 10. Received 11"},
        {4, 7, -1, "The value of \"length\" is out of range. It must be <= 6. Received 7"},
        {4, -2, -1, "The value of \"length\" is out of range. It must be <= 6. Received -2"},
        {0, 1, 1.5, "The value of \"position\" is out of range. It must be an integer. Received 1.5"},
        {0, 1, -2, "The value of \"position\" is out of range. It must be >= -1 && <= 9007199254740991. Received -2"},
        {0, 1, 1e16, "The value of \"position\" is out of range. It must be >= -1 && <= 9007199254740991. Received 10_000_000_000_000_000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tnr_fs_read_sync(ten, fd, c.offset, c.length, c.position), 0);
        if (c.message != nullptr) {
            EXPECT_EQ(take_error().message, c.message);
        } else {
            EXPECT_FALSE(tnr_exc_pending());
        }
    }
    // "abc" moves the descriptor to 3; "ij" is read from position 8 into bytes 3 and 4 without
    // moving it; then "defgh" follows from 3 into bytes 5 to 9. Together they make "abcijdefgh".
    EXPECT_EQ(tnr_fs_read_sync(ten, fd, 0, 3, -1), 3);
    EXPECT_EQ(tnr_fs_read_sync(ten, fd, 3, 2, 8), 2);  // positioned: the offset stays at 3
    EXPECT_EQ(tnr_fs_read_sync(ten, fd, 5, 5, -1), 5);
    EXPECT_EQ(ten.raw(), "abcijdefgh");
    // The descriptor now stands at 8 of 10, so a request for 5 gives the 2 bytes left.
    EXPECT_EQ(tnr_fs_read_sync(ten, fd, 0, 5, -1), 2);
    // A NaN length counts as 0 here, whereas the write call raises an error for it.
    EXPECT_EQ(tnr_fs_read_sync(ten, fd, 0, NAN, -1), 0);
    tnr_fs_close(fd);
    // Nothing may be opened between the close and this read, or the system could give the same
    // number to the new file and the read would succeed.
    EXPECT_EQ(tnr_fs_read_sync(ten, fd, 0, 1, -1), 0);
    EXPECT_EQ(take_error_text(), "Error [EBADF]: EBADF: bad file descriptor, read");
}

TEST_F(HostFs, BrokenPipeIsAnErrorNotASignal) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // With no reader left, a write to the pipe fails with EPIPE and also raises SIGPIPE, whose
    // default action would end the test process.
    close(p[0]);
    EXPECT_EQ(tnr_fs_write_str_sync(Str("data"), p[1], -1), 0);
    EXPECT_EQ(take_error_text(), "Error [EPIPE]: EPIPE: broken pipe, write");
    sigset_t pending;
    // Blocking the signal during the write is not enough on its own: it would stay pending and
    // strike once unblocked. So it must be neither pending nor still blocked afterwards.
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    sigset_t mask;
    // With a null set this call changes nothing and just reports the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));  // the mask is back as it was
    close(p[1]);
}

TEST_F(HostFs, ReadEverythingFromADescriptor) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string data(10000, 'a');
    for (size_t i = 0; i < data.size(); i += 3) data[i] = 'b';
    const pid_t child = fork();
    if (child == 0) {
        close(p[0]);
        // The content arrives in ten pieces, so one read may return only part of it and the
        // runtime has to go on until the end of the file.
        for (size_t i = 0; i < data.size(); i += 1000) {
            if (write(p[1], data.data() + i, 1000) != 1000) _exit(1);
        }
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // process.
        _exit(0);
    }
    // The parent's own write end has to go first. While it is open the pipe never reports its end,
    // and the read below would wait for ever.
    close(p[1]);
    EXPECT_EQ(Str(tnr_fs_read_fd(p[0])).text(), data);
    close(p[0]);
    put("x", "bytes");
    const int fd = open(at("x").c_str(), O_RDONLY);
    EXPECT_EQ(Bytes(tnr_fs_read_fd_bytes(fd)).raw(), "bytes");
    close(fd);
    EXPECT_EQ(tnr_fs_read_fd(fd), nullptr);
    EXPECT_EQ(take_error_text(), "Error [EBADF]: EBADF: bad file descriptor, read");
    int status = 0;
    waitpid(child, &status, 0);
}

// ---- Directories --------------------------------------------------------------------

TEST_F(HostFs, MakeDirectories) {
    tnr_fs_mkdir_recursive(Str(at("a/b/c")));
    EXPECT_TRUE(present("a/b/c"));
    tnr_fs_mkdir_recursive(Str(at("a/b")));  // existing: fine
    tnr_fs_mkdir_recursive(Str(at("t/u//")));
    EXPECT_TRUE(present("t/u"));
    tnr_fs_mkdir_recursive(Str(at("x///y")));
    EXPECT_TRUE(present("x/y"));
    put("file", "");
    // A file in the middle of the path gives ENOTDIR, while a file at its end gives EEXIST. Only
    // an existing directory is accepted silently.
    tnr_fs_mkdir_recursive(Str(at("file/sub")));
    EXPECT_EQ(take_error_text(), "Error [ENOTDIR]: ENOTDIR: not a directory, mkdir '" + at("file/sub") + "'");
    tnr_fs_mkdir_recursive(Str(at("file")));
    EXPECT_EQ(take_error_text(), "Error [EEXIST]: EEXIST: file already exists, mkdir '" + at("file") + "'");
    tnr_fs_mkdir_recursive_mode(Str(at("m/n")), 0700);
    struct stat st {};
    ASSERT_EQ(stat(at("m/n").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The relative path is resolved from the working directory, so the test steps into its folder
    // for this one call and out again.
    dir.enter();
    tnr_fs_mkdir_recursive(Str("rel/one"));
    dir.leave();
    EXPECT_TRUE(present("rel/one"));

    tnr_fs_mkdir(Str(at("a")));
    EXPECT_EQ(take_error().message, "EEXIST: file already exists, mkdir '" + at("a") + "'");
    tnr_fs_mkdir(Str(at("q/r")));
    EXPECT_EQ(take_error().code, "ENOENT");

    Str made(tnr_fs_mkdtemp(Str(at("tmp-"))));
    // The name is the prefix plus six characters chosen by the system. On failure, further down,
    // the message shows the unfilled XXXXXX template.
    EXPECT_EQ(made.text().size(), at("tmp-").size() + 6);
    EXPECT_EQ(made.text().substr(0, at("tmp-").size()), at("tmp-"));
    EXPECT_TRUE(present(made.text().substr(dir.path.size() + 1)));
    EXPECT_EQ(tnr_fs_mkdtemp(Str(at("none/tmp-"))), nullptr);
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, mkdtemp '" + at("none/tmp-") + "XXXXXX'");
}

TEST_F(HostFs, RemoveFilesAndTrees) {
    // The two numbers are recursive and force. Force accepts a missing path; without it the same
    // call raises ENOENT from lstat.
    tnr_fs_rm_opts(Str(at("gone")), 0, 1);
    EXPECT_FALSE(tnr_exc_pending());
    tnr_fs_rm_opts(Str(at("gone")), 0, 0);
    EXPECT_EQ(take_error_text(), "Error [ENOENT]: ENOENT: no such file or directory, lstat '" + at("gone") + "'");
    tnr_fs_mkdir(Str(at("d")));
    tnr_fs_rm(Str(at("d")));
    EXPECT_EQ(take_error_text(), "Error [EISDIR]: EISDIR: illegal operation on a directory, rm '" + at("d") + "'");
    tnr_fs_rm_opts(Str(at("d")), 0, 0);
    EXPECT_EQ(take_error().message, "EISDIR: illegal operation on a directory, rm '" + at("d") + "'");
    put("d/f", "1");
    tnr_fs_rmdir(Str(at("d")));
    EXPECT_EQ(take_error().message, "ENOTEMPTY: directory not empty, rmdir '" + at("d") + "'");

    // A tree with a link to a directory outside it: the link goes, its target stays.
    tnr_fs_mkdir_recursive(Str(at("outside/keep")));
    put("outside/keep/k", "k");
    tnr_fs_mkdir_recursive(Str(at("tree/a/b")));
    put("tree/a/b/f", "f");
    put("tree/g", "g");
    ASSERT_EQ(symlink(at("outside").c_str(), at("tree/a/out").c_str()), 0);
    // Opening a fifo waits for a partner at the other end, so the walk has to remove it by name or
    // this test would hang.
    ASSERT_EQ(mkfifo(at("tree/fifo").c_str(), 0600), 0);
    tnr_fs_rm_opts(Str(at("tree")), 1, 0);
    EXPECT_FALSE(tnr_exc_pending()) << take_error_text();
    EXPECT_FALSE(present("tree"));
    EXPECT_EQ(get("outside/keep/k"), "k");
    // The tree's root itself being a link to a directory: only the link goes.
    ASSERT_EQ(symlink(at("outside").c_str(), at("l").c_str()), 0);
    tnr_fs_rm_opts(Str(at("l")), 1, 0);
    EXPECT_FALSE(present("l"));
    EXPECT_EQ(get("outside/keep/k"), "k");

    // A failure inside the tree names the failing entry.
    if (geteuid() != 0) {
        // Mode 0500 on the inner folder forbids removing its entries. Root is not held by that, so
        // the check is skipped for it. Force is on and still does not hide the failure.
        tnr_fs_mkdir_recursive(Str(at("locked/in")));
        put("locked/in/f", "");
        ASSERT_EQ(chmod(at("locked/in").c_str(), 0500), 0);
        tnr_fs_rm_opts(Str(at("locked")), 1, 1);
        EXPECT_EQ(take_error_text(),
                  "Error [EACCES]: EACCES: permission denied, unlink '" + at("locked/in/f") + "'");
        // Gives the write permission back so that the folder can be emptied afterwards.
        chmod(at("locked/in").c_str(), 0700);
    }
}

// The seam: entries whose name is `busy_name` fail with `busy_errno` for the
// first `busy_left` calls; pauses are recorded instead of slept.
std::string busy_name;
int busy_errno = EBUSY;
// A positive value counts down to 0, after which calls go through. A negative one is never counted
// down and so fails for ever.
int busy_left = 0;
int busy_calls = 0;
std::vector<double> pauses;

// Stands in for unlinkat. Only the last part of the path is compared, so an entry matches whether
// it comes as a full path or as a bare name relative to dirfd. Other names go straight to the real
// call.
int busy_unlinkat(int dirfd, const char *name, int flags) {
    const char *base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    if (busy_name == base) {
        // Counts matching calls that go through as well as those that fail, so the total is the
        // number of attempts.
        busy_calls += 1;
        if (busy_left != 0) {
            if (busy_left > 0) busy_left -= 1;
            errno = busy_errno;
            return -1;
        }
    }
    return unlinkat(dirfd, name, flags);
}

void record_pause(double ms) { pauses.push_back(ms); }

class HostRmRetry : public HostFs {
protected:
    // busy_name and busy_left are not reset here, so each test has to set them before its first
    // call.
    void SetUp() override {
        HostFs::SetUp();
        tnr_rm_seam_unlinkat = busy_unlinkat;
        tnr_rm_seam_sleep = record_pause;
        busy_errno = EBUSY;
        busy_calls = 0;
        pauses.clear();
    }
    // The hooks outlive the fixture: left in place, they would carry the injected failures into
    // tests that run later.
    void TearDown() override {
        tnr_rm_seam_unlinkat = nullptr;
        tnr_rm_seam_sleep = nullptr;
        HostFs::TearDown();
    }
};

TEST_F(HostRmRetry, StaysBusyThenRaises) {
    put("f", "");
    busy_name = "f";
    busy_left = -1;  // for ever
    // Two retries after the first attempt make three calls. The pause grows by the delay each
    // time, 100 then 200, and none follows the last attempt.
    tnr_fs_rm_opts_retry(Str(at("f")), 0, 0, 2, 100);
    EXPECT_EQ(busy_calls, 3);
    EXPECT_EQ(pauses, (std::vector<double>{100, 200}));
    EXPECT_EQ(take_error_text(), "Error [EBUSY]: EBUSY: resource busy or locked, unlink '" + at("f") + "'");
    EXPECT_TRUE(present("f"));
}

TEST_F(HostRmRetry, SucceedsOnALaterAttempt) {
    tnr_fs_mkdir_recursive(Str(at("t/sub")));
    put("t/sub/x", "");
    busy_name = "sub";
    // The retry covers directories too: "sub" fails twice with ENOTEMPTY and goes on the third
    // attempt. The pauses are 7.5 and 15, and the remaining three retries stay unused.
    busy_errno = ENOTEMPTY;
    busy_left = 2;
    tnr_fs_rm_opts_retry(Str(at("t")), 1, 0, 5, 7.5);
    EXPECT_FALSE(tnr_exc_pending()) << take_error_text();
    EXPECT_EQ(pauses, (std::vector<double>{7.5, 15}));
    EXPECT_FALSE(present("t"));
}

TEST_F(HostRmRetry, OtherFailuresAndOddArgumentsDoNotRetry) {
    put("f", "");
    busy_name = "f";
    busy_errno = EIO;
    busy_left = -1;
    // EIO is not among the errors worth waiting for, so nine allowed retries still give a single
    // call.
    tnr_fs_rm_opts_retry(Str(at("f")), 0, 0, 9, 10);
    EXPECT_EQ(busy_calls, 1);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(take_error().code, "EIO");
    // NaN and negative counts and delays mean one attempt, no pause.
    busy_errno = EBUSY;
    busy_calls = 0;
    tnr_fs_rm_opts_retry(Str(at("f")), 0, 0, NAN, 10);
    tnr_fs_rm_opts_retry(Str(at("f")), 0, 0, -3, 10);
    EXPECT_EQ(busy_calls, 2);
    EXPECT_EQ(take_error().code, "EBUSY");
    // A NaN delay drops the pause but not the retry: one retry means two attempts, which takes the
    // count from 2 to 4.
    tnr_fs_rm_opts_retry(Str(at("f")), 0, 0, 1, NAN);
    EXPECT_EQ(busy_calls, 4);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(take_error().code, "EBUSY");
    // Force applies to the whole path only.
    busy_left = 0;
    tnr_fs_rm_opts_retry(Str(at("gone")), 1, 1, 3, 1);
    EXPECT_FALSE(tnr_exc_pending());
}

// ---- Listings and status ---------------------------------------------------------------

TEST_F(HostFs, Listings) {
    tnr_arr *empty = tnr_fs_readdir(Str(dir.path));
    ASSERT_NE(empty, nullptr);
    // An empty folder gives an empty array and not null, and the system's "." and ".." entries are
    // left out.
    EXPECT_EQ(empty->len, 0u);
    EXPECT_EQ(empty->kind, tnr_arr_str);
    tnr_arr_release(empty);

    put("file", "x");
    tnr_fs_mkdir(Str(at("sub")));
    ASSERT_EQ(symlink("file", at("link").c_str()), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = at("sock");
    // sun_path is a short fixed array, and the strict comparison leaves room for the terminating
    // NUL copied next.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    for (int i = 0; i < 10; ++i) put("n" + std::to_string(i), "");  // past the first capacity

    tnr_arr *names = tnr_fs_readdir(Str(dir.path));
    ASSERT_NE(names, nullptr);
    // Five entries of different kinds (file, sub, link, fifo, sock) and the ten n files.
    EXPECT_EQ(names->len, 15u);
    tnr_arr_release(names);

    tnr_scandir *l = tnr_fs_scandir(Str(dir.path));
    ASSERT_NE(l, nullptr);
    std::map<std::string, double> types;
    for (int64_t i = 0; i < tnr_fs_scandir_count(l); ++i) types[text_of(tnr_fs_scandir_name(l, i))] = tnr_fs_scandir_type(l, i);
    EXPECT_EQ(l->capacity, 16);
    tnr_fs_scandir_free(l);
    EXPECT_EQ(types.size(), 15u);
    EXPECT_EQ(types.count("."), 0u);
    // These numbers are the entry types a caller sees: 1 file, 2 directory, 3 link, 4 fifo, 5
    // socket. The link is reported as itself, not as the file it leads to.
    EXPECT_EQ(types["file"], 1);
    EXPECT_EQ(types["sub"], 2);
    EXPECT_EQ(types["link"], 3);
    EXPECT_EQ(types["fifo"], 4);
    EXPECT_EQ(types["sock"], 5);
    close(s);
    // A character device, type 6, normally takes root to create, so the one that /dev already has
    // is used.
    tnr_scandir *dev = tnr_fs_scandir(Str("/dev"));
    ASSERT_NE(dev, nullptr);
    bool saw_null = false;
    for (int64_t i = 0; i < tnr_fs_scandir_count(dev); ++i) {
        if (text_of(tnr_fs_scandir_name(dev, i)) == "null") saw_null = tnr_fs_scandir_type(dev, i) == 6;
    }
    EXPECT_TRUE(saw_null);
    tnr_fs_scandir_free(dev);

    EXPECT_EQ(tnr_fs_readdir(Str(at("file"))), nullptr);
    EXPECT_EQ(take_error().message, "ENOTDIR: not a directory, scandir '" + at("file") + "'");
    EXPECT_EQ(tnr_fs_scandir(Str(at("gone"))), nullptr);
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, scandir '" + at("gone") + "'");
}

TEST_F(HostFs, StatusRecords) {
    put("file", "12345");
    ASSERT_EQ(symlink("file", at("link").c_str()), 0);
    tnr_stats *ls = tnr_fs_lstat(Str(at("link")));
    tnr_stats *st = tnr_fs_stat(Str(at("link")));
    ASSERT_NE(ls, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(tnr_stats_is_symlink(ls));
    EXPECT_FALSE(tnr_stats_is_file(ls));
    EXPECT_TRUE(tnr_stats_is_file(st));
    EXPECT_FALSE(tnr_stats_is_symlink(st));
    // 5 is the size of the target's content. The link's own size would be 4, the length of "file",
    // so this also shows that stat followed it.
    EXPECT_EQ(tnr_stats_size(st), 5);
    EXPECT_EQ(tnr_stats_nlink(st), 1);
    struct stat real {};
    ASSERT_EQ(::stat(at("file").c_str(), &real), 0);
    EXPECT_EQ(tnr_stats_blocks(st), static_cast<double>(real.st_blocks));
    struct stat raw {};
    ASSERT_EQ(stat(at("file").c_str(), &raw), 0);
    // Whole seconds times 1000 plus the nanoseconds as a fraction: 2 s and 500000 ns give 2000.5.
    // The doubles are compared exactly, so the expected value must not be rounded to whole
    // milliseconds.
    EXPECT_EQ(tnr_stats_mtime_ms(st), std::fma(static_cast<double>(raw.st_mtim.tv_sec), 1000.0, raw.st_mtim.tv_nsec / 1e6));
    EXPECT_EQ(tnr_stats_atime_ms(st), std::fma(static_cast<double>(raw.st_atim.tv_sec), 1000.0, raw.st_atim.tv_nsec / 1e6));
    // A fresh record belongs to the caller with a count of 1. Retain returns the same pointer and
    // makes it 2, so two releases are needed, one through each form of the call.
    EXPECT_EQ(st->rc, 1);
    EXPECT_EQ(tnr_stats_retain(st), st);
    EXPECT_EQ(st->rc, 2);
    tnr_stats_release_v(st);
    tnr_stats_release(st);
    tnr_stats_release(ls);
    tnr_stats *d = tnr_fs_stat(Str(dir.path));
    EXPECT_TRUE(tnr_stats_is_dir(d));
    tnr_stats_release(d);
    // An immortal record is never counted or freed.
    static tnr_stats immortal{-1, 1, 0, 0, 1, 1, 1, 0, 0};
    // A count of -1 marks the record as immortal. It is static here, so freeing it would be an
    // error, and the count must still be -1 after both calls.
    tnr_stats_retain_v(&immortal);
    tnr_stats_release(&immortal);
    tnr_stats_release(nullptr);
    EXPECT_EQ(immortal.rc, -1);

    EXPECT_EQ(tnr_fs_stat(Str(at("gone"))), nullptr);
    EXPECT_EQ(take_error_text(), "Error [ENOENT]: ENOENT: no such file or directory, stat '" + at("gone") + "'");
    EXPECT_EQ(tnr_fs_lstat(Str(at("gone"))), nullptr);
    EXPECT_EQ(take_error().message, "ENOENT: no such file or directory, lstat '" + at("gone") + "'");
}

// ---- node's messages -------------------------------------------------------------------

TEST_F(HostFs, MatchesNodeMessages) {
    // The keys are the case names in the recorded rows. Each function does its own setup and ends
    // with the call that fails, and its paths are relative so that no temporary folder name gets
    // into the message.
    const std::map<std::string, std::function<void()>> cases = {
        {"read_missing", [] { tnr_str_release(tnr_fs_read_file(Str("missing.txt"))); }},
        {"open_missing", [] { tnr_fs_open(Str("missing.txt"), Str("r")); }},
        {"open_bad_flags", [] { tnr_fs_open(Str("x.txt"), Str("rw")); }},
        {"open_wx_exists", [] { tnr_fs_write_file(Str("x.txt"), Str("a")); tnr_fs_open(Str("x.txt"), Str("wx")); }},
        {"mkdir_exists", [] { tnr_fs_mkdir(Str("d")); tnr_fs_mkdir(Str("d")); }},
        {"mkdir_missing_parent", [] { tnr_fs_mkdir(Str("no/such")); }},
        {"rmdir_not_empty", [] { tnr_fs_mkdir(Str("d")); tnr_fs_write_file(Str("d/f"), Str("")); tnr_fs_rmdir(Str("d")); }},
        {"rmdir_missing", [] { tnr_fs_rmdir(Str("gone")); }},
        {"unlink_missing", [] { tnr_fs_unlink(Str("gone")); }},
        {"rename_missing", [] { tnr_fs_rename(Str("gone"), Str("there")); }},
        {"copy_missing", [] { tnr_fs_copyfile(Str("gone"), Str("there")); }},
        {"stat_missing", [] { tnr_stats_release(tnr_fs_stat(Str("gone"))); }},
        {"lstat_missing", [] { tnr_stats_release(tnr_fs_lstat(Str("gone"))); }},
        {"readdir_missing", [] { tnr_arr_release(tnr_fs_readdir(Str("gone"))); }},
        {"readdir_file", [] { tnr_fs_write_file(Str("f"), Str("")); tnr_arr_release(tnr_fs_readdir(Str("f"))); }},
        {"access_missing", [] { tnr_fs_access(Str("gone"), F_OK); }},
        {"chmod_missing", [] { tnr_fs_chmod(Str("gone"), 0644); }},
        {"rm_missing", [] { tnr_fs_rm_opts(Str("gone"), 0, 0); }},
        {"path_nul", [] { tnr_str_release(tnr_fs_read_file(Str(std::string("a\0b", 3)))); }},
        {"rename_nul", [] { tnr_fs_rename(Str("a"), Str(std::string("b\0", 2))); }},
    };
    const auto rows = oracle("fs");
    // The lookup in the loop catches a row without a case; comparing the counts also catches a
    // case without a row.
    ASSERT_EQ(rows.size(), cases.size());
    for (const auto &f : rows) {
        SCOPED_TRACE(f[1]);
        const auto it = cases.find(f[1]);
        ASSERT_NE(it, cases.end());
        // The cases reuse names such as "d" and "x.txt", so each row needs an empty folder, or
        // files left by one would change the error of another.
        TempDir here;
        here.enter();
        it->second();
        here.leave();
        EXPECT_EQ(pending_as_oracle(), oracle_error(f[2]));
    }
}

}  // namespace
