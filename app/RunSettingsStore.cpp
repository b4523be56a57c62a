/*
 * Adapts the window's QSettings to the engine's platform::SettingsStore, so the engine loads and
 * stores run settings in the native user-scope settings. LoadRunSettings and StoreRunSettings wrap
 * each engine call in the kGroup group, because QtSettingsStore passes names through unchanged.
 * Texts are bytes in the process code page. They are saved as readable text where that converts
 * back exactly, and as raw bytes otherwise.
 */
#include "app/RunSettingsStore.h"

#include <QByteArray>
#include <QVariant>

#include "app/QtText.h"
#include "engine/RunSettingsStore.h"
#include "platform/CodePage.h"

namespace kavex::app {
namespace {

const QString kGroup = QString::fromLatin1(kSettingsGroup);

// The window's QSettings behind the toolkit-free store the engine reads and writes through; the
// caller has begun the group.
class QtSettingsStore final : public platform::SettingsStore {
public:
    explicit QtSettingsStore(QSettings& store) : m_store(store) {}

    std::optional<std::int32_t> Number(const std::string& name) const override {
        const QVariant value = m_store.value(QString::fromStdString(name));
        if (!value.isValid()) return std::nullopt;
        bool ok = false;
        // A stored value that is not a number reads as absent, the same as a missing one.
        const int number = value.toInt(&ok);
        return ok ? std::optional<std::int32_t>(number) : std::nullopt;
    }

    std::optional<std::string> Text(const std::string& name) const override {
        const QVariant value = m_store.value(QString::fromStdString(name));
        if (!value.isValid()) return std::nullopt;
        // Raw bytes written by SetText come back untouched. Any other value is text and is
        // converted to the code page.
        if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        return FromQString(value.toString());
    }

    bool SetNumber(const std::string& name, std::int32_t value) override {
        m_store.setValue(QString::fromStdString(name), value);
        return true;
    }

    bool SetText(const std::string& name, const std::string& bytes) override {
        const QString key = QString::fromStdString(name);
        const QString text = ToQString(bytes);
        // Only bytes that survive the trip from the code page to UTF-8 and back are stored as
        // text, so Text returns them unchanged.
        if (FromQString(text) == bytes) {
            m_store.setValue(key, text);
        } else {
            m_store.setValue(key, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        return true;
    }

private:
    QSettings& m_store;
};

}  // namespace

QString SettingsApplicationName() {
    // A file name is bytes of the file system, which Qt reads as UTF-8.
    const std::string name = kavex::SettingsApplicationName();
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::unique_ptr<QSettings> OpenSettingsStore() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(kSettingsOrganisation),
                                       SettingsApplicationName());
}

RunSettings LoadRunSettings(QSettings& store) {
    store.beginGroup(kGroup);
    const RunSettings settings = kavex::LoadRunSettings(QtSettingsStore(store));
    store.endGroup();
    return settings;
}

void StoreRunSettings(QSettings& store, const RunSettings& settings) {
    store.beginGroup(kGroup);
    QtSettingsStore values(store);
    kavex::StoreRunSettings(values, settings);
    store.endGroup();
    // Writes the values out now rather than when the QSettings object is destroyed.
    store.sync();
}

}  // namespace kavex::app
