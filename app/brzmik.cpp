// The program entry: the application object, the options window (given the program's folder),
// the main window (given the options window), then the message loop.
#include "app/application.h"
#include "app/Unit1.h"
#include "app/u_opc.h"
#include "common/u_paths.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    const QString appDir = AppDirOf(QCoreApplication::applicationFilePath());
    SetUpApplication(app);
    TfrmOpcje frmOpcje(appDir);
    TForm1 form1(frmOpcje);
    form1.show();
    return TApplication::exec();
}
