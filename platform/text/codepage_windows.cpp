// windows-1250 through the system's own code page 1250 (this Qt has no ICU converters).

#include "platform/text/codepage.h"

#include <windows.h>

namespace {

constexpr UINT kCp1250 = 1250;

} // namespace

bool HasCodePage(int page)
{
    return page >= 1250 && page <= 1258 && ::IsValidCodePage(static_cast<UINT>(page));
}

QString DecodeCp1250(const QByteArray &bytes)
{
    return DecodeCodePage(1250, bytes);
}

QString DecodeCodePage(int page, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const UINT codePage = HasCodePage(page) ? static_cast<UINT>(page) : kCp1250;
    // The five bytes the code page leaves unassigned come out as the control characters of
    // their own values, as Qt's converter gives them.
    const int size = ::MultiByteToWideChar(codePage, 0, bytes.constData(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.constData(), static_cast<int>(bytes.size()), text.data(), size);
    return QString::fromStdWString(text);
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
