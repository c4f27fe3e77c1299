// The test programs' entry: a QApplication on a platform without a display (offscreen; on Windows
// minimal, with the system's fonts) unless the caller chose another, a private XDG_RUNTIME_DIR,
// and SDL's silent audio driver unless a test picks one.
#include "app/application.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // Qt's offscreen platform has no fonts on Windows (every letter, a space too, is drawn as a
    // box); the minimal one has the system's font matching, as the program has on the desktop.
    const QByteArray platform("minimal:enable_fonts");
#else
    const QByteArray platform("offscreen");
#endif
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? platform : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    QTemporaryDir runtimeDir(QDir::tempPath() + QStringLiteral("/grajnik-test-runtime-XXXXXX"));
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    SetUpApplication(app);
    return RUN_ALL_TESTS();
}
