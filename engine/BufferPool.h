// Byte buffers given back once a file is done and taken again for the next file's bytes: their
// memory stays in use, so a file read or made anew pays for no fresh pages (a fault and a zeroing
// per page) and no growth of the heap. Thread-safe. Internal to the engine.
//
//   std::string bytes = pool.Take(size);  // capacity for `size` bytes, contents stale
//   ...
//   pool.Give(std::move(bytes));
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace kavex {

class BufferPool {
public:
    // Keeps at most `maxBuffers` buffers of at most `maxBytes` capacity in all.
    BufferPool(std::size_t maxBuffers, std::size_t maxBytes)
        : m_nMaxBuffers(maxBuffers), m_nMaxBytes(maxBytes) {}
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A buffer with room for `size` bytes and not much more (a small file never holds a big
    // buffer, whose capacity the pass's bounds would not count), else an empty one. Its size and
    // bytes are what they were: the caller sizes it.
    [[nodiscard]] std::string Take(std::size_t size);
    // Keeps the buffer when there is room for it.
    void Give(std::string buffer);

private:
    const std::size_t m_nMaxBuffers;
    const std::size_t m_nMaxBytes;
    std::mutex m_mutex;
    std::vector<std::string> m_buffers;
    std::size_t m_nBytes = 0;  // the capacity of the buffers kept
};

}  // namespace kavex
