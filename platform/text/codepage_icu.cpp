#include "platform/text/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString DecodeCp1250(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1250");
    return decoder(bytes);
}

bool EncodeCp1250(const QString &text, QByteArray *out)
{
    QStringEncoder encoder("windows-1250");
    QByteArray bytes = encoder(text);
    const bool ok = encoder.isValid() && !encoder.hasError();
    if (out)
        *out = std::move(bytes);
    return ok;
}

bool HasCodePage(int page)
{
    return page >= 1250 && page <= 1258 &&
           QStringDecoder(("windows-" + QByteArray::number(page)).constData()).isValid();
}

QString DecodeCodePage(int page, const QByteArray &bytes)
{
    QStringDecoder decoder(("windows-" + QByteArray::number(HasCodePage(page) ? page : 1250)).constData());
    return decoder(bytes);
}
