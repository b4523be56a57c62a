// A per-user store of named settings, without any toolkit: numbers (32-bit) and texts (bytes of the
// process's code page). The window's store (QSettings) and the Windows registry both sit behind it.
//
//   std::unique_ptr<kavex::platform::SettingsStore> store =
//       kavex::platform::OpenRegistryStore("Mivra", "kavex", "Kavex");
//   if (std::optional<std::int32_t> kinds = store->Number("m_nES1")) { ... }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kavex::platform {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Nothing when the value is absent or of another kind.
    [[nodiscard]] virtual std::optional<std::int32_t> Number(const std::string& name) const = 0;
    [[nodiscard]] virtual std::optional<std::string> Text(const std::string& name) const = 0;
    // False when the value could not be written.
    virtual bool SetNumber(const std::string& name, std::int32_t value) = 0;
    virtual bool SetText(const std::string& name, const std::string& bytes) = 0;
};

#if defined(_WIN32)
// HKEY_CURRENT_USER\Software\<organisation>\<application>\<group>, created when first written.
// Numbers are REG_DWORD; texts REG_SZ in the ANSI code page, or REG_BINARY for bytes that do not
// survive the ANSI functions' trip through Unicode (so every text comes back as it was stored).
[[nodiscard]] std::unique_ptr<SettingsStore> OpenRegistryStore(const std::string& organisation,
                                                               const std::string& application,
                                                               const std::string& group);
#endif

}  // namespace kavex::platform
