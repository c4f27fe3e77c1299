#pragma once

#include <QObject>

#include <memory>

class TForm1;

// The desktop's player controls, over the playback (TPlayback): on Linux the MPRIS 2
// service on the session bus (app/mpris), on Windows the keyboard's media keys (Play, Play/Pause,
// Stop), which reach the program as key events. Started once the window is up; they end with
// the object returned.
std::unique_ptr<QObject> StartDesktopControls(TForm1 &form);
