/*
 * Copies the run settings dialog's five values out of the window's settings and back into them. It
 * also converts a radio group between its value and its checked flags.
 */
#include "window/RunSettingsChoice.h"

namespace kavex::window {

RunSettingsChoice PresetChoice(const RunSettings& settings) {
    return RunSettingsChoice{.m_nTargetKind = settings.m_nES1,
                             .m_nReplaceWhat = settings.m_nES2,
                             .m_nFilterMode = settings.m_nES3,
                             .m_sExcludeExts = settings.m_sES3,
                             .m_sIncludeExts = settings.m_sES2};
}

void ApplyChoice(const RunSettingsChoice& choice, RunSettings& settings) {
    settings.m_nES1 = choice.m_nTargetKind;
    settings.m_nES2 = choice.m_nReplaceWhat;
    settings.m_nES3 = choice.m_nFilterMode;
    settings.m_sES2 = choice.m_sIncludeExts;
    settings.m_sES3 = choice.m_sExcludeExts;
}

bool RadioButtonChecked(std::int32_t value, std::size_t index) {
    // The sign is tested before the cast, so a negative value matches no button.
    return value >= 0 && static_cast<std::size_t>(value) == index;
}

std::int32_t RadioGroupValue(std::span<const bool> checked) {
    std::int32_t value = -1;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        // A later checked button overrides an earlier one, so {true, false, true} gives 2. When no
        // button is checked, the value stays -1.
        if (checked[i]) value = static_cast<std::int32_t>(i);
    }
    return value;
}

}  // namespace kavex::window
