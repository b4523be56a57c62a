// Settings kept in memory for the life of the object, for programs that show the window without
// touching the registry (the tests, the screenshot).
//
//   kavex::winapp::MemorySettingsStore store;
//   store.SetText("m_sPath", definitions);
//   kavex::winapp::CKavexDlg dialog(store);
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/SettingsStore.h"

namespace kavex::winapp {

class MemorySettingsStore final : public platform::SettingsStore {
public:
    [[nodiscard]] std::optional<std::int32_t> Number(const std::string& name) const override {
        const auto found = m_numbers.find(name);
        if (found == m_numbers.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] std::optional<std::string> Text(const std::string& name) const override {
        const auto found = m_texts.find(name);
        if (found == m_texts.end()) return std::nullopt;
        return found->second;
    }
    bool SetNumber(const std::string& name, std::int32_t value) override {
        m_numbers[name] = value;
        return true;
    }
    bool SetText(const std::string& name, const std::string& bytes) override {
        m_texts[name] = bytes;
        return true;
    }

private:
    std::map<std::string, std::int32_t> m_numbers;
    std::map<std::string, std::string> m_texts;
};

}  // namespace kavex::winapp
