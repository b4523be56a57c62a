/*
 * Request hands out rising tickets under the mutex and starts the one syncing thread on its first
 * call; that thread sleeps until tickets outrun those started, syncs outside the lock, then raises
 * m_nDone and wakes every waiter. Done and Wait compare a ticket with m_nDone, and the first
 * failed sync stores its code and ends the thread, so waits on tickets not yet done fail from then
 * on.
 */
#include "engine/JournalSyncer.h"

namespace kavex {

JournalSyncer::JournalSyncer(const platform::Folder& folder, const SyncHook& hook)
    : m_folder(folder), m_hook(hook) {}

JournalSyncer::~JournalSyncer() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock so the thread cannot test its wait condition and then sleep past the
        // notify.
        m_bStopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::uint64_t JournalSyncer::Request() {
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(m_mutex);
        ticket = ++m_nRequested;
        if (!m_thread.joinable()) m_thread = std::thread([this] { SyncWhileAsked(); });
    }
    m_changed.notify_all();
    return ticket;
}

std::uint64_t JournalSyncer::NextTicket() const {
    const std::lock_guard lock(m_mutex);
    return m_nRequested + 1;
}

bool JournalSyncer::Done(std::uint64_t ticket) const {
    const std::lock_guard lock(m_mutex);
    return m_nDone >= ticket;
}

platform::Result<void> JournalSyncer::Wait(std::uint64_t ticket) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_nDone >= ticket || m_nError != 0; });
    if (m_nDone >= ticket) return platform::Success();
    return platform::Error{m_nError, "syncfs"};
}

void JournalSyncer::SyncWhileAsked() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_bStopping || m_nRequested > m_nStarted; });
        if (m_bStopping) return;
        // Every ticket given so far was asked for before this sync begins: it covers them all.
        m_nStarted = m_nRequested;
        // Requests made during the sync raise m_nRequested above m_nStarted: with tickets 1 to 3
        // started, a ticket 4 asked now sets off the next pass.
        lock.unlock();
        if (m_hook) m_hook(false);
        const platform::Result<void> synced = m_folder.SyncFileSystem();
        if (m_hook) m_hook(true);
        lock.lock();
        if (!synced) {
            m_nError = synced.Code();
            m_changed.notify_all();
            return;
        }
        m_nDone = m_nStarted;
        m_changed.notify_all();
    }
}

}  // namespace kavex
