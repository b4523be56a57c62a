// The order of the durable journal's syncs and writes, checked against what a power failure could
// keep: all that was written before a sync of the file system began is on the disk once the sync
// has ended, and nothing else need be. The test takes a picture of the state folder and the targets
// as each sync begins (on the journal's syncing thread) and counts it as on the disk once that sync
// has ended; before each write step of the run it looks at what the step before did: a file the
// step wrote to must have had its entry, under its name, on the disk already, and an entry the step
// marked complete (or removed) must have had every file it rewrote on the disk with its new bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "JournalFixture.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using test::WriteFile;

// The file's bytes; nothing when it went between its listing and its read (an entry renamed as
// complete meanwhile: the picture then lacks it, which only makes the checks stricter).
std::optional<std::string> ReadIfThere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Path -> bytes of every entry below the folder, complete or not.
void TakeFolder(const std::string& folder, std::map<std::string, std::string>& into) {
    const auto listing = platform::ListDirectory(folder);
    if (!listing) return;
    for (const platform::DirectoryEntry& item : *listing) {
        const std::string path = folder + "/" + item.name;
        if (item.isFolder) {
            TakeFolder(path, into);
        } else if (item.name.starts_with("entry-") || item.name.starts_with("done-")) {
            if (std::optional<std::string> bytes = ReadIfThere(path))
                into[path] = std::move(*bytes);
        }
    }
}

class DurableOrderTest : public test::JournalFixture {
protected:
    struct Picture {
        std::map<std::string, std::string> entries;  // entry path -> bytes
        std::map<std::string, std::string> targets;  // target path -> bytes
    };

    Picture Take() const {
        Picture picture;
        TakeFolder(journal.stateHome, picture.entries);
        for (const std::string& target : host.targets) {
            picture.targets[target] = ReadIfThere(target).value_or(std::string());
        }
        return picture;
    }

    // The entries of the picture that record the target (its absolute path is in the record).
    static std::vector<std::string> EntriesOf(const Picture& picture, const std::string& target) {
        std::vector<std::string> found;
        for (const auto& [path, bytes] : picture.entries) {
            if (bytes.find(target) != std::string::npos) found.push_back(path);
        }
        return found;
    }

    // Checks what happened since the last look against what was on the disk then.
    void LookAtLastStep() {
        const Picture now = Take();
        Picture durable;
        {
            const std::lock_guard lock(m_mutex);
            durable = m_durable;
        }
        for (const auto& [target, bytes] : now.targets) {
            if (bytes == m_original.at(target) || m_seenWritten.contains(target)) continue;
            m_seenWritten.insert(target);
            SCOPED_TRACE(target + " written at step " + std::to_string(m_nStep));
            EXPECT_FALSE(EntriesOf(m_lastDurable, target).empty())
                << "written before its entry was on the disk";
        }
        // Entries completed or removed by the last step.
        for (const auto& [entry, bytes] : m_last.entries) {
            // Still there: complete already, or its files still being rewritten.
            if (now.entries.contains(entry)) continue;
            ++m_nEntriesEnded;
            for (const auto& [target, newBytes] : now.targets) {
                if (bytes.find(target) == std::string::npos || newBytes == m_original.at(target)) {
                    continue;
                }
                SCOPED_TRACE(target + " of " + entry + ", ended at step " +
                             std::to_string(m_nStep));
                EXPECT_EQ(m_lastDurable.targets.at(target), newBytes)
                    << "its entry ended before its new bytes were on the disk";
            }
        }
        m_last = now;
        m_lastDurable = durable;
        ++m_nStep;
    }

    // Runs with the picture taking and the checks, and checks that they saw the whole run.
    void RunWatched(std::size_t changing) {
        m_original.clear();
        for (const std::string& target : host.targets) m_original[target] = test::ReadFile(target);
        m_durable = m_lastDurable = m_last = Take();
        m_seenWritten.clear();
        m_nEntriesEnded = 0;
        m_nStep = 0;
        journal.aroundEachSync = [this](bool ended) {
            if (!ended) {
                Picture begun = Take();
                const std::lock_guard lock(m_mutex);
                m_begun = std::move(begun);
                return;
            }
            const std::lock_guard lock(m_mutex);
            m_durable = m_begun;
        };
        journal.beforeEachWrite = [this] { LookAtLastStep(); };
        EXPECT_EQ(Run(), RunOutcome::Completed);
        journal.beforeEachWrite = nullptr;
        journal.aroundEachSync = nullptr;
        LookAtLastStep();
        // Every file that changes was seen written, and every entry seen to end.
        EXPECT_EQ(m_seenWritten.size(), changing);
        EXPECT_GE(m_nEntriesEnded, 1U);
    }

    std::map<std::string, std::string> m_original;
    std::mutex m_mutex;
    Picture m_begun;        // taken as the sync under way began
    Picture m_durable;      // taken as the last sync that ended began: on the disk
    Picture m_lastDurable;  // m_durable as it was at the last look
    Picture m_last;         // everything at the last look
    std::set<std::string> m_seenWritten;
    std::size_t m_nEntriesEnded = 0;
    int m_nStep = 0;
};

TEST_F(DurableOrderTest, EntriesReachTheDiskBeforeTheirFilesAndFilesBeforeTheirEntriesEnd) {
    const struct {
        const char* what;
        std::size_t batchFiles;
        bool keepRuns;
    } cases[] = {
        {"a file a batch, undo kept", 1, true},
        {"batches of three, undo kept", 3, true},
        {"one batch, undo kept", 64, true},
        {"batches of three, entries removed", 3, false},
    };
    Define("foo>bazz\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        journal.policy = JournalPolicy::Durable;
        journal.batchFiles = c.batchFiles;
        journal.keepRuns = c.keepRuns;
        host.targets.clear();
        std::size_t changing = 0;
        // A state folder of each case's own: no entry of an earlier case is taken for this one's.
        const std::string state =
            dir / ("state-" + std::to_string(c.batchFiles) + "-" + std::to_string(c.keepRuns));
        journal.stateHome = state;
        journal.folder = state + "/kavex/journal";
        journal.runsFolder = c.keepRuns ? state + "/kavex/runs" : std::string();
        for (int i = 0; i < 10; ++i) {
            const std::string path = dir / ("f" + std::to_string(10 + i) + ".txt");
            // Every third file has nothing to replace: rows without a rewrite in between.
            const bool changes = i % 3 != 1;
            WriteFile(path, changes ? "foo " + std::to_string(i) : "bar");
            changing += changes ? 1 : 0;
            host.targets.push_back(path);
        }
        RunWatched(changing);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace kavex
