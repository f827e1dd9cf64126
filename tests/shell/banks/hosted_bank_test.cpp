/*
 * Checks how a hosted bank archive is fetched, compared with its pinned sha256, unpacked and put
 * into a cache folder named after the pin. HostedBank points XDG_DATA_HOME at a temporary folder
 * and passes fetchHostedBank a fake downloader whose call count shows whether a download was
 * tried. HostedBankOverHttps takes the same path with CurlHttpsDownloader and a local server.
 * Together the cases fix the order of the steps: pin, cache folder, cached copy, URL, download,
 * digest, unpacking. A refused fetch must leave no entry in the cache.
 */
#include "shell/banks/hosted_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "platform/sha256.h"
#include "shell/banks/bank_loader.h"
#include "tests/platform/https_test_server.h"
#include "tests/platform/zip_writer.h"
#include "tests/shell/banks/bank_fixture.h"
#include "tests/shell/banks/wav_writer.h"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace ziptest;

// Answers every fetch with a fixed response and counts the fetches.
class FakeDownloader final : public platform::HttpsDownloader {
public:
    // Left as constructed, it is a failure without an error text, which one test relies on.
    platform::HttpsResponse response;
    int calls = 0;
    platform::HttpsResponse get(const std::string&) override {
        ++calls;
        return response;
    }
};

std::string pinOf(const std::vector<unsigned char>& bytes) { return platform::sha256Hex(bytes.data(), bytes.size()); }

// top must end in a slash, because file names are appended to it directly. The __MACOSX entry adds
// a second top-level folder, which must not stop the first from being taken as the bank folder.
std::vector<unsigned char> bankZip(const std::string& top) {
    const std::vector<unsigned char> wavBytes = banktest::rampWav(64);
    const std::string wavText(wavBytes.begin(), wavBytes.end());
    const std::string manifest =
        "{\"format\":\"halvo-sound-pack/v1\",\"id\":\"hosted\",\"assetTable\":[" +
        banktest::assetEntry("a", "a.wav", wavBytes) +
        "],\"instruments\":[{\"id\":\"i\",\"document\":\"inst.json\"}]}";
    const std::string inst = "{\"format\":\"halvo-sampler-instrument/v1\",\"zones\":[{\"assetId\":\"a\"}]}";
    return makeZip({folder(top), file(top + "bank.json", manifest), file(top + "inst.json", inst),
                    file(top + "a.wav", wavText), file("__MACOSX/" + top + "._a.wav", "fork")});
}

class HostedBank : public ::testing::Test {
protected:
    void SetUp() override {
        // libcurl reads these variables, and a proxy set on the machine would otherwise receive
        // the requests meant for 127.0.0.1.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        // The value is copied before setenv runs, as the pointer from getenv may not survive the
        // change. The flag keeps an unset variable apart from an empty one, so that TearDown can
        // restore either state.
        const char* old = std::getenv("XDG_DATA_HOME");
        hadDataHome_ = old != nullptr;
        if (hadDataHome_) oldDataHome_ = old;
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        cache_ = data_.path() + "/Halvo/banks";
    }
    void TearDown() override {
        if (hadDataHome_) setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }

