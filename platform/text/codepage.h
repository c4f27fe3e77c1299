#pragma once

#include <QByteArray>
#include <QString>

// The Central European code page (windows-1250), through Qt's converters.
QString DecodeCp1250(const QByteArray &bytes);
// Returns false (and leaves *out as Qt made it) when a character has no windows-1250 byte.
bool EncodeCp1250(const QString &text, QByteArray *out);

// Another Windows code page (1250 to 1258), for a Qt without converters of its own: whether the
// platform has it, and the text of `bytes` in it (windows-1250 when it has not).
bool HasCodePage(int page);
QString DecodeCodePage(int page, const QByteArray &bytes);
