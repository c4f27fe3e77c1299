#include "app/application.h"

#include "common/u_messages.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ReportException(error);
    } catch (...) {
        ReportException(std::runtime_error("Nieznany błąd."));
    }
    return false;
}

void TApplication::ReportException(const std::exception &error)
{
    ShowMessageBox(3, QString(), QString::fromUtf8(error.what()));
}

void SetUpApplication(QApplication &app)
{
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    const QString path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : {"qtbase_pl", "qt_pl"}) {
        auto *translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(catalogue), path))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }
    // The window system's title must be exactly the caption.
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QStringLiteral("brzmik"));
    QApplication::setQuitOnLastWindowClosed(false);
}
