/*
 * Converts between the process code page's bytes and Qt text by way of UTF-8. The multi-line
 * variants turn CR LF into LF for display and LF back into CR LF on the way out. ExchangedText
 * remembers the bytes it last showed, so text handed back unedited returns those exact bytes, even
 * where a round trip through UTF-8 would change them.
 */
#include "app/QtText.h"

#include "platform/CodePage.h"

namespace kavex::app {

QString ToQString(std::string_view bytes) {
    const std::string utf8 = platform::ToUtf8(bytes, platform::ProcessCodePage());
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return platform::FromUtf8(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
        platform::ProcessCodePage());
}

QString ToMultiLineText(std::string_view bytes) {
    QString text = ToQString(bytes);
    // In one pass, in place: CR LF becomes LF.
    QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    QChar* out = begin;
    for (const QChar* in = begin; in != end; ++in) {
        // A lone CR, or a CR at the very end, is kept: "a\r\nb\r" becomes "a\nb\r".
        if (*in == u'\r' && in + 1 != end && in[1] == u'\n') continue;
        *out++ = *in;
    }
    // out never runs ahead of in, so the kept characters lie at the front and the rest is cut off.
    text.truncate(out - begin);
    return text;
}

std::string FromMultiLineText(const QString& text) {
    // LF is the same byte in every code page: the line ends are widened after the conversion.
    const std::string bytes = FromQString(text);
    std::string withCrLf;
    withCrLf.reserve(bytes.size() + static_cast<std::size_t>(text.count(u'\n')));
    for (const char byte : bytes) {
        if (byte == '\n') withCrLf.push_back('\r');
        withCrLf.push_back(byte);
    }
    return withCrLf;
}

QString ExchangedText::Show(std::string_view bytes, bool multiLine) {
    m_sBytes.assign(bytes);
    m_shown = multiLine ? ToMultiLineText(bytes) : ToQString(bytes);
    return m_shown;
}

std::string ExchangedText::Take(const QString& text, bool multiLine) const {
    if (text == m_shown) return m_sBytes;
    return multiLine ? FromMultiLineText(text) : FromQString(text);
}

}  // namespace kavex::app
