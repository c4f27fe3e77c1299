#include "app/application.h"

#include "common/u_messages.h"
#include "platform/desktop/qtstate.h"
#include "platform/grid/stringgrid_accessible.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QHelpEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QSettings>
#include <QToolTip>
#include <QTranslator>

namespace {

int g_hintPause = 700;
int g_hintHidePause = 10000;

// Qt takes the tool-tip delay from the style; the proxy answers with the application's timing.
class HintTimingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return g_hintPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Shows a hint for the application's hide pause rather than Qt's length-dependent time.
class HintFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->toolTip().isEmpty())
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), g_hintHidePause);
        return true;
    }
};

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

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

bool TApplication::event(QEvent *event)
{
    if (event->type() == QEvent::Quit)
        emit EndRequested();
    return QApplication::event(event);
}

void TApplication::ReportError(const QString &message)
{
    ShowMessageBox(3, QString(), message);
}

void TApplication::ReportException(const std::exception &error)
{
    ReportError(QString::fromUtf8(error.what()));
}

void TApplication::SetHintTiming(int pauseMs, int hidePauseMs)
{
    static bool installed = false;
    g_hintPause = pauseMs;
    g_hintHidePause = hidePauseMs;
    if (!installed && qApp) {
        installed = true;
        QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
        qApp->installEventFilter(new HintFilter(qApp));
    }
}

int TApplication::HintPause()
{
    return g_hintPause;
}

int TApplication::HintHidePause()
{
    return g_hintHidePause;
}

void SetUpApplication(QApplication &app)
{
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    // The windows are designed for these fonts; their nearest metric relatives stand in.
    QFont::insertSubstitution(QStringLiteral(u"MS Sans Serif"), QStringLiteral(u"Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral(u"Small Fonts"), QStringLiteral(u"Liberation Sans"));
    const QString path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : {"qtbase_pl", "qt_pl"}) {
        auto *translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(catalogue), path))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }
    // Qt's file dialog keeps its state (folders visited, the side bar) in Qt's own settings file
    // in the user's home; the program keeps nothing outside its folder, so that state lives in
    // a folder of the run's own, gone when the run ends; those of runs that could not remove
    // theirs (killed, crashed) are removed first.
    // On Windows the native format is the registry, which setPath cannot move: every setting Qt
    // keeps is an INI file.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    RemoveStaleQtStateFolders(QDir::tempPath());
    static QtStateFolder qtState(QDir::tempPath());
    if (!qtState.Path().isEmpty()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtState.Path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qtState.Path());
    }
    InstallStringGridAccessibility();
    // The window system's title must be exactly the caption.
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QStringLiteral("brzmik"));
    // The desktop's entry of the program: docks and Wayland compositors match the window to it
    // (its icon, its name); under X11 the entry names the window's class, "brzmik".
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.grajnik.Grajnik"));
    QApplication::setQuitOnLastWindowClosed(false);
}
