/*
 * Reads the files of a bank folder into memory, with the path checked first as text and then
 * through the file system. readBankFile compares real paths to place the file under the folder,
 * then passes the device and inode it found to readFileAt, which opens the path itself and goes on
 * only when both agree. readWholeFile takes the same route without that identity. Type and size
 * are tested in readOpened, on the open descriptor.
 */
#include "shell/banks/bank_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvo {

namespace {

// Closes the file on each return path of its user; a negative fd from a failed open is left alone.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// realpath as a string; empty on failure.
std::string realPath(const std::string& path) {
    // With a null buffer realpath allocates the result, hence the free below. An empty path stands
    // for the current directory, because realpath fails on "".
    char* resolved = realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string text(resolved);
    std::free(resolved);
    return text;
}

bool readOpened(int fd, std::vector<unsigned char>& bytes, std::uint64_t maxBytes) {
    struct stat st {};
    // The size is tested before the resize, so a file over the limit costs no memory.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        return false;
    }
    // Pipes and devices were refused above; a regular file opened non-blocking
    // reads as usual.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A zero means the file shrank after fstat; a partial read counts as failure.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool readFileAt(const std::string& path, std::vector<unsigned char>& bytes, const struct stat* expected,
                std::uint64_t maxBytes) {
    bytes.clear();
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    Descriptor file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return false;
    if (expected != nullptr) {
        struct stat st {};
        if (fstat(file.fd, &st) != 0 || st.st_dev != expected->st_dev || st.st_ino != expected->st_ino) {
            return false;
        }
    }
    if (!readOpened(file.fd, bytes, maxBytes)) {
        // readOpened may already have sized and partly filled bytes.
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    return readFileAt(path, bytes, nullptr, kBankFileMaxBytes);
}

std::string joinPath(const std::string& dir, const std::string& rel) {
    if (rel.empty()) return dir;
    if (rel[0] == '/' || dir.empty()) return rel;
    if (dir.back() == '/') return dir + rel;
    return dir + "/" + rel;
}

bool pathIsContained(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string::npos ? path.size() : slash;
        // Whole segments are compared: "a/../b" fails at its second segment, while "a/..b" passes.
        if (path.compare(start, end - start, "..") == 0) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

BankFileRead readBankFile(const std::string& folder, const std::string& rel,
                          std::vector<unsigned char>& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    const std::string path = joinPath(folder, rel);
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || S_ISLNK(link.st_mode)) {
        return BankFileRead::unreadable;
    }
    const std::string root = realPath(folder);
    const std::string real = realPath(path);
    if (root.empty() || real.empty()) return BankFileRead::unreadable;
    // The folder itself (the path "." or "./") is no file of the bank,
    // but it does not lie outside it either.
    if (real == root) return BankFileRead::unreadable;
    // The closing slash keeps "/banks/ab" from counting as inside "/banks/a"; "/" already ends in
    // one.
    const std::string prefix = root == "/" ? root : root + "/";
    if (real.size() <= prefix.size() || real.compare(0, prefix.size(), prefix) != 0) {
        return BankFileRead::escapes;
    }
    struct stat resolved {};
    if (stat(real.c_str(), &resolved) != 0) return BankFileRead::unreadable;
    // The file read must be the one whose real path was checked.
    return readFileAt(path, bytes, &resolved, maxBytes) ? BankFileRead::ok : BankFileRead::unreadable;
}

}  // namespace halvo
