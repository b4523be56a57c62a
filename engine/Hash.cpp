/*
 * Computes the engine's XXH3 hashes: a one-shot 64-bit hash, a streaming 64-bit hash whose XXH3
 * state lives from construction to destruction, and a 128-bit hash copied out in canonical byte
 * order.
 */
#include "engine/Hash.h"

#include <xxhash.h>

#include <cstring>
#include <new>

namespace kavex {

std::uint64_t Hash64(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

Hash64Stream::Hash64Stream() : m_pState(XXH3_createState()) {
    // An allocation failure throws, so Add and Value never see a null state.
    if (m_pState == nullptr) throw std::bad_alloc();
    XXH3_64bits_reset(m_pState);
}

Hash64Stream::~Hash64Stream() { XXH3_freeState(m_pState); }

void Hash64Stream::Add(std::string_view bytes) {
    XXH3_64bits_update(m_pState, bytes.data(), bytes.size());
}

std::uint64_t Hash64Stream::Value() const { return XXH3_64bits_digest(m_pState); }

Hash128 HashOf128(std::string_view bytes) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
    Hash128 digest;
    // Both are 16 bytes, so the memcpy fills the array exactly.
    static_assert(sizeof canonical.digest == sizeof digest);
    std::memcpy(digest.data(), canonical.digest, digest.size());
    return digest;
}

}  // namespace kavex
