#pragma once
// Paths, whole-file reads and files read in pieces for bank folders.
//
// Bank files come from outside (a folder the user picked, an archive from a
// server), so they are read defensively: never through a link at the last
// component, only regular files (a FIFO or a device would block the host's
// main thread), at most kBankFileMaxBytes, and, when read by a path relative to
// the bank folder, only when the file's real path lies inside the folder's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

// The largest file a bank may hold. A WAV asset of 1 GiB is over three hours of
// 48 kHz 16-bit stereo audio; anything larger is not a sample and would only
// exhaust the host's memory.
constexpr std::uint64_t kBankFileMaxBytes = std::uint64_t{1} << 30;

// The largest JSON document a bank may hold. A manifest or instrument document
// for thousands of zones is well under 1 MiB; the value tree of a document costs
// up to fifty times its size in memory, so 16 MiB keeps a hostile one bounded.
constexpr std::uint64_t kBankDocumentMaxBytes = std::uint64_t{16} << 20;

// Reads the whole file at path into bytes. False (and bytes empty) when the file
// cannot be opened without following a link, is not a regular file, is larger
// than kBankFileMaxBytes or was not read in full. An empty file succeeds.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes);

// dir when rel is empty; rel when it begins with "/" or dir is empty; dir + rel
// when dir ends with "/"; otherwise dir + "/" + rel.
std::string joinPath(const std::string& dir, const std::string& rel);

// The test on the text of a bank-relative path: false when it is empty, begins
// with "/", holds a backslash or has a ".." segment. Links are not looked at.
bool pathIsContained(const std::string& path);

enum class BankFileRead : std::uint8_t {
    ok = 0,
    unreadable = 1,  // missing, a link, not a regular file, too large, short read
    escapes = 2,     // the file's real path lies outside the bank folder's
};

// A bank file open for reading in pieces. Ownership: owns its descriptor, moves
// but does not copy.
class BankFile {
public:
    BankFile() = default;
    ~BankFile();
    BankFile(BankFile&& other) noexcept;
    BankFile& operator=(BankFile&& other) noexcept;
    BankFile(const BankFile&) = delete;
    BankFile& operator=(const BankFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // Reads the next at most `capacity` bytes into `into`; got is 0 at the end.
    // False on a read error.
    bool readPiece(unsigned char* into, std::size_t capacity, std::size_t& got);
    // Reads exactly `length` bytes at `offset` into `into`; false when fewer came.
    bool readAt(std::uint64_t offset, unsigned char* into, std::size_t length);

private:
    friend bool readWholeFile(const std::string&, std::vector<unsigned char>&);
    friend BankFileRead openBankFile(const std::string&, const std::string&, BankFile&, std::uint64_t);
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Opens joinPath(folder, rel) with every check readBankFile makes (below), at most
// maxBytes, for reading in pieces; `file` is closed on any outcome but ok.
BankFileRead openBankFile(const std::string& folder, const std::string& rel, BankFile& file,
                          std::uint64_t maxBytes = kBankFileMaxBytes);

// Reads joinPath(folder, rel) like readWholeFile, at most maxBytes, after
// checking that its real path lies inside the real path of folder. rel should
// already have passed pathIsContained; this adds the check through the file system.
BankFileRead readBankFile(const std::string& folder, const std::string& rel,
                          std::vector<unsigned char>& bytes,
                          std::uint64_t maxBytes = kBankFileMaxBytes);

}  // namespace halvo
