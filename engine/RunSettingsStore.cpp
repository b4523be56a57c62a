/*
 * Reads and writes the six run settings in a settings store, where an absent value keeps the
 * RunSettings default, and derives the settings' application name from the executable's file name.
 */
#include "engine/RunSettingsStore.h"

#include "engine/PathHelpers.h"
#include "platform/FileSystem.h"

namespace kavex {

RunSettings LoadRunSettings(const platform::SettingsStore& store) {
    RunSettings settings;
    // Each value_or falls back to the field's own default from the freshly built RunSettings; a
    // stored number is taken unchecked.
    settings.m_nES1 = store.Number("m_nES1").value_or(settings.m_nES1);
    settings.m_nES2 = store.Number("m_nES2").value_or(settings.m_nES2);
    settings.m_nES3 = store.Number("m_nES3").value_or(settings.m_nES3);
    settings.m_sES2 = store.Text("m_sES2").value_or(settings.m_sES2);
    settings.m_sES3 = store.Text("m_sES3").value_or(settings.m_sES3);
    settings.m_sPath = store.Text("m_sPath").value_or(settings.m_sPath);
    return settings;
}

void StoreRunSettings(platform::SettingsStore& store, const RunSettings& settings) {
    (void)store.SetNumber("m_nES1", settings.m_nES1);
    (void)store.SetNumber("m_nES2", settings.m_nES2);
    (void)store.SetNumber("m_nES3", settings.m_nES3);
    (void)store.SetText("m_sES2", settings.m_sES2);
    (void)store.SetText("m_sES3", settings.m_sES3);
    (void)store.SetText("m_sPath", settings.m_sPath);
}

std::string SettingsApplicationName() {
    const std::string name = LastPathComponent(platform::ExecutablePath().ValueOr({}));
    const std::size_t dot = name.rfind('.');
    // Only the last dot counts, and a leading dot is kept: "kavex.exe" gives "kavex", "a.b.exe"
    // gives "a.b", ".kavex" stays whole.
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

}  // namespace kavex
