// Crypto services: digests and HMACs against the published vectors and
// against openssl's command-line tool, the text forms, random values, and
// certificate facts on certificates made with openssl for this run.

#include "runtime/host/tnr_crypto.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/runtime/host/pending_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using htest::Str;
using htest::take_pending;
using htest::take_text;

// Compares digests, HMACs, random values and certificate facts with fixed vectors and with what
// the openssl command prints. The raw helpers turn digest bytes into lowercase hex, so results can
// be compared directly with published values and tool output. Tests that need the tool write their
// input into a TempDir, start openssl through run and parse its standard output, so it has to be
// found on the PATH. Refused calls give null, shown as "<null>", and leave a pending error that
// must be taken before the test ends.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Shared fixture: it starts each test without a pending error and fails a test that leaves one
// behind, so a refusal that a test expects has to be collected with take_pending.
class HostCrypto : public ::testing::Test {
protected:
    void SetUp() override {
        trap.install();
        tnr_exc_clear();
    }
    void TearDown() override { EXPECT_FALSE(tnr_exc_pending()); }
    rtest::TrapCapture trap;
};

std::string hex(const uint8_t *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

const uint8_t *bytes_of(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// Digests data and returns the hex. The buffer is eight bytes longer than the largest digest and
// filled with 0xEE, so a write past the reported length shows up. For an unknown algorithm the
// length is 0, which means that the whole buffer must be untouched and the result is "".
std::string raw_digest(const char *algorithm, const std::string &data) {
    uint8_t out[tnr_digest_max + 8];
    std::memset(out, 0xEE, sizeof out);
    const uint64_t n = tnr_crypto_digest_raw(algorithm, bytes_of(data), data.size(), out);
    for (size_t i = n; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the digest";
    return hex(out, n);
}

// Returns the HMAC as hex, sized by the returned length. Key and message are passed with their
// lengths, so both may hold NUL bytes.
std::string raw_hmac(const char *algorithm, const std::string &key, const std::string &message) {
    uint8_t out[tnr_digest_max];
    const uint64_t n = tnr_crypto_hmac_raw(algorithm, bytes_of(key), key.size(), bytes_of(message), message.size(), out);
    return hex(out, n);
}

// A scratch folder for the files handed to openssl.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal. If it fails, path stays empty, and tests check for that
        // before using the folder.
        char t[] = "/tmp/velmora-crypto-XXXXXX";
        if (mkdtemp(t) != nullptr) path = t;
    }
    // Removes the folder and everything in it. Pass a TempDir by reference: a copy would delete
    // the folder when it goes out of scope, while the original is still in use.
    ~TempDir() {
        if (!path.empty()) (void)!std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::string &data) {
    // Binary mode keeps the random bytes as they are. The stream closes when the function returns,
    // so openssl sees the complete file.
    std::ofstream f(path, std::ios::binary);
    f << data;
}

std::string read_file(const std::string &path) {
    // A file that can't be opened gives an empty string, so a failed openssl step shows up later
    // as a mismatch.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs a command of this test's own making; its standard output.
std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    // Failure to start gives the same empty output as a command that prints nothing, and the exit
    // status is not looked at. Callers notice a failed command by comparing or checking its
    // output.
    if (p == nullptr) return out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Waits for the command to finish, so files it was asked to write are complete before they are
    // read.
    pclose(p);
    return out;
}

// openssl dgst -r prints "<hex> *<file>".
std::string first_word(const std::string &s) { return s.substr(0, s.find(' ')); }

TEST_F(HostCrypto, PublishedDigestAndHmacVectors) {
    // The 56-byte message is the shortest whose padding needs a second block: 56 bytes, the 0x80
    // byte and the 8-byte length come to 65, one more than the block of 64. The 80-digit message
    // already fills more than one block by itself.
    struct Case {
        const char *algorithm;
        std::string data;
        const char *digest;
    } digests[] = {
        {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"md5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : digests) EXPECT_EQ(raw_digest(c.algorithm, c.data), c.digest) << c.algorithm << " " << c.data;

    // Unknown names write nothing and say 0: never a digest of another
    // algorithm under the name asked for.
    for (const char *name : {"sha512", "SHA256", "", "sha-256"}) {
        EXPECT_EQ(raw_digest(name, "abc"), "") << name;
        uint8_t out[32];
        EXPECT_EQ(tnr_crypto_hmac_raw(name, bytes_of("k"), 1, bytes_of("m"), 1, out), 0u) << name;
    }

    struct Mac {
        const char *algorithm;
        std::string key, message;
        const char *mac;
    } macs[] = {
        // RFC 4231 case 1 and 2, RFC 2202 case 2 for SHA-1 and MD5.
        {"sha256", std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256", "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha1", "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"md5", "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        // RFC 4231 case 6: a key longer than the block is digested first.
        {"sha256", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Mac &m : macs) EXPECT_EQ(raw_hmac(m.algorithm, m.key, m.message), m.mac) << m.algorithm << " " << m.key;
}

TEST_F(HostCrypto, DigestsAndHmacsMatchTheOpensslTool) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // The fixed seed gives the same data and keys on each run, so a failing length can be
    // reproduced.
    std::mt19937 rng(20261218);
    // Around the one-block and two-block final padding (55/56 bytes) and the
    // block size itself.
    for (size_t len : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        // With 55 bytes the padding fits exactly (55 + 1 + 8 = 64); 56 needs another block. The
        // same step comes again at 119 and 120, against 128.
        std::string data(len, '\0');
        for (char &ch : data) ch = static_cast<char>(rng());
        // Lengths 0, 57, 63 and 120 get the 80-byte key, which HMAC must digest before use; the
        // others get 16 bytes, which are padded with zeros to the block.
        std::string key(len % 3 == 0 ? 80 : 16, '\0');  // some keys longer than a block
        for (char &ch : key) ch = static_cast<char>(rng());
        const std::string path = dir.file("data.bin");
        write_file(path, data);
        for (const char *alg : {"sha256", "sha1", "md5"}) {
            SCOPED_TRACE(std::string(alg) + " length " + std::to_string(len));
            const std::string tool = first_word(run(std::string("openssl dgst -") + alg + " -r '" + path + "'"));
            EXPECT_EQ(raw_digest(alg, data), tool);
            // The key travels as hex, since random bytes could not be passed through a shell
            // command line. Should openssl fail, the first word is empty and the comparison fails
            // too.
            const std::string mac_tool = first_word(run(std::string("openssl dgst -") + alg +
                                                        " -mac HMAC -macopt hexkey:" + hex(bytes_of(key), key.size()) +
                                                        " -r '" + path + "'"));
            EXPECT_EQ(raw_hmac(alg, key, data), mac_tool);
        }
    }
}

TEST_F(HostCrypto, HashDigestTextForms) {
    Str abc("abc");
    Str hexenc("hex"), b64("base64"), latin1("latin1"), HEX("HEX");
    Str sha256("sha256"), sha1("sha1"), md5("md5");
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(sha256, abc, hexenc)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(sha256, abc, b64)), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // Only the exact name "hex" selects hex; other names, even "HEX", fall back to base64. The
    // output here is therefore the base64 text of the line above and not raw latin1.
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(sha256, abc, latin1)), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(sha256, abc, HEX)), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(sha1, abc, hexenc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(md5, abc, hexenc)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(md5, abc, b64)), "kAFQmDzST7DWlj99KOF/cg==");

    // An unsupported algorithm gives null and a pending error. It is taken inside the loop so that
    // each name is judged on its own error.
    for (const char *name : {"sha512", "SHA256", "", "md4"}) {
        Str n(name);
        EXPECT_EQ(take_text(tnr_crypto_hash_digest_str(n, abc, hexenc)), "<null>") << name;
        const htest::Pending p = take_pending();
        EXPECT_EQ(p.name, "Error");
        EXPECT_EQ(p.message, "Digest method not supported");
    }

    // Typed arrays hash their raw bytes: element count times element size.
    tnr_bytes *f64 = tnr_bytes_new(tnr_bytes_f64, 2);
    static_cast<double *>(f64->data)[0] = 1.0;
    static_cast<double *>(f64->data)[1] = -2.5;
    std::string raw(16, '\0');
    // The expected digest is made from the array's own memory, so the test holds for either byte
    // order. Two doubles give 16 bytes; hashing 2 bytes, the element count, would fail here.
    std::memcpy(raw.data(), f64->data, 16);
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_bytes(sha256, f64, hexenc)), raw_digest("sha256", raw));
    tnr_bytes *empty = tnr_bytes_new(tnr_bytes_u8, 0);
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_bytes(sha1, empty, hexenc)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    Str bad("whirlpool");
    // The algorithm name is checked even when there is nothing to hash.
    EXPECT_EQ(take_text(tnr_crypto_hash_digest_bytes(bad, empty, hexenc)), "<null>");
    EXPECT_EQ(take_pending().message, "Digest method not supported");
    tnr_bytes_release(f64);
    tnr_bytes_release(empty);
}

