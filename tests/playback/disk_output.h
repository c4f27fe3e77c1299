#pragma once

// SDL's disk driver as the sound card: it writes every sample the device plays into a file, in
// the format the device was opened with. These read the samples back and look for tones.
#include "platform/sound/mediaplayer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

void UseDiskDriver(const QString &outputPath, int delayMs = 5);
bool WriteBytes(const QString &path, const QByteArray &bytes);
QByteArray ReadAll(const QString &path);

int BytesPerFrame(const SoundDeviceFormat &device);
// The first channel of raw device samples, scaled to -1..1.
std::vector<double> FirstChannel(const QByteArray &raw, const SoundDeviceFormat &device);

// Amplitude of the `frequency` component of samples [from, from + count) (a sine of amplitude A
// gives about A).
double Goertzel(const std::vector<double> &samples, size_t from, size_t count, double frequency, double rate);
double Rms(const std::vector<double> &samples, size_t from, size_t count);
// The first sample louder than a whisper, and one past the last; samples.size() and 0 when all
// is silent.
size_t FirstSound(const std::vector<double> &samples);
size_t EndOfSound(const std::vector<double> &samples);

// Waits (without judging how long it took) until the file holds `bytes`; false after a minute.
bool WaitForOutput(const QString &path, qint64 bytes);
// Runs the event loop until no sound device is open; false after a minute.
bool WaitForDeviceClosed();
// The threads of this process that SDL runs for open sound devices: each wakes for every buffer.
int SdlAudioThreads();
