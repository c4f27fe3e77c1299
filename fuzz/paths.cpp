// Fuzzes the path helpers of the main window (ReplaceExtension, NameWithExtension): song paths
// and file names come from the disk and the file dialog. The input is split at its first NUL
// into a file name and an extension. Besides crashes, the documented results are checked: empty
// when either argument is blank, otherwise the lower-cased name's start followed by the
// lower-cased extension.
#include "common/u_paths.h"
#include "platform/text/strings.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char *function, const QString &name, const QString &extension, const QString &result)
{
    std::fprintf(stderr, "%s(\"%s\", \"%s\") = \"%s\"\n", function, name.toUtf8().constData(),
                 extension.toUtf8().constData(), result.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    std::size_t split = 0;
    while (split < size && bytes[split] != '\0')
        ++split;
    const QString name = QString::fromUtf8(bytes, static_cast<qsizetype>(split));
    const QString extension =
        split < size ? QString::fromUtf8(bytes + split + 1, static_cast<qsizetype>(size - split - 1)) : QString();
    const QString lowerName = TrimLower(name);
    const QString lowerExtension = TrimLower(extension);
    const bool blank = lowerName.isEmpty() || lowerExtension.isEmpty();

    const QString replaced = ReplaceExtension(name, extension);
    if (blank != replaced.isEmpty())
        Fail("ReplaceExtension", name, extension, replaced);
    if (!blank &&
        (!replaced.endsWith(lowerExtension) || !lowerName.startsWith(replaced.chopped(lowerExtension.size()))))
        Fail("ReplaceExtension", name, extension, replaced);

    const QString named = NameWithExtension(name, extension);
    if (blank != named.isEmpty())
        Fail("NameWithExtension", name, extension, named);
    if (!blank && !named.endsWith(lowerExtension))
        Fail("NameWithExtension", name, extension, named);
    return 0;
}
