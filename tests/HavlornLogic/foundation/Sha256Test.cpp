#include "HavlornLogic/foundation/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace havlorn::sha256 {
namespace {

TEST(Sha256Test, KnownVectors) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Bytes, not text: a NUL and invalid UTF-8 are hashed as they are.
        {std::string("\0\xFF", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.input), c.hex) << c.input.substr(0, 20);
}

TEST(Sha256Test, DigestIsTheRawBytesOfHex) {
    const auto d = digest("abc");
    EXPECT_EQ(d[0], 0xba);
    EXPECT_EQ(d[31], 0xad);
}

} // namespace
} // namespace havlorn::sha256
