#pragma once

#include <QApplication>
#include <QString>

// The application object: Qt's, plus the default error report. Handlers report their own errors;
// an exception that still leaves an event handler ends here, as a last net, and is shown in the
// same error message box; the program goes on.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Shows an error's text as the platform's default error report does.
    static void ReportError(const QString &message);
    static void ReportException(const std::exception &error);

    // How long the pointer rests on a control before its hint appears, and how long it stays.
    static void SetHintTiming(int pauseMs, int hidePauseMs);
    static int HintPause();
    static int HintHidePause();

signals:
    // The application is asked to end as a whole (the desktop session ends, or the program
    // quits itself): its windows are closed next, and must not ask anything.
    void EndRequested();

protected:
    bool event(QEvent *event) override;
};

// A folder of the run's own in `tempDir`, named grajnik-qt-XXXXXX, for the state Qt's file dialog
// keeps: locked while the object lives (the lock goes with the process, even a killed one) and
// removed with the object. Path() is empty when no folder could be made.
class QtStateFolder {
public:
    explicit QtStateFolder(const QString &tempDir);
    ~QtStateFolder();
    QtStateFolder(const QtStateFolder &) = delete;
    QtStateFolder &operator=(const QtStateFolder &) = delete;
    const QString &Path() const { return m_path; }

private:
    QString m_path;
    int m_lock = -1;
};

// Removes from `tempDir` what runs that were killed or crashed left there: folders named
// grajnik-qt-XXXXXX that belong to this user and that no running copy holds locked. Nothing
// else is touched, nor followed (a link of that name stays, and so does what it points to).
void RemoveStaleQtStateFolders(const QString &tempDir);

// Application-wide settings: Qt's Polish translation (so its buttons read "Tak"/"Nie"), the
// hint timing, and no application name appended to window titles.
void SetUpApplication(QApplication &app);
