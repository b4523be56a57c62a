#include "engine/BufferPool.h"

#include <algorithm>
#include <utility>

namespace kavex {
namespace {

// A buffer fits a request when it is at most twice as big, or a piece bigger.
constexpr std::size_t kSlack = std::size_t{64} << 10;

bool Fits(std::size_t capacity, std::size_t size) {
    return capacity >= size && capacity - size <= std::max(size, kSlack);
}

}  // namespace

std::string BufferPool::Take(std::size_t size) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The smallest that fits.
    auto best = m_buffers.end();
    for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
        if (Fits(it->capacity(), size) &&
            (best == m_buffers.end() || it->capacity() < best->capacity())) {
            best = it;
        }
    }
    if (best == m_buffers.end()) return {};
    std::string buffer = std::move(*best);
    *best = std::move(m_buffers.back());
    m_buffers.pop_back();
    m_nBytes -= buffer.capacity();
    return buffer;
}

void BufferPool::Give(std::string buffer) {
    const std::size_t capacity = buffer.capacity();
    // A string's own small room is no allocation to keep.
    if (capacity <= std::string().capacity()) return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_buffers.size() >= m_nMaxBuffers || m_nBytes + capacity > m_nMaxBytes) return;
    m_nBytes += capacity;
    m_buffers.push_back(std::move(buffer));
}

}  // namespace kavex
