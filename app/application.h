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

// Application-wide settings: Qt's Polish translation (so its buttons read "Tak"/"Nie"), the
// hint timing, and no application name appended to window titles.
void SetUpApplication(QApplication &app);
