#pragma once

#include <QObject>

class QSocketNotifier;

// The signals that ask a program to end: SIGTERM (kill, the end of a desktop session), SIGINT
// (Ctrl+C) and SIGHUP (a closed terminal); on Windows, a console's Ctrl+C (SIGINT), Ctrl+Break,
// closing (SIGTERM) and the end of the session while the program has a console (another
// program's WM_CLOSE is a close of the window, which Qt gives the window itself). While an object of this class lives,
// each of them is caught and reported by `Received` on the thread that made the object, from its event loop: the
// handler itself only writes the signal's number into a pipe, so whatever the program was doing
// when the signal came (a settings file being written) runs to its end first. One object at a
// time; when it is destroyed the signals end the process again as they do by default.
class EndSignals : public QObject {
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

    // Whether the handlers are in place; false when the pipe could not be made (the signals then
    // keep their default action).
    bool Installed() const { return m_installed; }

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};
