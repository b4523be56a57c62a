// What a replacement run needs from its host (the window, the console, a test): the settings, the
// target list, the message log, message boxes and a progress display with a cancel request.
//
//   class ConsoleHost : public kavex::RunHost { ... };
//   ConsoleHost host(...);
//   kavex::RunOutcome outcome = kavex::RunReplacement(host);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/RunSettings.h"
#include "engine/TargetEvent.h"
#include "engine/TargetList.h"

namespace kavex {

struct DefinitionTable;
struct TargetTable;

// The most targets a run takes unless its host allows more.
inline constexpr std::size_t kMaxTargets = 9999;

class RunHost {
public:
    virtual ~RunHost() = default;

    // The window copies its path box and Message box into m_sPath and the log...
    virtual void ExchangeFromControls() = 0;
    // ...and shows the log and m_sPath in them.
    virtual void ExchangeToControls() = 0;

    [[nodiscard]] virtual const RunSettings& Settings() const = 0;

    [[nodiscard]] virtual std::size_t TargetCount() const = 0;
    // The text of list item `index`, 0-based in the list's sorted order.
    [[nodiscard]] virtual std::string TargetItem(std::size_t index) const = 0;
    // Folders below the dropped ones whose entries could not be read when the list was made.
    [[nodiscard]] virtual std::vector<UnlistedFolder> UnlistedFolders() const { return {}; }
    // Whether list item `index` is a symbolic link met while a dropped folder was expanded: the
    // data pass never writes through it. A link dropped or named itself is followed.
    [[nodiscard]] virtual bool TargetIsLinkBelowDroppedFolder(std::size_t) const { return false; }
    // What the walks of the dropped folders saw of the entries below them: the run then reaches
    // each only through the folders listed, never through a link put in the way since. Without
    // one, every target is reached by its path.
    [[nodiscard]] virtual const Listing* TargetListing() const { return nullptr; }
    // What that listing saw at list item `index` (Listing::Entry); a host that keeps the answer
    // with its list gives it without a look-up.
    [[nodiscard]] virtual const ListedEntry* TargetListed(std::size_t index) const {
        const Listing* listing = TargetListing();
        return listing != nullptr ? listing->Entry(TargetItem(index)) : nullptr;
    }
    // The most targets a run takes; with more it ends before it starts.
    [[nodiscard]] virtual std::size_t TargetLimit() const { return kMaxTargets; }

    virtual void AssignLog(std::string_view text) = 0;
    // The log is every text appended, in order: a long line may come in several pieces.
    virtual void AppendLog(std::string_view text) = 0;

    // A message box with an OK button, no icon, owned by the main window. Texts are code-page
    // bytes.
    virtual void ShowMessageBox(std::string_view text, std::string_view caption) = 0;

    // The progress display. The run opens it once and closes it on every end after opening. A host
    // that shows no progress and takes no cancel request overrides none of these.
    virtual void OpenProgress() {}
    virtual void SetProgressRange(std::int32_t /*low*/, std::int32_t /*high*/) {}
    // Lets the host process pending input first; returns the previous position.
    virtual std::int32_t SetProgressPosition(std::int32_t position) {
        return std::exchange(m_nProgressPosition, position);
    }
    virtual void SetProgressStatus(std::string_view /*text*/) {}
    // Lets the host process pending input first; a cancel request is latched and reported once.
    [[nodiscard]] virtual bool TakeCancelRequest() { return false; }
    // A request from outside to stop (a signal to the console), asked between pieces of long work
    // where no cancel check is made: listing, parsing, each file, every few MiB of a scan. It is
    // not a cancel check and takes nothing; true ends the run as a cancel does.
    [[nodiscard]] virtual bool StopRequested() { return false; }
    virtual void CloseProgress() {}

    // A dry run (RunSettings::m_bDryRun) tells here what the real run would change, in the run's
    // order: each file's new contents in the data pass, then each rename of the name pass (paths
    // as the target list has them, the new one in the same folder). By default nothing is kept.
    virtual void PlannedRewrite(const std::string& /*path*/, std::string_view /*oldBytes*/,
                                std::string_view /*newBytes*/) {}
    virtual void PlannedRename(const std::string& /*oldPath*/, const std::string& /*newPath*/) {}

    // For hosts that keep more than the log (the console); the window needs none of these.
    // The definition file's bytes, cut at the first NUL: read from the path unless the host gives
    // them (converted from another encoding, say). False when they cannot be read.
    [[nodiscard]] virtual bool ReadDefinitionFile(const std::string& path, std::string& content);
    virtual void DefinitionsLoaded(const DefinitionTable& /*table*/) {}
    // The targets in the run's order, before the passes; TargetResult::row indexes these rows.
    virtual void TargetsPrepared(const TargetTable& /*table*/) {}
    // Every row a pass looks at, when it is done with it.
    virtual void TargetDone(const TargetResult& /*result*/) {}
    // Report lines name each entry by its path as listed instead of its last name.
    [[nodiscard]] virtual bool ReportsPaths() const { return false; }
    // Whether anything shows which definitions made the replacements (the log's detail lines, a
    // structured report). Without, the scans count replacements only and the log gets no detail
    // lines: for a host that shows no report at all.
    [[nodiscard]] virtual bool ShowsReplacementDetail() const { return true; }

private:
    std::int32_t m_nProgressPosition = 0;  // kept by the default SetProgressPosition
};

}  // namespace kavex
