#pragma once

#include <QByteArray>
#include <QString>

// The Central European code page (windows-1250), through Qt's converters.
QString DecodeCp1250(const QByteArray &bytes);
// Returns false (and leaves *out as Qt made it) when a character has no windows-1250 byte.
bool EncodeCp1250(const QString &text, QByteArray *out);
