#include "shell/banks/bank_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvo {

namespace {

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

// Opens path for reading: never through a link at the last component, only a
// regular file of at most maxBytes and, when expected is given, only the file it
// describes. Returns the descriptor, or -1.
int openChecked(const std::string& path, const struct stat* expected, std::uint64_t maxBytes, std::uint64_t& size) {
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                    static_cast<std::uint64_t>(st.st_size) <= maxBytes &&
                    (expected == nullptr || (st.st_dev == expected->st_dev && st.st_ino == expected->st_ino));
    if (!ok) {
        close(fd);
        return -1;
    }
    // Pipes and devices were refused above; a regular file opened non-blocking
    // reads as usual.
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Reads the whole opened file into bytes; false unless every byte came.
bool readAll(BankFile& file, std::vector<unsigned char>& bytes) {
    bytes.resize(static_cast<std::size_t>(file.size()));
    std::size_t got = 0;
    while (got < bytes.size()) {
        std::size_t n = 0;
        if (!file.readPiece(bytes.data() + got, bytes.size() - got, n) || n == 0) return false;
        got += n;
    }
    return true;
}

}  // namespace

BankFile::~BankFile() {
    if (fd_ >= 0) close(fd_);
}

BankFile::BankFile(BankFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

BankFile& BankFile::operator=(BankFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

bool BankFile::readPiece(unsigned char* into, std::size_t capacity, std::size_t& got) {
    got = 0;
    if (fd_ < 0) return false;
    for (;;) {
        const ssize_t n = read(fd_, into, capacity);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        got = static_cast<std::size_t>(n);
        return true;
    }
}

bool BankFile::readAt(std::uint64_t offset, unsigned char* into, std::size_t length) {
    if (fd_ < 0) return false;
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fd_, into + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    bytes.clear();
    BankFile file;
    file.fd_ = openChecked(path, nullptr, kBankFileMaxBytes, file.size_);
    if (file.fd_ < 0 || !readAll(file, bytes)) {
        bytes.clear();
        return false;
    }
    return true;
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

BankFileRead openBankFile(const std::string& folder, const std::string& rel, BankFile& file,
                          std::uint64_t maxBytes) {
    file = BankFile();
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
    const std::string prefix = root == "/" ? root : root + "/";
    if (real.size() <= prefix.size() || real.compare(0, prefix.size(), prefix) != 0) {
        return BankFileRead::escapes;
    }
    struct stat resolved {};
    if (stat(real.c_str(), &resolved) != 0) return BankFileRead::unreadable;
    // The file opened must be the one whose real path was checked.
    file.fd_ = openChecked(path, &resolved, maxBytes, file.size_);
    return file.fd_ >= 0 ? BankFileRead::ok : BankFileRead::unreadable;
}

BankFileRead readBankFile(const std::string& folder, const std::string& rel,
                          std::vector<unsigned char>& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    BankFile file;
    const BankFileRead opened = openBankFile(folder, rel, file, maxBytes);
    if (opened != BankFileRead::ok) return opened;
    if (!readAll(file, bytes)) {
        bytes.clear();
        return BankFileRead::unreadable;
    }
    return BankFileRead::ok;
}

}  // namespace halvo
