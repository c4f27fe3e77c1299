// The test programs' entry: a QApplication on the offscreen platform unless the caller chose
// another, a private XDG_RUNTIME_DIR, and SDL's silent audio driver unless a test picks one.
#include "app/application.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    QTemporaryDir runtimeDir(QDir::tempPath() + QStringLiteral("/grajnik-test-runtime-XXXXXX"));
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    SetUpApplication(app);
    return RUN_ALL_TESTS();
}
