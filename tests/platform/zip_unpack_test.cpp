/*
 * Builds small archives in memory, unpacks them into a temporary folder and checks both the result
 * code and what is left on disk. The fixture's tests hand their bytes to unpack, then look at the
 * folder through read, modeOf and destIsEmpty. Bad archives and exceeded caps share one result,
 * notReadable, and the tests for hostile entries and for caps also demand that nothing was
 * written. The last test needs no archive: it asks zipEntryRule directly what happens to a path of
 * a given kind.
 */
#include "platform/zip_unpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "tests/platform/zip_writer.h"

namespace halvo::platform {
namespace {

using namespace ziptest;
namespace fs = std::filesystem;

// The folder is new for each test but shared by all unpack calls within one, so a test that goes
// on after a success has to empty it before destIsEmpty means anything.
class ZipUnpack : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/velmora-unzip-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dest_ = templ;
    }
    void TearDown() override { fs::remove_all(dest_); }

    UnzipResult unpack(const std::vector<unsigned char>& zip, const UnzipLimits& limits = UnzipLimits()) {
        return unzipIntoFolder(zip.data(), zip.size(), dest_, limits);
    }
    // A missing file reads as an empty string, so compare only with non-empty text when the file's
    // existence matters.
    std::string read(const std::string& rel) {
        std::ifstream in(dest_ + "/" + rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // lstat reports on a link itself, not on its target. The failure value 0xFFFF lies above the
    // mask 07777, so it can never equal a real mode.
    unsigned modeOf(const std::string& rel) {
        struct stat st {};
        return lstat((dest_ + "/" + rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
    }
    bool destIsEmpty() { return fs::is_empty(dest_); }

    std::string dest_;
};

TEST_F(ZipUnpack, WritesFilesAndFoldersWithFixedModes) {
    // "./MyBank//x/./y.txt" loses its dot and empty parts and lands at MyBank/x/y.txt, while "./"
    // leaves no parts and is passed over. Skipped entries do not spoil the archive: the result is
    // still ok.
    std::vector<ZipEntry> entries = {
        folder("MyBank/"),
        file("MyBank/bank.json", "{}"),
        {"MyBank/samples/a.wav", "RIFF", S_IFREG | 0777, ""},  // parent made implicitly; mode ignored
        {"MyBank/tools/", "", S_IFDIR | 0777, ""},
        file("./MyBank//x/./y.txt", "y"),
        folder("./"),
        file("__MACOSX/MyBank/._bank.json", "fork"),
        file("MyBank/._bank.json", "fork"),
        file("MyBank/.hidden", "kept"),
    };
    ASSERT_EQ(unpack(makeZip(entries)), UnzipResult::ok);
    EXPECT_EQ(read("MyBank/bank.json"), "{}");
    EXPECT_EQ(read("MyBank/samples/a.wav"), "RIFF");
    EXPECT_EQ(read("MyBank/x/y.txt"), "y");
    EXPECT_EQ(read("MyBank/.hidden"), "kept");
    EXPECT_EQ(modeOf("MyBank/samples/a.wav"), 0644u);
    EXPECT_EQ(modeOf("MyBank/samples"), 0755u);
    EXPECT_EQ(modeOf("MyBank/tools"), 0755u);
    EXPECT_FALSE(fs::exists(dest_ + "/__MACOSX"));
    EXPECT_FALSE(fs::exists(dest_ + "/MyBank/._bank.json"));
}

TEST_F(ZipUnpack, RefusesTheWholeArchiveBeforeWritingAnything) {
    // This harmless entry comes first in every case. An unpacker that wrote entries as it met them
    // would leave bank.json behind and fail the destIsEmpty check.
    const ZipEntry good = file("bank.json", "{}");
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"dot-dot", {good, file("../escape.txt", "x")}},
        {"inner dot-dot", {good, file("a/../../escape.txt", "x")}},
        {"dot-dot folder", {good, folder("a/../")}},
        {"absolute", {good, file("/tmp/escape.txt", "x")}},
        {"backslash", {good, file("a\\..\\escape.txt", "x")}},
        {"NUL", {good, file(std::string("a\0/../../x", 10), "x")}},
        {"symbolic link", {good, symlinkEntry("link", "/etc/passwd")}},
        {"symbolic link under __MACOSX", {good, symlinkEntry("__MACOSX/link", "/")}},
        {"dot-dot under __MACOSX", {good, file("__MACOSX/../x", "x")}},
        {"empty name", {good, file("", "x")}},
        {"file named dot", {good, file(".", "x")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpack(makeZip(c.entries)), UnzipResult::notReadable) << c.name;
        EXPECT_TRUE(destIsEmpty()) << c.name;
    }
    // The folder sits directly in /tmp, so "../escape.txt" and "a/../../escape.txt" would land on
    // this same path as the absolute name.
    EXPECT_FALSE(fs::exists("/tmp/escape.txt"));
}

TEST_F(ZipUnpack, RefusesWhatIsNotAZip) {
    std::vector<unsigned char> zip = makeZip({file("a.txt", "hello")});
    std::vector<unsigned char> truncated(zip.begin(), zip.begin() + 20);
    std::vector<unsigned char> corrupt = zip;
    // The fixed local header takes 30 bytes and the name "a.txt" 5 more, so index 35 is the 'h' of
    // "hello".
    corrupt[30 + 5] ^= 0xFF;  // a data byte: the CRC no longer matches
    std::vector<unsigned char> text = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
    for (const auto* bytes : {&truncated, &text}) {
        EXPECT_EQ(unpack(*bytes), UnzipResult::notReadable);
    }
    EXPECT_EQ(unzipIntoFolder(nullptr, 0, dest_), UnzipResult::notReadable);
    EXPECT_EQ(unpack(corrupt), UnzipResult::notReadable);
}

TEST_F(ZipUnpack, EnforcesTheCaps) {
    // The contents add up to 4 + 4 + 1 = 9 bytes. With a cap of 8, a and b alone would fit and c
    // goes over, yet none of the three may remain on disk.
    std::vector<ZipEntry> three = {file("a", "1234"), file("b", "5678"), file("c", "9")};
    UnzipLimits entries;
    entries.maxEntries = 2;
    EXPECT_EQ(unpack(makeZip(three), entries), UnzipResult::notReadable);
    EXPECT_TRUE(destIsEmpty());
    entries.maxEntries = 3;  // exactly at the cap
    EXPECT_EQ(unpack(makeZip(three), entries), UnzipResult::ok);
    // The successful run above left three files; without this reset the next destIsEmpty check
    // would fail.
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    UnzipLimits bytes;
    bytes.maxUnpackedBytes = 8;
    EXPECT_EQ(unpack(makeZip(three), bytes), UnzipResult::notReadable);
    EXPECT_TRUE(destIsEmpty());
    bytes.maxUnpackedBytes = 9;
    EXPECT_EQ(unpack(makeZip(three), bytes), UnzipResult::ok);
}

TEST(ZipEntryRules, Table) {
    using K = ZipEntryKind;
    using R = ZipEntryRule;
    // path is a std::string because one case holds a NUL, which a plain C string would cut short.
    struct Case {
        std::string path;
        K kind;
        R rule;
    } cases[] = {
        {"a/b.wav", K::file, R::file},
        {"a/", K::folder, R::folder},
        {"a", K::hardlink, R::refuse},
        {"a", K::symlink, R::refuse},
        {"a", K::other, R::refuse},
        {"__MACOSX/a", K::hardlink, R::refuse},
        {"__MACOSX/a", K::file, R::skip},
        {"__MACOSX", K::folder, R::skip},
        {"x/._a", K::file, R::skip},
        {"x/.a", K::file, R::file},
        {"._", K::file, R::skip},
        {"./", K::folder, R::skip},
        {"a/..", K::folder, R::refuse},
        {"..a", K::file, R::file},
        {std::string("a\0b", 3), K::file, R::refuse},
        // A caller that reads names itself gets them without libarchive's rewriting.
        {"a\\..\\b.wav", K::file, R::refuse},
        {"a\\b/", K::folder, R::refuse},
    };
    // The kind outranks the place: a hard link under __MACOSX is refused although a file there is
    // merely skipped. Only a part that is exactly ".." is refused, so "..a" remains an ordinary
    // name.
    for (const Case& c : cases) {
        EXPECT_EQ(zipEntryRule(c.path, c.kind, nullptr), c.rule) << c.path;
    }
    std::vector<std::string> parts;
    // With a vector passed in, the cleaned parts come back as well; the loop above passes null
    // because it needs only the rule.
    EXPECT_EQ(zipEntryRule(".//a/./b/", K::folder, &parts), R::folder);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace halvo::platform
