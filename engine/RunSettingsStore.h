// The six run settings in a settings store, under the settings' own names: m_nES1, m_nES2 and
// m_nES3 as numbers, m_sES2, m_sES3 and m_sPath as texts. The window (through QSettings) and the
// Windows registry store them the same way.
//
//   std::unique_ptr<kavex::platform::SettingsStore> store = ...;
//   kavex::RunSettings settings = kavex::LoadRunSettings(*store);
#pragma once

#include "engine/RunSettings.h"
#include "platform/SettingsStore.h"

namespace kavex {

// The organisation and group the settings are stored under.
inline constexpr const char* kSettingsOrganisation = "Mivra";
inline constexpr const char* kSettingsGroup = "Kavex";

// An absent value gives its default; a present one is taken as stored, also an empty text or a
// number outside 0 to 2.
[[nodiscard]] RunSettings LoadRunSettings(const platform::SettingsStore& store);
// Writes every value, changed or not; failures are not looked at.
void StoreRunSettings(platform::SettingsStore& store, const RunSettings& settings);

// The executable's file name without its extension ("kavex" for /usr/bin/kavex or kavex.exe):
// the application the settings are stored for.
[[nodiscard]] std::string SettingsApplicationName();

}  // namespace kavex
