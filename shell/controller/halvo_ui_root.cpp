/*
 * Locates the editor page's folder from where a loaded module sits on disk. dladdr turns an
 * address into an image file, realpath makes that path absolute and free of links, and the folder
 * is then derived from it. A failure at any step gives an empty string. The C entry points keep
 * their result in thread-local strings, so the returned pointer outlives the call.
 */
#include "shell/controller/halvo_ui_root.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace halvo {

namespace {

// The path without its last component and any slashes before it.
std::string dropLastComponent(const std::string& path) {
    // "/a/b.so" gives "/a" and "b.so" gives an empty string; the last loop stops at 1, so "/b.so"
    // gives "/".
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    while (end > 0 && path[end - 1] != '/') --end;
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return {};
    return buffer;
}

}  // namespace

std::string uiRootForImagePath(const std::string& imagePath) {
    if (imagePath.empty()) return {};
    std::string contents = dropLastComponent(dropLastComponent(imagePath));
    if (contents.empty() || contents == "/") return {};
    std::string root = realPath(contents + "/Resources/ui");
    struct stat info {};
    // realpath also succeeds on a plain file, so the folder check needs its own stat.
    if (root.empty() || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return root;
}

std::string uiRootForImageAddress(const void* address) {
    if (!address) return {};
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return {};
    std::string image = realPath(info.dli_fname);
    if (image.empty()) return {};
    return uiRootForImagePath(image);
}

std::string pluginUiRoot() {
    // A function of this module serves as the address, so dladdr reports this image and not the
    // host's.
    return uiRootForImageAddress(reinterpret_cast<const void*>(&uiRootForImagePath));
}

}  // namespace halvo

extern "C" const char* halvoUiRootForImageAddress(const void* address) {
    thread_local std::string buffer;
    buffer = halvo::uiRootForImageAddress(address);
    return buffer.empty() ? nullptr : buffer.c_str();
}

extern "C" const char* halvoPluginUiRootForDiagnostics() {
    thread_local std::string buffer;
    buffer = halvo::pluginUiRoot();
    return buffer.c_str();
}
