// The program entry: the application object, the main window, then the options window
// (which reads the main window's paths), then the message loop.
#include "app/application.h"
#include "app/Unit1.h"
#include "app/u_opc.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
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
