// Finding the editor root beside a module image.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/controller/halvo_ui_root.h"

namespace {

namespace fs = std::filesystem;

class UiRoot : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/velmora-uiroot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Resolved first, so the expected strings still match if /tmp is itself a symbolic link.
        dir = fs::canonical(pattern);
        fs::create_directories(dir / "A.vst3/Contents/x86_64-linux");
        // The temporary stream closes at the end of the statement, leaving a one-byte file in the
        // module's place; it is never loaded.
        std::ofstream(dir / "A.vst3/Contents/x86_64-linux/A.so") << "x";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string image() const { return (dir / "A.vst3/Contents/x86_64-linux/A.so").string(); }
    fs::path dir;
};

TEST_F(UiRoot, IsTheResourcesUiFolderOfTheBundle) {
    EXPECT_EQ(halvo::uiRootForImagePath(image()), "");  // no folder yet
    fs::create_directories(dir / "A.vst3/Contents/Resources/ui");
    EXPECT_EQ(halvo::uiRootForImagePath(image()), (dir / "A.vst3/Contents/Resources/ui").string());
    // Reached through "." and ".." the answer is the same folder.
    EXPECT_EQ(halvo::uiRootForImagePath((dir / "A.vst3/Contents/./x86_64-linux/../x86_64-linux/A.so").string()),
              (dir / "A.vst3/Contents/Resources/ui").string());
}

// Existence alone isn't enough: a regular file at the very path the previous test accepts must
// still give the empty string.
TEST_F(UiRoot, AFileNamedUiIsNoRoot) {
    fs::create_directories(dir / "A.vst3/Contents/Resources");
    std::ofstream(dir / "A.vst3/Contents/Resources/ui") << "not a folder";
    EXPECT_EQ(halvo::uiRootForImagePath(image()), "");
}

// The two address lookups report failure differently: the halvo:: one gives an empty string, the
// other a null pointer.
TEST(UiRootOfImages, NullAndShortPathsHaveNone) {
    EXPECT_EQ(halvo::uiRootForImagePath(""), "");
    EXPECT_EQ(halvo::uiRootForImagePath("/A.so"), "");
    EXPECT_EQ(halvo::uiRootForImageAddress(nullptr), "");
    EXPECT_EQ(halvoUiRootForImageAddress(nullptr), nullptr);
    // This test program has no Resources/ui beside it.
    EXPECT_STREQ(halvoPluginUiRootForDiagnostics(), "");
    // Asked again, the answer must stay an empty string; EXPECT_STREQ would fail on null.
    EXPECT_STREQ(halvoPluginUiRootForDiagnostics(), "");
}

}  // namespace
