#include "app/application.h"

#include "common/u_messages.h"
#include "platform/stringgrid_accessible.h"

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

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr char kQtStateStem[] = "grajnik-qt-";
constexpr std::size_t kQtStateSuffixSize = 6;

// A name that mkdtemp makes of "grajnik-qt-XXXXXX".
bool IsQtStateName(const char *name)
{
    const std::size_t stemSize = std::strlen(kQtStateStem);
    if (std::strlen(name) != stemSize + kQtStateSuffixSize || std::strncmp(name, kQtStateStem, stemSize) != 0)
        return false;
    for (const char *c = name + stemSize; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// Empties the open folder `dirFd` (closed here), descending into its folders, following no link.
void EmptyFolder(int dirFd)
{
    DIR *listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0 || errno != EISDIR)
            continue;
        const int inner = ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0)
            EmptyFolder(inner);
        ::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(listing);
}

// Whether `fd` is still the entry `name` of `dirFd` (nobody removed or replaced it).
bool StillNamed(int dirFd, const char *name, int fd)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

QtStateFolder::QtStateFolder(const QString &tempDir)
{
    // Another copy starting at the same moment may take a folder between its making and its
    // lock for stale: then another one is made.
    for (int attempt = 0; attempt < 3 && m_lock < 0; ++attempt) {
        QByteArray path = QFile::encodeName(tempDir + u'/' + QString::fromLatin1(kQtStateStem)) + "XXXXXX";
        if (!::mkdtemp(path.data()))
            return;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat named {};
        struct stat held {};
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(path.constData(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            m_lock = fd;
            m_path = QFile::decodeName(path);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
}

QtStateFolder::~QtStateFolder()
{
    if (m_lock < 0)
        return;
    const QByteArray path = QFile::encodeName(m_path);
    const int contents = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (contents >= 0)
        EmptyFolder(contents);
    ::rmdir(path.constData());
    ::close(m_lock);
}

void RemoveStaleQtStateFolders(const QString &tempDir)
{
    DIR *listing = ::opendir(QFile::encodeName(tempDir).constData());
    if (!listing)
        return;
    const int tempFd = ::dirfd(listing);
    while (const dirent *entry = ::readdir(listing)) {
        if (!IsQtStateName(entry->d_name))
            continue;
        const int fd = ::openat(tempFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        // Only ours, only unlocked; the lock is held until the folder is gone.
        if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(tempFd, entry->d_name, fd)) {
            const int contents = ::dup(fd);
            if (contents >= 0)
                EmptyFolder(contents);
            ::unlinkat(tempFd, entry->d_name, AT_REMOVEDIR);
        }
        ::close(fd);
    }
    ::closedir(listing);
}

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
