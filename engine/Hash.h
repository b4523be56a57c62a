// The one hash of the engine: XXH3 from libxxhash, 64 bits where it guards a record against a torn
// write, 128 bits where it stands for a file's bytes.
//
//   const std::uint64_t sum = kavex::Hash64(bytes);
//   kavex::Hash64Stream stream;  stream.Add(header);  stream.Add(body);  stream.Value();
//   const kavex::Hash128 digest = kavex::HashOf128(segment);  // 16 bytes, the canonical order
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct XXH3_state_s;

namespace kavex {

[[nodiscard]] std::uint64_t Hash64(std::string_view bytes);

// Hash64 of everything added, fed piece by piece: bounded memory for input of any size.
class Hash64Stream {
public:
    Hash64Stream();
    ~Hash64Stream();
    Hash64Stream(const Hash64Stream&) = delete;
    Hash64Stream& operator=(const Hash64Stream&) = delete;

    void Add(std::string_view bytes);
    [[nodiscard]] std::uint64_t Value() const;

private:
    XXH3_state_s* m_pState;
};

// A 128-bit hash as its canonical bytes (most significant first), the same on every machine.
using Hash128 = std::array<char, 16>;

[[nodiscard]] Hash128 HashOf128(std::string_view bytes);

}  // namespace kavex
