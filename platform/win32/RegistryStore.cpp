/*
 * Keeps settings as registry values under
 * HKEY_CURRENT_USER\Software\<organisation>\<application>\<group>. The store holds only the key
 * path: each read opens the key for querying and each write opens or creates it, and every call
 * closes its key before returning. Numbers are stored as REG_DWORD. Text is stored as REG_SZ when
 * the code page carries it unchanged, and as REG_BINARY otherwise. Text accepts both types, so
 * either form reads back as the same bytes.
 */
#include <windows.h>

#include "platform/CodePage.h"
#include "platform/SettingsStore.h"

namespace kavex::platform {
namespace {

class RegistryStore final : public SettingsStore {
public:
    explicit RegistryStore(std::string keyPath) : m_sKeyPath(std::move(keyPath)) {}

    // Gives nullopt when the key or value is missing, is not a REG_DWORD, or has an unexpected
    // size. Negative numbers survive as their DWORD bit pattern: SetNumber(-1) stores 0xFFFFFFFF,
    // and this reads it back as -1.
    std::optional<std::int32_t> Number(const std::string& name) const override {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (!Query(name, &type, reinterpret_cast<BYTE*>(&value), &size) || type != REG_DWORD ||
            size != sizeof value) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value);
    }

    std::optional<std::string> Text(const std::string& name) const override {
        DWORD type = 0;
        DWORD size = 0;
        // This first query passes no buffer, so it reports only the type and byte count.
        // REG_BINARY is accepted so that text SetText kept as binary reads back too.
        if (!Query(name, &type, nullptr, &size) || (type != REG_SZ && type != REG_BINARY)) {
            return std::nullopt;
        }
        std::string bytes(size, '\0');
        if (!Query(name, &type, reinterpret_cast<BYTE*>(bytes.data()), &size)) return std::nullopt;
        // The second query rewrites size with the bytes it actually copied, and the string is cut
        // to that count.
        bytes.resize(size);
        // A string value ends in its NUL.
        if (type == REG_SZ && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        return bytes;
    }

    bool SetNumber(const std::string& name, std::int32_t value) override {
        const auto dword = static_cast<DWORD>(value);
        return Set(name, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
    }

    bool SetText(const std::string& name, const std::string& bytes) override {
        // A text the ANSI functions would change (a byte the code page does not map, a NUL) is
        // kept as binary.
        const std::string ansi = CodePage::FromLocaleEnvironment().IconvName();
        // The bytes go to UTF-16 and back through the locale's ANSI code page. They count as plain
        // only if the conversion is known, nothing fails, there is no NUL, and the round trip
        // gives the same bytes.
        const CharsetConversion wide = ConvertCharset(bytes, ansi, "UTF-16LE", false);
        const bool plain = wide.known && !wide.failedAt &&
                           bytes.find('\0') == std::string::npos &&
                           ConvertCharset(wide.text, "UTF-16LE", ansi, false).text == bytes;
        if (plain) {
            // Passing size + 1 stores the NUL that c_str provides; Text strips it again. For
            // example, "abc" is stored as 4 bytes.
            return Set(name, REG_SZ, reinterpret_cast<const BYTE*>(bytes.c_str()),
                       static_cast<DWORD>(bytes.size() + 1));
        }
        return Set(name, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    }

private:
    // Opens the key read-only for this one query. If the key is missing, this returns false, so
    // every read yields nullopt rather than an error.
    bool Query(const std::string& name, DWORD* type, BYTE* data, DWORD* size) const {
        HKEY key = nullptr;
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, m_sKeyPath.c_str(), 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS) {
            return false;
        }
        const LONG result = ::RegQueryValueExA(key, name.c_str(), nullptr, type, data, size);
        ::RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    // RegCreateKeyExA creates every missing key along the path, so the first write of a group
    // makes its key.
    bool Set(const std::string& name, DWORD type, const BYTE* data, DWORD size) {
        HKEY key = nullptr;
        if (::RegCreateKeyExA(HKEY_CURRENT_USER, m_sKeyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const LONG result = ::RegSetValueExA(key, name.c_str(), 0, type, data, size);
        ::RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    std::string m_sKeyPath;
};

}  // namespace

std::unique_ptr<SettingsStore> OpenRegistryStore(const std::string& organisation,
                                                 const std::string& application,
                                                 const std::string& group) {
    // For example, organisation "A", application "B" and group "C" give the key path
    // Software\A\B\C.
    return std::make_unique<RegistryStore>("Software\\" + organisation + "\\" + application + "\\" +
                                           group);
}

}  // namespace kavex::platform