    // Both results go to members that start as stale, so the tests can tell that they were
    // written: localPath_ is emptied on failure and error_ on success.
    bool fetch(const std::string& url, const std::string& pin, platform::HttpsDownloader& downloader,
               const platform::UnzipLimits& limits = platform::UnzipLimits()) {
        return fetchHostedBank(url, pin, localPath_, error_, downloader, limits);
    }
    // The cache holds exactly these names (no staging folder left behind).
    std::vector<std::string> cacheEntries() const {
        std::vector<std::string> names;
        // A missing cache folder counts as an empty one, since a fetch refused over its pin never
        // creates it.
        if (!fs::exists(cache_)) return names;
        for (const auto& e : fs::directory_iterator(cache_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    banktest::TempFolder data_;
    std::string cache_;
    std::string localPath_ = "stale";
    std::string error_ = "stale";
    bool hadDataHome_ = false;
    std::string oldDataHome_;
};

TEST_F(HostedBank, CacheRootIsPrivate) {
    // The call creates the folder as well as naming it, so stat can follow at once.
    const std::string root = hostedBankCacheRoot();
    EXPECT_EQ(root, cache_);
    struct stat st {};
    ASSERT_EQ(stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The data home now names a regular file, so no folder can be made beneath it. The pin used
    // below is well formed because a bad one would be refused before the cache is touched.
    setenv("XDG_DATA_HOME", (data_.path() + "/file").c_str(), 1);
    data_.write("file", std::string("x"));
    EXPECT_EQ(hostedBankCacheRoot(), "");
    FakeDownloader fake;
    EXPECT_FALSE(fetch("https://127.0.0.1/x.zip", std::string(64, 'a'), fake));
    EXPECT_EQ(error_, "cannot create the bank cache directory");
}

TEST_F(HostedBank, RefusesBadPinsAndUrlsBeforeFetching) {
    struct Case {
        std::string url;
        std::string pin;
        std::string error;
        // A refused pin leaves nothing on disk, whereas the URL is examined after the cache folder
        // has been made. The rows share one data folder, so those with false must come first: once
        // Halvo exists, it stays.
        bool touchesCache;
    } cases[] = {
        {"https://127.0.0.1/x.zip", std::string(63, 'a'), "a hosted bank must pin a 64-hex sha256", false},
        {"https://127.0.0.1/x.zip", std::string(65, 'a'), "a hosted bank must pin a 64-hex sha256", false},
        {"https://127.0.0.1/x.zip", std::string(63, 'a') + "g", "a hosted bank must pin a 64-hex sha256", false},
        {"https://127.0.0.1/x.zip", "", "a hosted bank must pin a 64-hex sha256", false},
        {"http://127.0.0.1/x.zip", std::string(64, 'a'), "hosted banks must be served over https", true},
        {"ftp://127.0.0.1/x.zip", std::string(64, 'a'), "hosted banks must be served over https", true},
        {"not a url", std::string(64, 'a'), "hosted bank url is not a valid URL", true},
    };
    for (const Case& c : cases) {
        FakeDownloader fake;
        EXPECT_FALSE(fetch(c.url, c.pin, fake)) << c.url << " " << c.pin;
        EXPECT_EQ(error_, c.error) << c.url << " " << c.pin;
        EXPECT_EQ(localPath_, "");
        EXPECT_EQ(fake.calls, 0);
        EXPECT_EQ(fs::exists(data_.path() + "/Halvo"), c.touchesCache) << c.url << " " << c.pin;
        EXPECT_TRUE(cacheEntries().empty());
    }
}

TEST_F(HostedBank, ReusesACachedFolderAsFound) {
    const std::string pin(64, 'A');  // upper case: never matches a download, still names a folder
    fs::create_directories(cache_ + "/" + pin);
    FakeDownloader fake;
    // The cached folder is looked up before the URL is parsed, so even this text succeeds. The
    // folder is empty and still accepted, as its contents are not checked again.
    EXPECT_TRUE(fetch("not a url at all", pin, fake));
    EXPECT_EQ(localPath_, cache_ + "/" + pin);
    EXPECT_EQ(error_, "");
    EXPECT_EQ(fake.calls, 0);
}

TEST_F(HostedBank, ChecksTheDownloadAgainstThePin) {
    const std::vector<unsigned char> zip = bankZip("MyBank/");
    FakeDownloader fake;
    fake.response.ok = true;
    fake.response.body = zip;
    // The right digest in capitals passes the 64-hex check and leads to a download, but the
    // comparison afterwards is case-sensitive.
    std::string upper = pinOf(zip);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(fetch("HTTPS://127.0.0.1/bank.zip", upper, fake));  // the scheme may be in capitals
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(error_, "downloaded bytes hash to " + pinOf(zip).substr(0, 16) +
                          "\xE2\x80\xA6 which does not match the pinned sha256");
    EXPECT_TRUE(cacheEntries().empty());

    // A failure without a description still says something.
    FakeDownloader silent;
    EXPECT_FALSE(fetch("https://127.0.0.1/bank.zip", std::string(64, '0'), silent));
    EXPECT_EQ(error_, "download failed");
}

TEST_F(HostedBank, ChoosesTheBankFolderInsideTheArchive) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        // If bank.json is not at the top and just one folder has a name without a leading dot, the
        // contents of that folder become the bank and the rest, such as readme.txt, is dropped.
        // Otherwise the archive is kept whole, as with A and B. Fetching does not ask whether the
        // result is a loadable bank.
        std::vector<std::string> top;  // what the cached folder holds
    } cases[] = {
        {"one top folder", {folder("MyBank/"), file("MyBank/bank.json", "{}"), file("readme.txt", "r")},
         {"bank.json"}},
        {"bank.json at the top", {file("bank.json", "{}"), folder("MyBank/")}, {"MyBank", "bank.json"}},
        {"two folders", {file("A/x", "1"), file("B/y", "2")}, {"A", "B"}},
        {"dot folders and files", {file(".git/x", "1"), file("notes.txt", "2")}, {".git", "notes.txt"}},
        {"one folder beside a dot folder", {file(".meta/x", "1"), file("Bank/bank.json", "{}")}, {"bank.json"}},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> zip = makeZip(c.entries);
        FakeDownloader fake;
        fake.response.ok = true;
        fake.response.body = zip;
        ASSERT_TRUE(fetch("https://127.0.0.1/bank.zip", pinOf(zip), fake)) << c.name << ": " << error_;
        EXPECT_EQ(localPath_, cache_ + "/" + pinOf(zip)) << c.name;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(localPath_)) names.push_back(e.path().filename().string());
        // Byte order puts capitals first, so MyBank comes before bank.json in the table.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.top) << c.name;
        EXPECT_EQ(cacheEntries(), std::vector<std::string>{pinOf(zip)}) << c.name;
        // Clears the cache for the next row, which expects its own pin as the single entry.
        fs::remove_all(localPath_);
    }
}

// Another instance finishes the same pin while this one downloads: its folder is
// kept and used, and this instance's staging folder goes.
class RacingDownloader final : public platform::HttpsDownloader {
public:
    // Must be set to the cache folder of the pin before the fetch. get creates it after the lookup
    // of a cached copy has found nothing, so the two meet only when the unpacked bank is put in
    // place.
    std::string otherTarget;
    std::vector<unsigned char> body;
    platform::HttpsResponse get(const std::string&) override {
        fs::create_directories(otherTarget);
        std::ofstream(otherTarget + "/bank.json") << "theirs";
        platform::HttpsResponse r;
        r.ok = true;
        r.body = body;
        return r;
    }
};

TEST_F(HostedBank, AnotherInstanceFinishingFirstWins) {
    RacingDownloader racing;
    racing.body = bankZip("MyBank/");
    const std::string pin = pinOf(racing.body);
    racing.otherTarget = cache_ + "/" + pin;
    ASSERT_TRUE(fetch("https://127.0.0.1/bank.zip", pin, racing)) << error_;
    EXPECT_EQ(localPath_, racing.otherTarget);
    // The text shows that the other folder was neither replaced nor written over.
    std::ifstream in(racing.otherTarget + "/bank.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "theirs");
    EXPECT_EQ(cacheEntries(), std::vector<std::string>{pin});
}

// The whole path against a real HTTPS server on 127.0.0.1.
class HostedBankOverHttps : public HostedBank {
protected:
    void SetUp() override {
        // The base goes first, as it removes the proxies and redirects the cache. If the server is
        // not running, the ASSERT fails the setup and googletest skips the test body.
        HostedBank::SetUp();
        ASSERT_TRUE(server_.running()) << server_.failure();
        options_.caFile = server_.caFile();
    }
    bool fetchPath(const std::string& path, const std::string& pin,
                   const platform::UnzipLimits& limits = platform::UnzipLimits()) {
        // Built on each call, so that changes a test has made to options_ take effect.
        platform::CurlHttpsDownloader downloader(options_);
        return fetch(server_.url(path), pin, downloader, limits);
    }
    void serve(const std::string& name, const std::vector<unsigned char>& bytes) {
        server_.writeFile(name, bytes.data(), bytes.size());
    }

    httpstest::HttpsTestServer server_;
    platform::HttpsOptions options_;
};

TEST_F(HostedBankOverHttps, AGoodArchiveLandsInTheCacheAndIsReused) {
    const std::vector<unsigned char> zip = bankZip("MyBank/");
    const std::string pin = pinOf(zip);
    serve("bank.zip", zip);
    ASSERT_TRUE(fetchPath("/files/bank.zip", pin)) << error_;
    EXPECT_EQ(error_, "");
    const std::string target = cache_ + "/" + pin;
    EXPECT_EQ(localPath_, target);
    EXPECT_TRUE(fs::exists(target + "/bank.json"));
    EXPECT_FALSE(fs::exists(target + "/__MACOSX"));
    EXPECT_EQ(cacheEntries(), std::vector<std::string>{pin});

    RuntimeBankLoad load = loadRuntimeBank(localPath_, 0, "");
    EXPECT_EQ(load.outcome, RuntimeBankOutcome::ok) << load.error;
    EXPECT_EQ(load.bank.id, "hosted");

    // The second fetch does not download: the archive is gone from the server.
    fs::remove(server_.filesFolder() + "/bank.zip");
    ASSERT_TRUE(fetchPath("/files/bank.zip", pin)) << error_;
    EXPECT_EQ(localPath_, target);
}

TEST_F(HostedBankOverHttps, RefusesAndLeavesNothingBehind) {
    const std::vector<unsigned char> good = bankZip("MyBank/");
    serve("good.zip", good);
    std::string big(200000, 'x');
    const std::vector<unsigned char> bigBytes(big.begin(), big.end());
    serve("big.zip", bigBytes);
    // The cap lies below the 200000 bytes of big.zip, and the short timeout keeps the stalling
    // case brief.
    options_.maxBodyBytes = 100000;
    options_.stallTimeoutSeconds = 1;
    const std::string plainHttp = "http://127.0.0.1:" + std::to_string(server_.port()) + "/files/good.zip";
    const std::string badZip = "the downloaded archive is not a readable zip";

    struct Case {
        const char* name;
        std::string path;
        std::vector<unsigned char> archive;  // served as the file when not empty
        std::string error;                   // "*": libcurl's own words, not empty
    } cases[] = {
        {"wrong pin", "/files/good.zip", {}, ""},
        {"HTTP error", "/status/404", {}, "HTTP 404"},
        {"redirect to http", "/redirect?to=" + plainHttp, {}, "*"},
        {"stalling server", "/stall", {}, "*"},
        {"oversized body", "/files/big.zip", {}, "Maximum file size exceeded"},
        {"dot-dot entry", "/files/evil.zip", makeZip({file("bank.json", "{}"), file("../evil.txt", "x")}), badZip},
        {"absolute entry", "/files/evil.zip", makeZip({file("/tmp/velmora-evil.txt", "x")}), badZip},
        {"symbolic link", "/files/evil.zip", makeZip({file("bank.json", "{}"), symlinkEntry("a.wav", "/etc/passwd")}),
         badZip},
        {"not a zip", "/files/evil.zip", std::vector<unsigned char>(100, 'z'), badZip},
    };
    for (const Case& c : cases) {
        // A well-formed pin that does not match good.zip; where the download itself fails, it is
        // not compared. Archives built by a row get their true pin, so that unpacking is what
        // refuses them.
        std::string pin = std::string(64, 'f');
        if (!c.archive.empty()) {
            serve("evil.zip", c.archive);
            pin = pinOf(c.archive);
        }
        EXPECT_FALSE(fetchPath(c.path, pin)) << c.name;
        // An empty expected text stands for the digest message, which the last branch builds from
        // good.zip.
        if (c.error == "*") {
            EXPECT_FALSE(error_.empty()) << c.name;
        } else if (!c.error.empty()) {
            EXPECT_EQ(error_, c.error) << c.name;
        } else {
            EXPECT_EQ(error_, "downloaded bytes hash to " + pinOf(good).substr(0, 16) +
                                  "\xE2\x80\xA6 which does not match the pinned sha256")
                << c.name;
        }
        EXPECT_EQ(localPath_, "") << c.name;
        EXPECT_TRUE(cacheEntries().empty()) << c.name;
    }
    // The cache listing would not show a file written above or outside the banks folder, so these
    // two places are looked at directly.
    EXPECT_FALSE(fs::exists(data_.path() + "/Halvo/evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/velmora-evil.txt"));

    // Archives past the unpacking caps are refused the same way.
    platform::UnzipLimits tight;
    // The archive has five entries and comes with its true pin, so the cap of 3 is what refuses
    // it. No row above may cache it, or the lookup would succeed without unpacking.
    tight.maxEntries = 3;
    EXPECT_FALSE(fetchPath("/files/good.zip", pinOf(good), tight));
    EXPECT_EQ(error_, badZip);
    EXPECT_TRUE(cacheEntries().empty());
}

TEST(BankFolderPicker, ThisBuildHasNone) {
    // Starts as stale to show that the refusal clears the path.
    std::string path = "stale", error;
    EXPECT_FALSE(pickBankFolder(path, error));
    EXPECT_EQ(path, "");
    EXPECT_EQ(error, "this build has no folder picker");
}

}  // namespace
}  // namespace halvo
