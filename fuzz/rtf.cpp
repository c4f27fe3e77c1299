// Fuzzes our RTF reader (LoadRtfDocument) on arbitrary bytes: it must neither crash nor hang
// (fuzz.sh runs it with a time-out per input). A song-text file is outside input: anyone can put
// one beside a song.
#include "platform/text/richtext.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The document lays text out with fonts, which needs a GUI application; offscreen needs no
    // display. It lives for the whole run.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray rtf(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QTextDocument document;
    LoadRtfDocument(&document, rtf);
    (void)document.toPlainText();
    return 0;
}
