/*
 * Turns a URL and a SHA-256 pin into a local bank folder, using the cache on disk as the only
 * state shared between calls and processes. The order of steps matters: the pin is checked before
 * it becomes part of a path, the cache is tried before the network, and the archive's digest is
 * compared before anything is unpacked. The rename into the cache comes last, so a folder under
 * the pin's name stands for a finished fetch. Each exit after the staging folder is made either
 * moves it or removes it.
 */
#include "shell/banks/hosted_bank.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sha256.h"
#include "platform/user_data.h"

namespace halvo {

namespace {

constexpr std::size_t kPinDigits = 64;
// The cache and its parents are private to the user.
constexpr mode_t kCacheMode = 0700;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isFolder(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as one here, whereas exists uses lstat and
    // reports the link itself.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Removes a folder we made and everything in it, links as links (never followed).
void removeTree(const std::string& path) {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing; leftovers do not change the result
    // of the fetch.
    std::filesystem::remove_all(path, ignored);
}

// The bank inside the unpacked archive: the staging folder when bank.json lies at
// its top, else its one visible subfolder when there is exactly one, else itself.
std::string chooseBankFolder(const std::string& staging) {
    if (exists(staging + "/bank.json")) return staging;
    DIR* dir = opendir(staging.c_str());
    if (dir == nullptr) return staging;
    std::string only;
    int folders = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Skips "." and ".." along with hidden entries.
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        const std::string path = staging + "/" + name;
        // lstat leaves out links to folders, so the path chosen for the rename is a real folder.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ++folders;
            only = path;
        }
    }
    closedir(dir);
    // An archive holding "A/" and "notes.txt" gives A; one holding "A/" and "B/" gives the staging
    // folder, as there is no single choice.
    return folders == 1 ? only : staging;
}

}  // namespace

std::string hostedBankCacheRoot() {
    const std::string data = platform::userDataFolder();
    if (data.empty()) return std::string();
    const std::string root = data + "/Halvo/banks";
    return platform::ensureFolderTree(root, kCacheMode) ? root : std::string();
}

bool fetchHostedBank(const std::string& url, const std::string& sha256, std::string& localPath,
                     std::string& error) {
    platform::CurlHttpsDownloader downloader;
    return fetchHostedBank(url, sha256, localPath, error, downloader, platform::UnzipLimits());
}

bool fetchHostedBank(const std::string& url, const std::string& sha256, std::string& localPath,
                     std::string& error, platform::HttpsDownloader& downloader,
                     const platform::UnzipLimits& limits) {
    localPath.clear();
    error.clear();
    auto fail = [&error](const char* text) {
        error = text;
        return false;
    };

    bool pinOk = sha256.size() == kPinDigits;
    for (char c : sha256) pinOk = pinOk && isHexDigit(c);
    if (!pinOk) return fail("a hosted bank must pin a 64-hex sha256");

    const std::string root = hostedBankCacheRoot();
    if (root.empty()) return fail("cannot create the bank cache directory");
    const std::string target = root + "/" + sha256;
    // A cache hit returns before the URL is looked at, so a cached bank needs no network and its
    // URL is not checked.
    if (isFolder(target)) {
        localPath = target;
        return true;
    }

    std::string scheme;
    if (!platform::urlScheme(url, scheme)) return fail("hosted bank url is not a valid URL");
    if (scheme != "https") return fail("hosted banks must be served over https");

    platform::HttpsResponse response = downloader.get(url);
    if (!response.ok) {
        error = response.error.empty() ? std::string("download failed") : response.error;
        return false;
    }
    // The pin covers the archive's bytes, not the unpacked files, so it has to be compared while
    // the archive is still in memory.
    const std::string digest = platform::sha256Hex(response.body.data(), response.body.size());
    if (digest != sha256) {
        error = "downloaded bytes hash to " + digest.substr(0, 16) +
                "\xE2\x80\xA6 which does not match the pinned sha256";
        return false;
    }

    // An exclusive staging folder: no other instance can own or remove it.
    std::string templ = target + ".staging-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
    // NUL-terminated buffer.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return fail("cannot create the staging directory");
    const std::string staging(name.data());

    // The archive is unpacked from memory: nothing but the bank is ever written
    // into the staging folder.
    platform::UnzipResult unpacked =
        platform::unzipIntoFolder(response.body.data(), response.body.size(), staging, limits);
    // Assigning a new vector releases the archive's memory; clear() would keep the capacity.
    response.body = std::vector<unsigned char>();
    if (unpacked != platform::UnzipResult::ok) {
        removeTree(staging);
        return fail(unpacked == platform::UnzipResult::cannotUnpack
                        ? "cannot unpack the downloaded archive"
                        : "the downloaded archive is not a readable zip");
    }

    const std::string chosen = chooseBankFolder(staging);
    struct stat st {};
    // isFolder already failed for this path, so whatever is here is a file or a link that leads to
    // no folder. rename cannot put a folder over either, so it is unlinked first.
    if (lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(target.c_str());
    if (rename(chosen.c_str(), target.c_str()) != 0) {
        // Saved at once, because removeTree makes system calls that can overwrite errno.
        const int why = errno;
        removeTree(staging);
        // Another instance finished the same pin first: its folder is as good as ours.
        if ((why == EEXIST || why == ENOTEMPTY) && isFolder(target)) {
            localPath = target;
            return true;
        }
        return fail("cannot move the unpacked bank into the cache");
    }
    // When staging itself was chosen, the rename has already moved it away. Otherwise only its
    // subfolder moved, and the outer folder with any other entries remains to be deleted.
    if (chosen != staging) removeTree(staging);
    localPath = target;
    return true;
}

bool pickBankFolder(std::string& path, std::string& error) {
    path.clear();
    error = "this build has no folder picker";
    return false;
}

}  // namespace halvo
