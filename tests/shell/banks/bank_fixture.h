/*
 * Puts real bank files on disk for tests and builds the table entries that describe them. A test
 * passes the same bytes to write and to assetEntry, so the size and digest in the entry match the
 * file.
 */
#pragma once
// A bank folder made by a test: files written into a fresh temporary folder,
// removed again when the fixture goes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace banktest {

class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR counts only when it is an absolute path. mkdtemp requires the six trailing X
        // characters.
        std::string templ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/velmora-bank-XXXXXX";
        // mkdtemp writes the final name into its argument, so it needs a writable, terminated
        // copy.
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        // An empty path marks a failed creation, and the destructor then removes nothing.
        path_ = mkdtemp(name.data()) != nullptr ? name.data() : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    void write(const std::string& rel, const std::vector<unsigned char>& bytes) const {
        std::filesystem::path p = std::filesystem::path(path_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& rel, const std::string& text) const {
        write(rel, std::vector<unsigned char>(text.begin(), text.end()));
    }

private:
    std::string path_;
};

inline std::string sha256Of(const std::vector<unsigned char>& bytes) {
    return halvo::platform::sha256Hex(bytes.data(), bytes.size());
}

// One "assetTable" entry naming its true size and digest.
inline std::string assetEntry(const std::string& id, const std::string& path,
                              const std::vector<unsigned char>& bytes) {
    // id and path go in unescaped, so they must not contain quotes or backslashes.
    return "{\"id\":\"" + id + "\",\"path\":\"" + path + "\",\"sha256\":\"" + sha256Of(bytes) +
           "\",\"bytes\":" + std::to_string(bytes.size()) + ",\"codec\":\"wav\"}";
}

}  // namespace banktest
