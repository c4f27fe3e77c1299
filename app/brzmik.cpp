// The program entry: the application object, the main window, then the options window
// (which reads the main window's paths), then the message loop.
#include "app/application.h"
#include "app/Unit1.h"
#include "app/u_opc.h"
#include "platform/files.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // The songs folder is read on a thread of its own while the windows are made: a large one
    // takes as long to list as the windows take to appear.
    files::PrefetchListing(SongsDirInSettings(AppDirOf(QCoreApplication::applicationFilePath())));
    SetUpApplication(app);
    TForm1 form1;
    Form1 = &form1;
    TfrmOpcje frmOpcje1;
    frmOpcje = &frmOpcje1;
    form1.show();
    const int code = TApplication::exec();
    frmOpcje = nullptr;
    Form1 = nullptr;
    return code;
}
