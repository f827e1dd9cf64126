/*
 * Finds the per-user data folder from the environment or the password database, and creates folder
 * trees. The lookup just builds a path: relative or unset variables are passed over for the next
 * source, and an empty string means that none was usable. Creating the folder is a separate call,
 * ensureFolderTree.
 */
#include "platform/user_data.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvo::platform {

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Stops at one character so that the root survives: "///" becomes "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home)) {
        return home;
    }
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // 16 KiB holds any ordinary password entry; the loop grows it for the rest.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. From 16384 bytes, eight attempts reach 2 MiB before
        // giving up.
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || !isAbsolute(found->pw_dir)) {
            return std::string();
        }
        return found->pw_dir;
    }
    return std::string();
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string userDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (isAbsolute(dataHome)) {
        return withoutTrailingSlashes(dataHome);
    }
    std::string home = homeFolder();
    if (home.empty()) {
        return std::string();
    }
    home = withoutTrailingSlashes(home);
    // A home of "/" is dropped to avoid a path starting with "//".
    return (home == "/" ? std::string() : home) + "/.local/share";
}

bool ensureFolderTree(const std::string& path, mode_t mode) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    // Walk the components from the root so that each missing one is made once.
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        std::size_t end = slash == std::string::npos ? path.size() : slash;
        // Skips empty components: "/a//b" makes "/a", then "/a//b".
        if (end > at) {
            std::string prefix = path.substr(0, end);
            // EEXIST also covers another process creating the folder first; isFolder then rejects
            // an existing plain file.
            if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
                return false;
            }
            if (!isFolder(prefix)) {
                return false;
            }
        }
        at = end + 1;
    }
    return isFolder(path);
}

}  // namespace halvo::platform
