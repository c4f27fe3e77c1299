// The floor for the start-up benchmark: the least a Qt Widgets program does before its window
// is mapped (the application object, one top-level widget, the event loop). Whatever brzmik
// takes beyond this is its own doing.
//
//   floor_window          an empty window
//   floor_window --text   the same window with one line of text in it, for reference: text makes
//                         Qt set up its fonts (fontconfig's configuration, the font database, a
//                         font), which every window with words in it pays and an empty one does not
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral(u"floor_window"));
    window.resize(800, 380);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral(u"Wyszukuje utwory"), &window))->move(10, 10);
    window.show();
    return QApplication::exec();
}
