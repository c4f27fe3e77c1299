// The program entry: the application object, the options window (given the program's folder),
// the main window (given the options window), then the message loop.
#include "app/application.h"
#include "app/Unit1.h"
#include "app/u_opc.h"
#include "common/u_paths.h"
#include "platform/files.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QString appDir = AppDirOf(QCoreApplication::applicationFilePath());
    // The songs folder is read on a thread of its own while the windows are made: a large one
    // takes as long to list as the windows take to appear.
    files::PrefetchListing(SongsDirInSettings(appDir));
    SetUpApplication(app);
    TfrmOpcje frmOpcje(appDir);
    TForm1 form1(frmOpcje);
    form1.show();
    return TApplication::exec();
}
