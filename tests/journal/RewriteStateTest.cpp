// Every state a rewrite (new bytes from the start, then the cut) or a recovery (old bytes from the
// start, then the cut) leaves when killed at any page is recognised, and nothing else is: a
// change anywhere, or a length no kill leaves, is someone's later work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/RewriteState.h"

namespace kavex {
namespace {

constexpr std::size_t kPage = 4096;

ReadAt From(const std::string& bytes) {
    return [&bytes](std::uint64_t offset, std::size_t size, char* buffer) {
        if (offset + size > bytes.size()) return false;
        std::memcpy(buffer, bytes.data() + offset, size);
        return true;
    };
}

RewriteState Classify(const std::string& current, const std::string& oldBytes,
                      const std::string& newBytes) {
    const std::string hashes = NewSegmentHashes(newBytes, oldBytes.size());
    EXPECT_EQ(hashes.size(), NewSegmentCount(oldBytes.size(), newBytes.size()) * kSegmentHashSize);
    return ClassifyRewriteState({oldBytes.size(), newBytes.size(), current.size()}, From(current),
                                From(oldBytes), From(hashes));
}

// `bytes` written from the start over `file` up to `upTo` bytes of them (a write stopped there).
std::string WrittenOver(std::string file, const std::string& bytes, std::size_t upTo) {
    upTo = std::min(upTo, bytes.size());
    file.resize(std::max(file.size(), upTo));
    std::copy_n(bytes.begin(), upTo, file.begin());
    return file;
}

// Text of a length with bytes that differ between the two versions everywhere.
std::string Text(std::size_t length, char letter) {
    std::string text(length, letter);
    for (std::size_t i = 0; i < length; i += 7) text[i] = static_cast<char>('0' + i % 10);
    return text;
}

struct Lengths {
    std::size_t oldSize;
    std::size_t newSize;
};

class RewriteStateTest : public testing::TestWithParam<Lengths> {};

TEST_P(RewriteStateTest, EveryStateAKillLeavesIsRecognisedAndChangesAreNot) {
    const std::string oldBytes = Text(GetParam().oldSize, 'o');
    const std::string newBytes = Text(GetParam().newSize, 'n');
    const std::size_t longest = std::max(oldBytes.size(), newBytes.size());
    std::set<std::string> states;
    // The rewrite killed after any number of pages, before and after its cut; then its recovery
    // killed the same way.
    for (std::size_t written = 0; written <= longest + kPage; written += kPage) {
        std::vector<std::string> killed = {WrittenOver(oldBytes, newBytes, written)};
        if (written >= newBytes.size()) killed.push_back(newBytes);  // after the cut
        for (const std::string& left : killed) {
            for (std::size_t restored = 0; restored <= longest + kPage; restored += kPage) {
                states.insert(WrittenOver(left, oldBytes, restored));
            }
            states.insert(left);
        }
    }
    for (const std::string& state : states) {
        const RewriteState got = Classify(state, oldBytes, newBytes);
        EXPECT_NE(got, RewriteState::Foreign) << "length " << state.size();
        EXPECT_EQ(got == RewriteState::Completed, state == newBytes) << "length " << state.size();
        EXPECT_EQ(got == RewriteState::Untouched, state == oldBytes) << "length " << state.size();

        // Someone's later work: a byte changed anywhere, a byte more, a byte less.
        for (std::size_t at = 0; at < state.size(); at += std::max<std::size_t>(1, state.size() / 5)) {
            std::string edited = state;
            edited[at] = '#';
            EXPECT_EQ(Classify(edited, oldBytes, newBytes), RewriteState::Foreign)
                << "length " << state.size() << ", byte " << at;
        }
        if (state.size() != longest) {
            EXPECT_EQ(Classify(state + "#", oldBytes, newBytes), RewriteState::Foreign);
        }
        if (!state.empty()) {
            EXPECT_EQ(Classify(state.substr(0, state.size() - 1), oldBytes, newBytes),
                      RewriteState::Foreign)
                << "length " << state.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RewriteStateTest,
                         testing::Values(Lengths{12, 3}, Lengths{3, 12}, Lengths{4096, 4096},
                                         Lengths{10000, 9000}, Lengths{9000, 10000},
                                         Lengths{70000, 5}, Lengths{5, 70000}, Lengths{8192, 0},
                                         Lengths{0, 100}),
                         [](const testing::TestParamInfo<Lengths>& param) {
                             return std::to_string(param.param.oldSize) + "_to_" +
                                    std::to_string(param.param.newSize);
                         });

TEST(RewriteStateTest, SourceThatCannotBeReadIsForeign) {
    const std::string oldBytes = Text(5000, 'o');
    const std::string newBytes = Text(6000, 'n');
    const std::string hashes = NewSegmentHashes(newBytes, oldBytes.size());
    const ReadAt failing = [](std::uint64_t, std::size_t, char*) { return false; };
    const RewriteLengths lengths{oldBytes.size(), newBytes.size(), newBytes.size()};
    EXPECT_EQ(ClassifyRewriteState(lengths, From(newBytes), From(oldBytes), From(hashes)),
              RewriteState::Completed);
    EXPECT_EQ(ClassifyRewriteState(lengths, failing, From(oldBytes), From(hashes)),
              RewriteState::Foreign);
    EXPECT_EQ(ClassifyRewriteState(lengths, From(newBytes), From(oldBytes), failing),
              RewriteState::Foreign);
}

}  // namespace
}  // namespace kavex
