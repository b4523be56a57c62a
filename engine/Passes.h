// The two passes of a run and what they share. Internal to the engine.
#pragma once

#include <string>

#include "engine/FileChanger.h"
#include "engine/Journal.h"
#include "engine/ReportWriter.h"
#include "engine/RunRecord.h"
#include "engine/Run.h"
#include "engine/Scanner.h"
#include "engine/SystemTexts.h"
#include "engine/TargetAccess.h"

namespace kavex {

struct RunContext {
    RunHost& host;
    const SystemTexts& texts;
    ReportWriter& report;
    const RunSettings& settings;
    const Scanner& scanner;
    const TargetTable& targets;
    const ExtensionList& extensions;
    const JournalSettings& journal;  // where the data pass keeps the old bytes of each file
    RunRecorder& record;             // the run's undo record: the renames go here
    FileChanger& changer;            // what rewrites and renames (or, in a dry run, only probes)
    TargetAccess& access;            // how targets are reached: listed ones through their folders
    // Set by a pass that stops on a file error: the message box text the run shows at its end.
    std::string stopMessage;
    // Entries given a failure line (an open failure or a failed rename).
    std::size_t failedEntries = 0;
};

enum class PassOutcome { Completed, Cancelled, StoppedOnFileError };

// Rewrites the contents of the selected files, first row first.
[[nodiscard]] PassOutcome RunDataPass(RunContext& context);
// Renames the selected entries, last row first.
[[nodiscard]] PassOutcome RunNamePass(RunContext& context);

}  // namespace kavex
