// The run settings dialog's values and rules, without its controls: the five values it edits,
// preset from the main window's settings and copied back only when the user confirms; and the
// exchange of a radio group, whose value is the index of its checked button or -1.
//
//   window::RunSettingsChoice choice = window::PresetChoice(settings);
//   ... the dialog edits choice ...
//   if (confirmed) window::ApplyChoice(choice, settings);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/RunSettings.h"

namespace kavex::window {

struct RunSettingsChoice {
    std::int32_t m_nTargetKind = -1;   // mirrors m_nES1: all entries, files only, folders only
    std::int32_t m_nReplaceWhat = -1;  // mirrors m_nES2: names and data, names only, data only
    std::int32_t m_nFilterMode = -1;   // mirrors m_nES3: all files, only included, all but excluded
    std::string m_sExcludeExts;        // mirrors m_sES3
    std::string m_sIncludeExts;        // mirrors m_sES2
};

// The dialog is always preset from the window's settings, never from an earlier opening.
[[nodiscard]] RunSettingsChoice PresetChoice(const RunSettings& settings);
// The confirmed values back into the window's settings (the definition path is not the dialog's).
void ApplyChoice(const RunSettingsChoice& choice, RunSettings& settings);

// Into the controls: button `index` of a group is checked exactly when the value is its index, so
// -1 or any value outside the group leaves every button unchecked.
[[nodiscard]] bool RadioButtonChecked(std::int32_t value, std::size_t index);
// Out of the controls: -1, or the index of the last checked button.
[[nodiscard]] std::int32_t RadioGroupValue(std::span<const bool> checked);

}  // namespace kavex::window
