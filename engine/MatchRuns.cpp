/*
 * A sequence of match runs, each a definition and a count, is kept compactly: MatchRuns merges
 * neighbouring runs of one definition, holds the latest run open in m_last, and appends each
 * closed run to SpillBytes as two variable-length numbers. SpillBytes buffers bytes in memory and,
 * whenever the buffer reaches its budget, writes it behind what an unnamed temporary file already
 * holds, so its content is the file bytes followed by the memory bytes. ForEachChunk reads them
 * back in pieces through MatchRunDecoder, which carries a run cut between pieces, and hands runs
 * on in chunks with the open run last.
 */
#include "engine/MatchRuns.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

// Bytes read back from the file at a time.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;
// Runs handed on at a time.
constexpr std::size_t kChunkRuns = 4096;

// Seven bits a byte, the lowest first; the high bit says that more follow. Returns the bytes used.
std::size_t EncodeNumber(std::uint64_t value, char* out) {
    std::size_t used = 0;
    // For 300 the first byte is 0x2C with the high bit, 0xAC, and the second is 300 >> 7 = 2: two
    // bytes in all.
    while (value >= 0x80) {
        out[used++] = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out[used++] = static_cast<char>(value);
    return used;
}

// The longest encoding of one run: two numbers of up to ten bytes.
constexpr std::size_t kLongestRun = 20;

std::size_t EncodeRun(const MatchRun& run, char* out) {
    // The two numbers follow each other with no separator: a byte below 0x80 alone marks where
    // each ends.
    const std::size_t used = EncodeNumber(run.definition, out);
    return used + EncodeNumber(run.count, out + used);
}

// The number at `at`, moving `at` behind it; false when the bytes end inside it.
bool DecodeNumber(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
    value = 0;
    // Shifts run from 0 to 63, so at most ten bytes are read; ten bytes that all have the high bit
    // set return false, as when the bytes run out.
    for (unsigned shift = 0; at < bytes.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return true;
    }
    return false;
}

// An unnamed file in the temporary folder ($TMPDIR, else the system's), readable by the user alone;
// where the file system makes no unnamed files, a named one removed at once.
platform::Result<platform::File> MakeSpillFile() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // A code of zero is replaced by ENOENT so the failure always carries a non-zero code.
    if (error) return platform::Error{error.value() != 0 ? error.value() : ENOENT, "temp folder"};
    platform::Result<platform::File> file = platform::File::CreateUnnamed(folder.string());
    if (file) return file;
    const int code = file.Code();
    // Only the errors of file systems that cannot make unnamed files lead to the named file; any
    // other failure is returned as it is.
    if (code != EOPNOTSUPP && code != EISDIR && code != EINVAL) return file;
    std::string path = (folder / "kavex-runs-XXXXXX").string();
    file = platform::File::CreateUnique(path);
    // With its name removed, the file stays open for writing and reading but no path leads to it;
    // a failed removal is ignored.
    if (file) (void)platform::RemoveFile(path);
    return file;
}

}  // namespace

void EncodeMatchRun(const MatchRun& run, std::string& out) {
    char encoded[kLongestRun];
    out.append(encoded, EncodeRun(run, encoded));
}

void MatchRunDecoder::Feed(std::string_view bytes, std::vector<MatchRun>& out) {
    std::string_view input = bytes;
    // When an earlier Feed left an unfinished run, the new bytes are joined behind it and decoding
    // starts from the joined text.
    if (!m_partial.empty()) {
        m_partial.append(bytes);
        input = m_partial;
    }
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = at;
        std::uint64_t definition = 0;
        std::uint64_t count = 0;
        if (!DecodeNumber(input, at, definition) || !DecodeNumber(input, at, count)) {
            // An incomplete run goes back to its start so that both of its numbers are decoded
            // again once more bytes have come.
            at = start;
            break;
        }
        out.push_back({static_cast<std::uint32_t>(definition), count});
    }
    // The rest is copied out first because input may view m_partial itself.
    std::string rest(input.substr(at));
    m_partial = std::move(rest);
}

struct SpillBytes::SpillFile {
    platform::File file;
};

SpillBytes::SpillBytes(std::size_t budget) : m_nBudget(budget) {}
SpillBytes::~SpillBytes() = default;
SpillBytes::SpillBytes(SpillBytes&&) noexcept = default;
SpillBytes& SpillBytes::operator=(SpillBytes&&) noexcept = default;

