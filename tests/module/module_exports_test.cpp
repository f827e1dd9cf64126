// Checks the module's dynamic symbol table: only the VST3 entry functions and
// the halvo, tnpr_velmod_ and tnr_ families may be exported, and the module
// entry pair must be there and nest as hosts expect.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string modulePath() {
    const char* p = std::getenv("VELMORA_MODULE");
    return p ? p : "";
}

// Defined (not undefined) dynamic symbols of the module, as nm reports them.
std::vector<std::string> exportedSymbols(const std::string& path) {
    std::vector<std::string> names;
    std::string cmd = "nm -D --defined-only --format=posix '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return names;
    std::array<char, 1024> line{};
    while (fgets(line.data(), line.size(), pipe.get())) {
        std::string s(line.data());
        names.push_back(s.substr(0, s.find(' ')));
    }
    return names;
}

bool allowed(const std::string& name) {
    static const char* const exact[] = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
    for (const char* e : exact)
        if (name == e) return true;
    static const char* const prefixes[] = {"halvo", "tnpr_velmod_", "tnr_"};
    for (const char* p : prefixes)
        if (name.rfind(p, 0) == 0) return true;
    return false;
}

TEST(ModuleExports, OnlyTheEntryFunctionsAndPrefixedInterfacesLeaveTheModule) {
    auto names = exportedSymbols(modulePath());
    ASSERT_FALSE(names.empty()) << modulePath();
    bool entry = false, exit = false;
    for (const auto& n : names) {
        EXPECT_TRUE(allowed(n)) << "unexpected export: " << n;
        entry |= n == "ModuleEntry";
        exit |= n == "ModuleExit";
    }
    EXPECT_TRUE(entry);
    EXPECT_TRUE(exit);
}

TEST(ModuleExports, EntryAndExitNestAndAnUnmatchedExitFails) {
    void* lib = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(lib, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFn>(dlsym(lib, "ModuleExit"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(entry(lib));
    EXPECT_TRUE(entry(lib));
    EXPECT_TRUE(exit());
    EXPECT_TRUE(exit());
    EXPECT_FALSE(exit());
    dlclose(lib);
}

}  // namespace
