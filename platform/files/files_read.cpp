/*
 * Reduces the simpler forms of ReadFile to the one that asks a callback for the limit, and words
 * the error for a file above it.
 */
#include "platform/files/files_internal.h"

namespace files {

namespace {

QString SizeText(qint64 bytes)
{
    constexpr qint64 kKilobyte = 1024;
    constexpr qint64 kMegabyte = 1024 * kKilobyte;
    // Only exact multiples take the larger unit: 2097152 gives "2 MB", 1536 stays "1536 B".
    if (bytes >= kMegabyte && bytes % kMegabyte == 0)
        return QStringLiteral(u"%1 MB").arg(bytes / kMegabyte);
    if (bytes >= kKilobyte && bytes % kKilobyte == 0)
        return QStringLiteral(u"%1 KB").arg(bytes / kKilobyte);
    return QStringLiteral(u"%1 B").arg(bytes);
}

} // namespace

namespace detail {

[[noreturn]] void ThrowTooLarge(const QByteArray &native, qint64 maxBytes)
{
    ThrowIo(QStringLiteral(u"Nie można odczytać pliku"), native,
            QStringLiteral(u"plik jest za duży (więcej niż %1)").arg(SizeText(maxBytes)));
}

} // namespace detail

using namespace detail;

QByteArray ReadFile(const QString &path)
{
    // A negative limit means none.
    return ReadFile(path, -1);
}

QByteArray ReadFile(const QString &path, qint64 maxBytes)
{
    return ReadFile(path, [maxBytes](QByteArrayView) { return maxBytes; });
}

} // namespace files