void SpillBytes::Append(std::string_view bytes) {
    if (m_nError != 0) return;
    m_memory.append(bytes);
    // Memory grows to at least the budget before each spill; a budget of zero sends every append
    // to the file.
    if (m_memory.size() >= m_nBudget) Spill();
}

void SpillBytes::Spill() {
    if (!m_pFile) {
        platform::Result<platform::File> made = MakeSpillFile();
        if (!made) {
            // EIO replaces a zero code, so m_nError != 0 always means a failure.
            m_nError = made.Code() != 0 ? made.Code() : EIO;
        } else {
            m_pFile = std::make_unique<SpillFile>(SpillFile{std::move(*made)});
        }
    }
    if (m_nError == 0) {
        const platform::Result<void> written =
            m_pFile->file.WriteAt(static_cast<std::int64_t>(m_nSpilled), m_memory);
        if (written) {
            m_nSpilled += m_memory.size();
        } else {
            m_nError = written.Code() != 0 ? written.Code() : EIO;
        }
    }
    m_memory.clear();
    // What failed is lost: nothing more is kept, and the memory goes.
    if (m_nError != 0) {
        m_memory.shrink_to_fit();
        m_pFile.reset();
    }
}

int SpillBytes::Read(std::uint64_t begin, std::uint64_t end,
                     const std::function<bool(std::string_view)>& visit) const {
    if (m_nError != 0) return m_nError;
    std::string piece;
    // With 100 bytes spilled and 30 in memory, Read(90, 120) gives file bytes 90 to 100 in one
    // piece, then memory bytes 0 to 20.
    while (begin < end && begin < m_nSpilled) {
        const std::uint64_t stop = std::min(end, m_nSpilled);
        piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, stop - begin)));
        const platform::Result<void> got =
            m_pFile->file.ReadExactlyAt(begin, piece.size(), piece.data());
        if (!got) return got.Code() != 0 ? got.Code() : EIO;
        // A visitor returning false ends the read with 0, not with an error.
        if (!visit(piece)) return 0;
        begin += piece.size();
    }
    if (begin >= end) return 0;
    const std::string_view memory(m_memory);
    const auto from = static_cast<std::size_t>(begin - m_nSpilled);
    const auto to =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - m_nSpilled, memory.size()));
    if (from < to) (void)visit(memory.substr(from, to - from));
    return 0;
}

void MatchRuns::Add(const MatchRun& run) {
    if (run.count == 0) return;
    // Adding (5, 2) then (5, 3) leaves m_last as (5, 5); a later (7, 1) encodes (5, 5) and opens
    // (7, 1). A count of zero means no run is open.
    if (m_last.count > 0 && m_last.definition == run.definition) {
        m_last.count += run.count;
        return;
    }
    Close();
    m_last = run;
}

void MatchRuns::Close() {
    if (m_last.count == 0) return;
    char encoded[kLongestRun];
    m_bytes.Append(std::string_view(encoded, EncodeRun(m_last, encoded)));
}

int MatchRuns::ForEachChunk(const ChunkVisitor& visit) const {
    // No open run means nothing was ever added, since Add closes a run only when it opens the next
    // one.
    if (m_last.count == 0) return 0;
    MatchRunDecoder decoder;
    std::vector<MatchRun> chunk;
    chunk.reserve(kChunkRuns);
    bool goOn = true;
    const int error = m_bytes.Read(0, m_bytes.Size(), [&](std::string_view bytes) {
        // Pieces of the encoding decode to at most one run per two bytes.
        while (!bytes.empty() && goOn) {
            // Feeding at most 8192 bytes at a time keeps each chunk close to the kChunkRuns runs
            // reserved for it.
            const std::string_view part = bytes.substr(0, 2 * kChunkRuns);
            bytes.remove_prefix(part.size());
            decoder.Feed(part, chunk);
            if (!chunk.empty()) goOn = visit(chunk);
            chunk.clear();
        }
        return goOn;
    });
    // On a read error the open run is not handed on, and the visitor may already have seen some of
    // the encoded runs.
    if (error != 0) return error;
    if (goOn) {
        // The open run was never encoded, so it comes from m_last, last and in a chunk of its own.
        chunk.push_back(m_last);
        (void)visit(chunk);
    }
    return 0;
}

std::vector<MatchRun> MatchRuns::ToVector() const {
    std::vector<MatchRun> runs;
    (void)ForEachChunk([&](std::span<const MatchRun> chunk) {
        runs.insert(runs.end(), chunk.begin(), chunk.end());
        return true;
    });
    return runs;
}

}  // namespace kavex
