/*
 * Converts text with a fresh Qt converter per call, so no error state carries over.
 */
#include "platform/codepage.h"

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
    // The QByteArray type forces Qt's lazy conversion here, before hasError() is read.
    QByteArray bytes = encoder(text);
    const bool ok = encoder.isValid() && !encoder.hasError();
    if (out)
        *out = std::move(bytes);
    return ok;
}
