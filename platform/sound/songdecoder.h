#pragma once

#include "platform/sound/songformats.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

// Where a song's bytes come from: its file, or bytes in memory (the fuzzer).
class SongBytes {
public:
    virtual ~SongBytes() = default;
    virtual qint64 Size() const = 0;
    // Up to `count` bytes from `offset`; fewer at the end, none on a read error.
    virtual qint64 ReadAt(qint64 offset, char *into, qint64 count) = 0;
};

std::unique_ptr<SongBytes> SongBytesInMemory(QByteArray bytes);
// The song file at the native path `native`, open for reading; nullptr, with the reason in
// *why, for a file that cannot be opened without waiting, is no regular file or is empty.
std::unique_ptr<SongBytes> OpenSongFile(const QByteArray &native, std::string *why);

// A song read by libsndfile with the reader its extension's row gives, decoded a block at a time
// (the first block ahead, which tells that it decodes); nothing more of the file is held. A few habits of writers that
// libsndfile refuses are mended on the way in, without touching the file: a BW64 file (RF64 by
// another name), an odd-sized chunk written without its pad byte, a streamed WAV that left its
// data size at 0, and an MP3 whose first frame comes after junk (a cut start, padding after a
// tag).
class SongDecoder {
public:
    // nullptr, with the reason in *why, for a song that cannot be played: unreadable, of
    // another kind than its reader's, without a single sample, or of a channel count or rate
    // no sound device takes (1 to 8 channels, 1000 to 384000 frames a second). The reader
    // (a row's, as a rule) must outlive the decoder.
    static std::unique_ptr<SongDecoder> Open(std::unique_ptr<SongBytes> bytes, const SongReader &reader,
                                             std::string *why);
    ~SongDecoder();

    int Rate() const { return m_rate; }
    int Channels() const { return m_channels; }
    // Frames in the song as its header tells them (an MP3's may be an estimate).
    qint64 Frames() const { return m_frames; }

    // Decodes up to `frames` frames of interleaved samples in -1..1 into `samples` (room for
    // frames x Channels()); 0 at the end of the song or on an error.
    qint64 Read(float *samples, qint64 frames);

    // Back to the first sample; false when the song cannot be read again.
    bool Rewind();

    // To `frame` (0 <= frame < Frames()): the next Read starts there, exactly for every coding
    // libsndfile can seek in (an MP3 within its decoder's accuracy); codings that cannot seek are
    // read up to it from the start. False when the song cannot be read there.
    bool Seek(qint64 frame);

    class View;

private:
    struct Attempt;

    SongDecoder() = default;
    // Opens the view with libsndfile again, from its start.
    Attempt OpenView();
    // Decodes the first block ahead, which tells that the song can be decoded from where it
    // stands; Read gives it out first.
    bool ReadFirstBlock();
    qint64 Decode(float *samples, qint64 frames);

    static constexpr qint64 kFirstBlockFrames = 1152; // an MP3 frame

    std::unique_ptr<View> m_view;
    const SongReader *m_reader = nullptr;
    struct sf_private_tag *m_file = nullptr; // libsndfile's SNDFILE
    int m_rate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
    std::vector<float> m_first;
    qint64 m_firstFrames = 0;
    qint64 m_firstTaken = 0;
};
