#include "app/DesktopOpener.h"

#include <QByteArray>
#include <QDesktopServices>
#include <utility>

#include "platform/FileSystem.h"

namespace kavex::app {
namespace {

// The only test hook of the opener; empty outside tests.
DesktopOpener::Recorder& InstalledRecorder() {
    static DesktopOpener::Recorder recorder;
    return recorder;
}

}  // namespace

bool DesktopOpener::Open(const QUrl& url) {
    if (const Recorder& recorder = InstalledRecorder()) {
        recorder(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

DesktopOpener::ScopedRecorder::ScopedRecorder(Recorder recorder)
    : m_previous(std::exchange(InstalledRecorder(), std::move(recorder))) {}

DesktopOpener::ScopedRecorder::~ScopedRecorder() { InstalledRecorder() = std::move(m_previous); }

std::string AbsolutePath(const std::string& path) {
    // Without a current folder to start from, the root is the best guess.
    return platform::AbsolutePath(path).ValueOr("/" + path);
}

QUrl FileAddress(const std::string& path) {
    if (path.empty()) return {};
    const std::string absolute = AbsolutePath(path);
    const QByteArray bytes(absolute.data(), static_cast<qsizetype>(absolute.size()));
    return QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(bytes, "/"), QUrl::StrictMode);
}

}  // namespace kavex::app
