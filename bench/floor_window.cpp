// The floor for the start-up benchmark: the least a Qt Widgets program does before its window
// is mapped (the application object, one top-level widget, the event loop). Whatever brzmik
// takes beyond this is its own doing.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral(u"floor_window"));
    window.resize(800, 380);
    window.show();
    return QApplication::exec();
}
