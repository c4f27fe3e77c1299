#include "app/desktopcontrols.h"

#include "app/Unit1.h"
#include "app/playback.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// The media keys, wherever the focus is in the program, reach the playback: Play goes on with a
// paused song, else plays the current row as the Play command does (nothing while it is
// disabled); Pause holds, Stop stops, Play/Pause does the one that fits.
class MediaKeys : public QObject {
public:
    explicit MediaKeys(TForm1 &form) : m_form(form) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        TPlayback &playback = m_form.Playback();
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_MediaPlay:
            if (playback.state() == TPlayback::State::Paused)
                playback.Resume();
            else if (playback.state() != TPlayback::State::Playing)
                playback.PlayCurrentRow();
            return true;
        case Qt::Key_MediaPause:
            playback.Pause();
            return true;
        case Qt::Key_MediaStop:
            playback.Stop();
            return true;
        case Qt::Key_MediaTogglePlayPause:
            if (playback.state() == TPlayback::State::Playing)
                playback.Pause();
            else if (playback.state() == TPlayback::State::Paused)
                playback.Resume();
            else
                playback.PlayCurrentRow();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    TForm1 &m_form;
};

} // namespace

std::unique_ptr<QObject> StartDesktopControls(TForm1 &form)
{
    return std::make_unique<MediaKeys>(form);
}
