// The Windows code pages through the system's own converters (this Qt has no ICU converters).

#include "platform/text/codepage.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace {

constexpr UINT kCp1250 = 1250;

// The lead bytes of a page of two bytes a character; none for a single-byte page. Pages of
// longer characters (UTF-8, GB18030) are decoded as their pieces come.
struct LeadBytes {
    bool lead[256] = {};
};

LeadBytes LeadBytesOf(UINT page)
{
    LeadBytes bytes;
    CPINFO info;
    if (!::GetCPInfo(page, &info) || info.MaxCharSize != 2)
        return bytes;
    for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] || info.LeadByte[i + 1]); i += 2)
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
            bytes.lead[b] = true;
    return bytes;
}

// How many of the `size` bytes from a character's start make whole characters.
qsizetype WholeCharacters(const LeadBytes &leads, const char *data, qsizetype size)
{
    qsizetype at = 0;
    while (at < size) {
        const qsizetype length = leads.lead[static_cast<unsigned char>(data[at])] ? 2 : 1;
        if (at + length > size)
            break;
        at += length;
    }
    return at;
}

QString Decode(UINT page, const char *data, qsizetype size)
{
    if (size <= 0)
        return {};
    // Lenient, as Qt's converters: a byte of no character comes out as the page's stand-in, and
    // the bytes a single-byte page leaves unassigned as the control characters of their values.
    const int bytes = static_cast<int>(size);
    const int length = ::MultiByteToWideChar(page, 0, data, bytes, nullptr, 0);
    if (length <= 0)
        return QString(static_cast<qsizetype>(size), QChar::ReplacementCharacter);
    QString text(length, Qt::Uninitialized);
    ::MultiByteToWideChar(page, 0, data, bytes, reinterpret_cast<wchar_t *>(text.data()), length);
    return text;
}

} // namespace

bool HasCodePage(int page)
{
    // UTF-16 (1200, 1201) is no page of bytes.
    return page > 0 && page <= 65535 && page != 1200 && page != 1201 && ::IsValidCodePage(static_cast<UINT>(page));
}

CodePageDecoder::CodePageDecoder(int page) : m_page(HasCodePage(page) ? page : static_cast<int>(kCp1250)) {}

QString CodePageDecoder::decode(QByteArrayView bytes)
{
    QByteArray data = std::exchange(m_cut, {});
    data.append(bytes);
    const UINT page = static_cast<UINT>(m_page);
    const LeadBytes leads = LeadBytesOf(page);
    // The system's converter takes an int's worth of bytes at a time, each piece whole characters.
    constexpr qsizetype kPiece = qsizetype(1) << 28;
    QString text;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype piece = std::min(kPiece, data.size() - at);
        const qsizetype whole = WholeCharacters(leads, data.constData() + at, piece);
        if (whole == 0) { // a lead byte at the very end: it waits for its second byte
            m_cut = data.mid(at);
            break;
        }
        text += Decode(page, data.constData() + at, whole);
        at += whole;
    }
    return text;
}

QString DecodeCp1250(const QByteArray &bytes)
{
    return CodePageDecoder(kCp1250).decode(bytes);
}

bool EncodeCp1250(const QString &text, QByteArray *out)
{
    if (text.isEmpty()) {
        if (out)
            out->clear();
        return true;
    }
    const std::wstring wide = text.toStdWString();
    BOOL usedDefault = FALSE;
    const int size = ::WideCharToMultiByte(kCp1250, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, &usedDefault);
    QByteArray bytes(size, Qt::Uninitialized);
    usedDefault = FALSE;
    ::WideCharToMultiByte(kCp1250, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                          nullptr, &usedDefault);
    if (out)
        *out = std::move(bytes);
    return size > 0 && !usedDefault;
}
