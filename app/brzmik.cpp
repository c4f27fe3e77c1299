// The program entry: the application object, the options window (given the program's folder),
// the main window (given the options window), then the message loop.
#include "app/application.h"
#include "app/Unit1.h"
#include "app/mpris.h"
#include "app/u_opc.h"
#include "common/u_log.h"
#include "common/u_paths.h"
#include "platform/endsignals.h"
#include "platform/files.h"

#include <QFileInfo>
#include <QTimer>

int main(int argc, char **argv)
{
    // The program takes no arguments: Qt is given the program's name only, so that none of its
    // own options (a style, a reversed layout, a platform) can change the program.
    char fallbackName[] = "brzmik";
    char *programArgs[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int programArgCount = 1;
    // The songs folder is read on a thread of its own from the very start, while Qt starts and
    // the windows are made: a large one takes as long to list as all of that. The program's
    // file is found as Qt finds it on Linux, which needs no application object yet.
    files::PrefetchListing(
        SongsDirInSettings(AppDirOf(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())));
    TApplication app(programArgCount, programArgs);
    if (argc > 1)
        qCDebug(lcGrajnik) << "Command line ignored:" << argc - 1 << "argument(s)";
    const QString appDir = AppDirOf(QCoreApplication::applicationFilePath());
    SetUpApplication(app);
    TfrmOpcje frmOpcje(appDir);
    TForm1 form1(frmOpcje);
    // A kill, the end of the session or a closed terminal ends the program at once and cleanly.
    EndSignals endSignals;
    QObject::connect(&endSignals, &EndSignals::Received, &form1, &TForm1::EndRun);
    form1.show();
    // The desktop's player controls find the program once its window is up.
    TMprisService mpris(form1);
    QTimer::singleShot(0, &mpris, [&mpris] { mpris.Register(); });
    return TApplication::exec();
}
