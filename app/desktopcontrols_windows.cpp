#include "app/desktopcontrols.h"

#include "app/Unit1.h"

#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

namespace {

// The media keys, wherever the focus is in the program: Play plays the current row as the Play
// command does (nothing while it is disabled), Stop stops, Play/Pause does the one that fits.
class MediaKeys : public QObject {
public:
    explicit MediaKeys(TForm1 &form) : m_form(form) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_MediaPlay:
            m_form.ui().pm1_Odtworz->trigger();
            return true;
        case Qt::Key_MediaStop:
            m_form.pm1_StopClick();
            return true;
        case Qt::Key_MediaTogglePlayPause:
            if (m_form.PlayingSong().path.isEmpty())
                m_form.ui().pm1_Odtworz->trigger();
            else
                m_form.pm1_StopClick();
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
