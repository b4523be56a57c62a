// The syncs of the journal's file system, made on a thread of their own so that the data pass goes
// on reading, journaling and rewriting while the disk works. A sync is asked for with a ticket;
// the ticket is done once a sync that began after it was asked for has ended: everything written
// before the ask is then on the disk. Asks that come while a sync is under way share the next one.
//
//   JournalSyncer syncer(folder, hook);
//   const std::uint64_t ticket = syncer.Request();  // once the bytes to make durable are written
//   ... other work ...
//   if (const platform::Result<void> synced = syncer.Wait(ticket); !synced) { ... }
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Result.h"

namespace kavex {

// Called on the syncing thread before each sync (false) and after it (true); tests only.
using SyncHook = std::function<void(bool ended)>;

class JournalSyncer {
public:
    // Syncs the file system of `folder`, which must outlive the syncer.
    JournalSyncer(const platform::Folder& folder, const SyncHook& hook);
    JournalSyncer(const JournalSyncer&) = delete;
    JournalSyncer& operator=(const JournalSyncer&) = delete;
    // Waits for a sync under way; starts none.
    ~JournalSyncer();

    // Asks for a sync that begins after this call; its ticket.
    [[nodiscard]] std::uint64_t Request();
    // The ticket the next Request will give: done once a sync asked for after now has ended.
    [[nodiscard]] std::uint64_t NextTicket() const;
    // Whether a sync that covers the ticket has ended, without waiting.
    [[nodiscard]] bool Done(std::uint64_t ticket) const;
    // Waits until a sync that covers the ticket has ended. Once a sync fails, every ticket not done
    // before fails with its error: what it should have put on the disk may not be there.
    [[nodiscard]] platform::Result<void> Wait(std::uint64_t ticket);

private:
    void SyncWhileAsked();

    const platform::Folder& m_folder;
    const SyncHook& m_hook;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_nRequested = 0;  // the last ticket given
    std::uint64_t m_nStarted = 0;    // the last ticket the sync under way (or the last) covers
    std::uint64_t m_nDone = 0;       // every ticket up to this one is on the disk
    int m_nError = 0;                // of the first sync that failed; no sync is made after it
    bool m_bStopping = false;
    std::thread m_thread;  // started at the first request
};

}  // namespace kavex
