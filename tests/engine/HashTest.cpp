// The engine's hash: XXH3 as published, the same fed whole or in pieces, 128 bits in the canonical
// byte order (entries written on one machine are read on another).
#include <gtest/gtest.h>

#include <string>

#include "engine/Hash.h"

namespace kavex {
namespace {

TEST(HashTest, EmptyInputGivesThePublishedValues) {
    EXPECT_EQ(Hash64(""), 0x2D06800538D394C2u);
    const Hash128 digest = HashOf128("");
    const unsigned char expected[16] = {0x99, 0xAA, 0x06, 0xD3, 0x01, 0x47, 0x98, 0xD8,
                                        0x60, 0x01, 0xC3, 0x24, 0x46, 0x8D, 0x49, 0x7F};
    EXPECT_EQ(std::string(digest.begin(), digest.end()),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(HashTest, StreamEqualsTheWholeHashWhereverTheInputIsCut) {
    // Long enough to cross the stream's internal block of 1024 bytes and its buffer of 256.
    std::string input;
    for (int i = 0; i < 3000; ++i) input.push_back(static_cast<char>(i * 7 + i / 13));
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{240},
                                  std::size_t{256}, std::size_t{1024}, std::size_t{2999},
                                  input.size()}) {
        Hash64Stream stream;
        stream.Add(std::string_view(input).substr(0, cut));
        stream.Add(std::string_view(input).substr(cut));
        EXPECT_EQ(stream.Value(), Hash64(input)) << "cut at " << cut;
    }
    EXPECT_NE(Hash64(input), Hash64(input.substr(1)));
    EXPECT_NE(HashOf128(input), HashOf128(input.substr(1)));
}

}  // namespace
}  // namespace kavex
