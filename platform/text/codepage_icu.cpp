/*
 * Converts between bytes in Windows code pages and QString through Qt's converters, which it finds
 * by names such as windows-1250.
 */
#include "platform/text/codepage.h"

#include <QStringEncoder>

namespace {

QByteArray NameOfPage(int page)
{
    return "windows-" + QByteArray::number(page);
}

} // namespace

QString DecodeCp1250(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1250");
    return decoder(bytes);
}

bool EncodeCp1250(const QString &text, QByteArray *out)
{
    QStringEncoder encoder("windows-1250");
    QByteArray bytes = encoder(text);
    // Asked only after converting, as hasError reports what the conversion met.
    const bool ok = encoder.isValid() && !encoder.hasError();
    if (out)
        *out = std::move(bytes);
    return ok;
}

bool HasCodePage(int page)
{
    return page > 0 && QStringDecoder(NameOfPage(page).constData()).isValid();
}

// Qt's converters keep a cut character themselves.
CodePageDecoder::CodePageDecoder(int page)
    : m_page(HasCodePage(page) ? page : 1250), m_qt(NameOfPage(m_page).constData())
{
}

QString CodePageDecoder::decode(QByteArrayView bytes)
{
    // m_qt carries state between calls, so pieces must come in order.
    return m_qt.decode(bytes);
}
