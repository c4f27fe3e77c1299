#include "app/desktopcontrols.h"

#include "app/Unit1.h"
#include "app/mpris.h"

#include <QTimer>

std::unique_ptr<QObject> StartDesktopControls(TForm1 &form)
{
    auto mpris = std::make_unique<TMprisService>(form.Playback(), form);
    // The desktop's player controls find the program once its window is up.
    QTimer::singleShot(0, mpris.get(), [service = mpris.get()] { service->Register(); });
    return mpris;
}
