/*
 * Checks how the user data folder is chosen from XDG_DATA_HOME and HOME, and how a folder tree is
 * created with given permissions. The first test changes the process environment through guard
 * objects that put the old values back, and the second works in a temporary folder of its own.
 */
#include "platform/user_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvo::platform {
namespace {

// Restores an environment variable when the test ends.
class EnvVar {
public:
    // Only the pointer to the name is kept, so it must outlive the object, as a literal does. The
    // value is copied, since a later setenv can invalidate what getenv returned.
    explicit EnvVar(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        // Keeps a variable that was unset apart from one that was empty, so each is restored as it
        // was.
        had_ = v != nullptr;
        if (had_) value_ = v;
    }
    ~EnvVar() {
        if (had_) setenv(name_, value_.c_str(), 1);
        else unsetenv(name_);
    }
    void set(const char* v) const {
        if (v != nullptr) setenv(name_, v, 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

TEST(UserData, FolderFromTheEnvironment) {
    EnvVar data("XDG_DATA_HOME");
    EnvVar home("HOME");
    struct Case {
        const char* dataHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/data/home", "/home/u", "/data/home"},
        {"/data/home//", "/home/u", "/data/home"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {"", "/home/u/", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
    };
    // Trailing slashes are cut, and a relative or empty XDG_DATA_HOME counts as unset, which leads
    // to HOME plus "/.local/share".
    for (const Case& c : cases) {
        data.set(c.dataHome);
        home.set(c.home);
        EXPECT_EQ(userDataFolder(), c.folder) << (c.dataHome ? c.dataHome : "(unset)");
    }
    // Without a usable HOME the password database answers.
    data.set(nullptr);
    home.set("not/absolute");
    std::string fallback = userDataFolder();
    // The answer depends on the account running the test, so an empty result is accepted too.
    EXPECT_TRUE(fallback.empty() || (fallback[0] == '/' && fallback.find("/.local/share") != std::string::npos))
        << fallback;
}

TEST(UserData, EnsureFolderTreeMakesPrivateFolders) {
    char templ[] = "/tmp/velmora-userdata-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string root = templ;
    const std::string deep = root + "/a/b/c";
    EXPECT_TRUE(ensureFolderTree(deep, 0700));
    EXPECT_TRUE(ensureFolderTree(deep + "/", 0700));  // already there
    struct stat st {};
    ASSERT_EQ(stat((root + "/a/b").c_str(), &st), 0);
    // Looks at a folder in the middle of the path, as parents must get the mode too. A usual umask
    // such as 022 takes nothing from 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file in the way, or a relative path, fails.
    ASSERT_EQ(close(open((root + "/file").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    EXPECT_FALSE(ensureFolderTree(root + "/file/x", 0700));
    EXPECT_FALSE(ensureFolderTree(root + "/file", 0700));
    EXPECT_FALSE(ensureFolderTree("relative/x", 0700));
    EXPECT_FALSE(ensureFolderTree("", 0700));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace halvo::platform
