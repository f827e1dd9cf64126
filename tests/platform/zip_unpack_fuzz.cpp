// Any bytes through the zip unpacker into a scratch folder: it must never write
// a link, anything outside the folder, or more than the caps allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zip_unpack.h"

namespace fs = std::filesystem;

namespace {

// The scratch folder lives as long as the fuzzing process and goes with it.
struct Scratch {
    std::string root;
    Scratch() {
        char templ[] = "/tmp/velmora-unzip-fuzz-XXXXXX";
        if (mkdtemp(templ) == nullptr) std::abort();
        root = templ;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const std::string& scratchRoot() {
    static const Scratch scratch;
    return scratch.root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string root = scratchRoot();
    const std::string dest = root + "/dest";
    fs::remove_all(dest);
    fs::create_directory(dest);
    halvo::platform::UnzipLimits limits;
    limits.maxEntries = 64;
    limits.maxUnpackedBytes = 1 << 20;
    halvo::platform::unzipIntoFolder(data, size, dest, limits);
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
        if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) std::abort();
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    if (bytes > limits.maxUnpackedBytes) std::abort();
    // Only the destination may appear in the scratch root.
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename() != "dest") std::abort();
    }
    return 0;
}
