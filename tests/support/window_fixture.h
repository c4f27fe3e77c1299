#pragma once

#include "app/Unit1.h"
#include "app/u_opc.h"
#include "platform/sound/mediaplayer.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

// A media player that records what the program asked of it. Open fails for names in
// `unplayable`; Stop, Pause, Resume and SeekTo fail when nothing is open, as the real one does;
// a seek to the length or past it ends the song (and tells so when it was playing).
class FakePlayer : public TMediaPlayer {
public:
    QStringList calls;
    QStringList unplayable;
    bool isOpen = false;
    bool playing = false;

    void Close() override;
    void setFileName(const QString &fileName) override;
    QString FileName() const override { return m_fileName; }
    void Open() override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void SeekTo(qint64 positionUs) override;
    qint64 PositionUs() const override { return positionUs; }
    qint64 LengthUs() const override { return isOpen ? lengthUs : 0; }
    // The song plays to its end, as a real player tells it.
    void End()
    {
        playing = false;
        TellEnded();
    }
    // The sound server takes the device away.
    void Lose()
    {
        playing = false;
        TellLost();
    }

    // What a test makes the player report: the heard position and the open song's length.
    qint64 positionUs = 0;
    qint64 lengthUs = 180'000'000;
    // Runs inside Open, as a real player waits there for the sound device.
    std::function<void()> whileOpening;
    // Pause fails, as a player that cannot pause does.
    bool cannotPause = false;

private:
    QString m_fileName;
};

// A program folder in a temporary directory (executable "brzmik", songs in "utwory/") with the
// main window and the options window made as the program makes them, on a fake player.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the windows and shows the main window, waiting until it is active (unless a message
    // box is expected to take the activation).
    void Start(bool waitUntilActive = true);
    QString ProgramDir() const { return m_dir.path(); }
    QString SongsFolder() const { return m_dir.path() + QStringLiteral(u"/utwory"); }
    void WriteFile(const QString &relativePath, const QByteArray &content = QByteArray("x"));
    QByteArray ReadProgramFile(const QString &relativePath) const;

    // The song names of the list, top to bottom, and the current row's name.
    QStringList ListedNames() const;

    TForm1 &form() { return *m_form; }
    TfrmOpcje &options() { return *m_options; }
    FakePlayer &player() { return *m_player; }

private:
    QTemporaryDir m_dir;
    FakePlayer *m_player = nullptr;
    // The main window reads the options window: it goes first.
    std::unique_ptr<TfrmOpcje> m_options;
    std::unique_ptr<TForm1> m_form;
};

// Runs `answer` on the next modal widget that appears (a message box, a dialog) and returns at
// once; the caller then starts what opens the modal. Gives up after a few seconds.
void AnswerNextModal(std::function<void(QWidget *)> answer);

// The text of a message box and its caption, captured by AnswerNextModal callbacks.
struct SeenBox {
    QString caption;
    QString text;
};
// Presses the button with this Qt standard role (QMessageBox::Yes, ::No, ::Ok) on a message box.
void PressMessageBoxButton(QWidget *box, int standardButton, SeenBox *seen = nullptr);

// Runs the event loop until it has nothing left to do: every queued call, posted event, window
// system event and due timer the steps before left behind is handled. What a check after it
// does not see did not happen in answer to those steps (work on a thread or a later timer aside).
void DrainEvents();
