/*
 * Checks SHA-256 against known digests, once through the single call and again through a stream
 * fed in pieces. Both must give the same lower-case hex. A null pointer is accepted with length 0;
 * with any other length the result is an empty string.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace halvo::platform {
namespace {

TEST(Sha256, KnownDigests) {
    // The string carries its length, so the last input is hashed as two bytes despite its leading
    // zero.
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size();
        // The same digest over the bytes in pieces, empty ones among them.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4096}}) {
            Sha256Stream stream;
            stream.update(nullptr, 0);
            for (std::size_t at = 0; at < c.input.size(); at += piece) {
                // The last piece is cut to what remains: 1000000 bytes in pieces of 4096 end with
                // 576.
                stream.update(c.input.data() + at, std::min(piece, c.input.size() - at));
            }
            EXPECT_EQ(stream.finishHex(), c.digest) << c.input.size() << "/" << piece;
        }
    }
    Sha256Stream refused;
    refused.update(nullptr, 5);  // bytes that are not there spoil the stream
    EXPECT_EQ(refused.finishHex(), "");
    EXPECT_EQ(sha256Hex(nullptr, 0), cases[0].digest);
    EXPECT_EQ(sha256Hex(nullptr, 5), "");
}

}  // namespace
}  // namespace halvo::platform
