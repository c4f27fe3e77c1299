// The program entry: the application object, the options window (given the program's folder),
// the main window (given the options window and the program's file), then the message loop.
#include "app/Unit1.h"
#include "app/application.h"
#include "app/desktopcontrols.h"
#include "app/u_opc.h"
#include "common/u_paths.h"
#include "platform/desktop/endsignals.h"
#include "platform/desktop/programfile.h"
#include "platform/files/files.h"
#include "platform/log.h"

#include <memory>

int main(int argc, char **argv)
{
    // The program takes no arguments: Qt is given the program's name only, so that none of its
    // own options (a style, a reversed layout, a platform) can change the program.
    char fallbackName[] = "brzmik";
    char *programArgs[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int programArgCount = 1;
    // Every path of the program comes from its file, found once, which needs no application
    // object yet.
    const QString exePath = ProgramFilePath();
    const QString appDir = AppDirOf(exePath);
    // The songs folder is read on a thread of its own from the very start, while Qt starts and
    // the windows are made: a large one takes as long to list as all of that.
    files::PrefetchListing(SongsDirInSettings(appDir));
    TApplication app(programArgCount, programArgs);
    if (argc > 1)
        qCDebug(lcGrajnik) << "Command line ignored:" << argc - 1 << "argument(s)";
    // A save cut short by a kill may have left its temporary file beside the settings.
    files::RemoveStaleTemporaryFiles(appDir);
    SetUpApplication(app);
    TfrmOpcje frmOpcje(appDir);
    TForm1 form1(frmOpcje, exePath);
    // A kill, the end of the session or a closed terminal ends the program at once and cleanly.
    EndSignals endSignals;
    QObject::connect(&endSignals, &EndSignals::Received, &form1, &TForm1::EndRun);
    form1.show();
    const std::unique_ptr<QObject> controls = StartDesktopControls(form1);
    return TApplication::exec();
}