TEST_F(HostCrypto, RandomUuidsAndStrings) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string u = take_text(tnr_crypto_random_uuid());
        // Must stop on a wrong length, since the checks below index up to position 23.
        ASSERT_EQ(u.size(), 36u);
        for (size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[k], '-');
        // Position 14 holds the version digit, 4 for random UUIDs. Position 19 holds the variant,
        // whose top two bits are 10, which leaves the digits 8, 9, a and b.
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        EXPECT_EQ(u.find_first_not_of("0123456789abcdef-"), std::string::npos) << u;
        seen.insert(u);
    }
    // Repeats would shrink the set. With 122 random bits in each value, a chance collision among
    // 200 is out of the question in practice.
    EXPECT_EQ(seen.size(), 200u);

    Str hexenc("hex"), b64("base64"), other("utf8");
    EXPECT_EQ(take_text(tnr_crypto_random_string(hexenc, 0)), "");
    EXPECT_EQ(take_text(tnr_crypto_random_string(b64, 0)), "");
    // The size counts random bytes, not characters: 3 bytes make 6 hex digits.
    const std::string h = take_text(tnr_crypto_random_string(hexenc, 3));
    EXPECT_EQ(h.size(), 6u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(take_text(tnr_crypto_random_string(hexenc, 2.9)).size(), 4u);  // truncated to 2
    // A name other than hex gives base64: 3 bytes make 4 characters, where hex would make 6.
    EXPECT_EQ(take_text(tnr_crypto_random_string(other, 3)).size(), 4u);
    const std::string two = take_text(tnr_crypto_random_string(b64, 2));
    ASSERT_EQ(two.size(), 4u);
    // Two bytes are 16 bits, which take three base64 characters and one padding sign.
    EXPECT_EQ(two[3], '=');
    EXPECT_NE(take_text(tnr_crypto_random_string(hexenc, 16)), take_text(tnr_crypto_random_string(hexenc, 16)));

    // The range is checked before the fraction is cut off: -0.5 is refused although it would
    // truncate to 0, while 2.9 above is accepted. 2147483648 is the first whole number over the
    // limit. The text column is the number as JavaScript prints it.
    struct Bad {
        double size;
        const char *text;
    } bad[] = {{-1, "-1"}, {kNaN, "NaN"}, {2147483648.0, "2147483648"}, {-0.5, "-0.5"},
               {std::numeric_limits<double>::infinity(), "Infinity"}, {1e21, "1e+21"}};
    for (const Bad &b : bad) {
        EXPECT_EQ(take_text(tnr_crypto_random_string(hexenc, b.size)), "<null>");
        const htest::Pending p = take_pending();
        EXPECT_EQ(p.name, "RangeError");
        EXPECT_EQ(p.code, "ERR_OUT_OF_RANGE");
        EXPECT_EQ(p.message,
                  std::string("The value of \"size\" is out of range. It must be >= 0 && <= 2147483647. Received ") + b.text);
    }
}

TEST_F(HostCrypto, TimePrintingAndElementReading) {
    // Tag 23 is UTCTime with a two-digit year and 13 characters; tag 24 is GeneralizedTime with
    // four digits and 15. Two-digit years from 50 up belong to the 1900s and lower ones to the
    // 2000s, so 49 prints as 2049 and 50 as 1950. A length that doesn't fit the tag, a missing Z,
    // a non-digit or another tag is refused.
    struct Case {
        uint8_t tag;
        const char *text;
        const char *printed;  // "" when refused
    } cases[] = {
        {23, "491231235959Z", "Dec 31 23:59:59 2049 GMT"},
        {23, "500101000000Z", "Jan  1 00:00:00 1950 GMT"},
        {24, "20500101000000Z", "Jan  1 00:00:00 2050 GMT"},
        {24, "99991231235959Z", "Dec 31 23:59:59 9999 GMT"},
        {23, "240299999999Z", "Feb 99 99:99:99 2024 GMT"},  // only the month is range-checked
        {23, "241301000000Z", ""},
        {23, "240001000000Z", ""},
        {23, "24010100000Z", ""},
        {23, "2401010000000", ""},
        {23, "24010100000aZ", ""},
        {24, "491231235959Z", ""},
        {5, "491231235959Z", ""},
    };
    for (const Case &c : cases) {
        char out[tnr_x509_time_max];
        const size_t n = tnr_x509_time_print(c.tag, bytes_of(c.text), std::strlen(c.text), out);
        // The text is built from the returned length, so nothing here relies on a terminating NUL,
        // and a length of 0 compares as the refusal "".
        EXPECT_EQ(std::string(out, n), c.printed) << c.text;
    }

    // A length byte below 0x80 is the length itself. From 0x81 up, its low bits say how many
    // length bytes follow: 30 81 02 has a header of 3 and a length of 2. The 0x89 row has more
    // length bytes than 64 bits can hold, and the row with eight FF bytes gives a length to which
    // a header can't be added without wrapping.
    struct Tl {
        std::vector<uint8_t> bytes;
        bool ok;
        size_t header, length;
    } tls[] = {
        {{0x30, 0x03, 1, 2, 3}, true, 2, 3},
        {{0x30, 0x04, 1, 2, 3}, false, 0, 0},           // contents run past the data
        {{0x30, 0x81, 0x02, 9, 9}, true, 3, 2},
        {{0x30, 0x82, 0x00}, false, 0, 0},              // length bytes run past the data
        {{0x30, 0x80, 0, 0}, false, 0, 0},              // no indefinite lengths
        {{0x30, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
        {{0x30, 0x88, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, false, 0, 0},
        {{0x30}, false, 0, 0},
    };
    for (const Tl &t : tls) {
        uint8_t tag = 0;
        size_t header = 0, length = 0;
        EXPECT_EQ(tnr_der_tl(t.bytes.data(), t.bytes.size(), &tag, &header, &length), t.ok);
        // A refusal is judged by the return value alone; the zeros in those rows are fillers.
        if (t.ok) {
            EXPECT_EQ(header, t.header);
            EXPECT_EQ(length, t.length);
        }
    }
}

// One certificate in both encodings, with the fingerprint and dates as openssl prints them. Fields
// stay empty when the tool gave nothing for them.
struct Cert {
    std::string pem, der, fingerprint, not_before, not_after;
};

// A certificate made by openssl for this run, with what openssl says of it.
Cert make_cert(const TempDir &dir, const std::string &name, int days) {
    Cert c;
    const std::string key = dir.file(name + ".key"), pem = dir.file(name + ".pem"), der = dir.file(name + ".der");
    // -nodes leaves the key unencrypted, so openssl never stops to ask for a passphrase.
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + key + "' -out '" + pem +
        "' -days " + std::to_string(days) + " -subj /CN=velmora-" + name + " 2>/dev/null");
    // The DER file is converted from the PEM file, not made anew, so both hold the same
    // certificate and must give the same facts.
    run("openssl x509 -in '" + pem + "' -outform DER -out '" + der + "'");
    c.pem = read_file(pem);
    c.der = read_file(der);
    std::istringstream facts(run("openssl x509 -in '" + pem + "' -noout -fingerprint -sha1 -startdate -enddate"));
    std::string line;
    while (std::getline(facts, line)) {
        // Cuts at the first equals sign, so the value may contain more of them; lines without one
        // are passed over.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        // The label also names the digest, so it is matched by the word it contains. The two date
        // labels are compared whole.
        if (k.find("Fingerprint") != std::string::npos) c.fingerprint = v;
        if (k == "notBefore") c.not_before = v;
        if (k == "notAfter") c.not_after = v;
    }
    return c;
}

// Asks for the fingerprint, the start and the end of validity in three separate calls and joins
// them with bars, so that one comparison covers all of them. A refused call shows as "<null>" in
// its place.
std::string facts_of_str(const std::string &input) {
    Str s(input);
    std::string out = take_text(tnr_crypto_x509_fingerprint_str(s));
    out += "|" + take_text(tnr_crypto_x509_valid_from_str(s));
    out += "|" + take_text(tnr_crypto_x509_valid_to_str(s));
    return out;
}

// The same three facts through the byte-array functions, which the tests feed both PEM and DER.
std::string facts_of_bytes(const std::string &input) {
    tnr_bytes *b = tnr_bytes_from_data(input.data(), input.size());
    std::string out = take_text(tnr_crypto_x509_fingerprint(b));
    out += "|" + take_text(tnr_crypto_x509_valid_from(b));
    out += "|" + take_text(tnr_crypto_x509_valid_to(b));
    tnr_bytes_release(b);
    return out;
}

TEST_F(HostCrypto, CertificateFactsAgreeWithOpenssl) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // 30 days: both times UTCTime; 40000 days: notAfter past 2049, so a
    // GeneralizedTime.
    for (int days : {30, 40000}) {
        SCOPED_TRACE(days);
        const Cert c = make_cert(dir, "c" + std::to_string(days), days);
        // An empty fingerprint means openssl made no certificate; going on would compare against
        // nothing.
        ASSERT_FALSE(c.fingerprint.empty());
        // The 20 bytes of a SHA-1 digest as hex pairs with 19 colons between them make 59
        // characters.
        ASSERT_EQ(c.fingerprint.size(), tnr_fingerprint_len);
        const std::string expected = c.fingerprint + "|" + c.not_before + "|" + c.not_after;
        EXPECT_EQ(facts_of_str(c.pem), expected);
        EXPECT_EQ(facts_of_bytes(c.pem), expected);
        EXPECT_EQ(facts_of_bytes(c.der), expected);

        // The body unbroken, text around it, and no end marker.
        const size_t b = c.pem.find('\n') + 1, e = c.pem.find("-----END");
        std::string body = c.pem.substr(b, e - b);
        std::string flat;
        for (char ch : body) {
            if (ch != '\n') flat += ch;
        }
        EXPECT_EQ(facts_of_str("-----BEGIN CERTIFICATE-----" + flat + "-----END CERTIFICATE-----"), expected);
        // Text before the start marker, with its own line ending, and text after the end marker
        // must not affect the result.
        EXPECT_EQ(facts_of_str("subject=velmora\r\n" + c.pem + "trailing"), expected);
        EXPECT_EQ(facts_of_str("-----BEGIN CERTIFICATE-----\n" + body), expected);
    }
}

TEST_F(HostCrypto, CertificateInputsThatAreNotCertificates) {
    // The bytes 31 00 form a complete DER element, but a certificate starts with 30, a SEQUENCE.
    // They are refused with the same PEM error as plain text.
    for (const std::string &input : {std::string("hello"), std::string(""), std::string("\x31\x00", 2)}) {
        EXPECT_EQ(facts_of_str(input), "<null>|<null>|<null>");
        // Each of the three calls raised and the next one replaced it.
        const htest::Pending p = take_pending();
        EXPECT_EQ(p.name, "Error");
        EXPECT_EQ(p.message, "error:0480006C:PEM routines::no start line");
        EXPECT_EQ(p.code, "ERR_OSSL_PEM_NO_START_LINE");
    }
    // DER that is present but malformed: a fingerprint, and no times.
    const std::string junk("\x30\x03\x02\x01\x05", 5);
    const std::string sha1 = raw_digest("sha1", junk);
    std::string upper;
    // Builds the expected fingerprint from the lowercase hex: "da39" becomes "DA:39". The digest
    // has 40 digits, so i + 1 stays in range.
    for (size_t i = 0; i < sha1.size(); i += 2) {
        if (i != 0) upper += ':';
        upper += static_cast<char>(std::toupper(sha1[i]));
        upper += static_cast<char>(std::toupper(sha1[i + 1]));
    }
    EXPECT_EQ(facts_of_bytes(junk), upper + "|Bad time value|Bad time value");
    // A truncated certificate: every prefix of a real one is refused safely.
    TempDir dir;
    const Cert c = make_cert(dir, "cut", 30);
    // Steps of 7 sample the cut points, starting with a single byte. The full length is left out
    // because there the dates would be readable.
    for (size_t n = 1; n < c.der.size(); n += 7) {
        const std::string cut = c.der.substr(0, n);
        const std::string facts = facts_of_bytes(cut);
        // The fingerprint covers the cut bytes and changes with each n, so only the two times are
        // compared.
        EXPECT_NE(facts.find("|Bad time value|Bad time value"), std::string::npos) << n;
    }
    // An empty PEM body is an empty DER: the fingerprint of nothing.
    EXPECT_EQ(facts_of_str("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"),
              "DA:39:A3:EE:5E:6B:4B:0D:32:55:BF:EF:95:60:18:90:AF:D8:07:09|Bad time value|Bad time value");
}

}  // namespace
