/*
 * Turns commands and the player's own news into one state, and tells listeners by signals. Pause,
 * Resume and SeekTo call the player first and move the state only if it did not throw; Ended and
 * Lost come in through callbacks the constructor sets. Fields are written before the signals that
 * announce them, so a slot reads the new values.
 */
#include "app/playback.h"

#include "common/u_controls.h"
#include "platform/files/files.h"
#include "platform/log.h"

#include <algorithm>

TPlayback::TPlayback(TMediaPlayer &player, QObject *parent) : QObject(parent), m_player(player)
{
    m_player.setOnEnded([this] { Ended(); });
    m_player.setOnLost([this] { Lost(); });
}

TPlayback::~TPlayback()
{
    // The callbacks hold a bare `this`, so they are emptied here; the player must therefore still
    // exist when this object is destroyed.
    m_player.setOnEnded({});
    m_player.setOnLost({});
}

qint64 TPlayback::positionUs() const
{
    switch (m_state) {
    case State::Playing:
    case State::Paused: {
        // With a length of 3000000, a heard 3020000 gives 3000000; a length of 0 sets no upper
        // bound.
        const qint64 heard = std::max<qint64>(m_player.PositionUs(), 0);
        return m_lengthUs > 0 ? std::min(heard, m_lengthUs) : heard;
    }
    case State::Ended:
        return m_lengthUs;
    case State::Stopped:
        break;
    }
    return 0;
}

void TPlayback::setPlayEnabled(bool enabled)
{
    if (enabled == m_playEnabled)
        return;
    m_playEnabled = enabled;
    emit playEnabledChanged(enabled);
}

void TPlayback::setCurrentSong(const Song &song)
{
    // Row, title and path are all compared, so the same file on another row counts as a change.
    if (song == m_currentSong)
        return;
    m_currentSong = song;
    emit currentSongChanged();
}

bool TPlayback::Play(const Song &song)
{
    if (song.path.isEmpty() || !files::FileExists(song.path)) {
        qCDebug(lcGrajnik) << "Play: no such song:" << song.path;
        return false;
    }
    const bool started = PlayFile(m_player, song.path);
    // Read after PlayFile: had a callback moved the state during that call, the comparison below
    // is with the state already told.
    const State before = m_state;
    if (started) {
        m_song = song;
        m_lengthUs = m_player.LengthUs();
        m_state = State::Playing;
    } else {
        m_song = {};
        m_lengthUs = 0;
        m_state = State::Stopped;
    }
    // A song from its beginning is news even when the state stays Playing.
    emit songChanged();
    if (m_state != before)
        emit stateChanged(m_state);
    return started;
}

void TPlayback::Stop()
{
    try {
        m_player.Stop();
    } catch (const std::exception &error) {
        // Nothing open: nothing to stop.
        qCDebug(lcGrajnik) << "Stop:" << error.what();
    }
    // Runs even when the player threw, and before `stopped`, whose slots thus find no song.
    Clear();
    emit stopped();
}

void TPlayback::Pause()
{
    if (m_state != State::Playing)
        return;
    try {
        m_player.Pause();
    } catch (const std::exception &error) {
        qCDebug(lcGrajnik) << "Pause:" << error.what();
        return;
    }
    SetState(State::Paused);
}

void TPlayback::Resume()
{
    if (m_state != State::Paused)
        return;
    try {
        m_player.Resume();
    } catch (const std::exception &error) {
        // The device would not open again: the song stays held where it was.
        qCDebug(lcGrajnik) << "Resume:" << error.what();
        return;
    }
    SetState(State::Playing);
}

void TPlayback::SeekTo(qint64 positionUs)
{
    if (!isOpen())
        return;
    // Past the length is the end: the player is never handed a position beyond it, whose frame
    // number it could not even compute.
    positionUs = std::max<qint64>(positionUs, 0);
    // With a length of 180000000, a request for 200000000 moves the player to 180000000 and ends
    // the song.
    if (m_lengthUs > 0)
        positionUs = std::min(positionUs, m_lengthUs);
    try {
        m_player.SeekTo(positionUs);
    } catch (const std::exception &error) {
        qCDebug(lcGrajnik) << "Seek:" << error.what();
        return;
    }
    // The player may have told of the end already; past the length the song has ended either way.
    if (m_lengthUs > 0 && positionUs >= m_lengthUs && isOpen())
        SetState(State::Ended);
    emit seeked(m_state == State::Ended ? m_lengthUs : positionUs);
}

void TPlayback::PlayCurrentRow()
{
    if (!m_playEnabled) {
        qCDebug(lcGrajnik) << "Play: the Play command is disabled";
        return;
    }
    emit playCurrentRow();
}

void TPlayback::SetState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void TPlayback::Clear()
{
    // Taken before the song is wiped. An ended song still counts, so the first Stop after it sends
    // songChanged and a second one does not.
    const bool hadSong = !m_song.path.isEmpty();
    m_song = {};
    m_lengthUs = 0;
    SetState(State::Stopped);
    if (hadSong)
        emit songChanged();
}

void TPlayback::Ended()
{
    // Song and length are kept, which lets positionUs go on giving the length.
    if (m_state == State::Playing)
        SetState(State::Ended);
}

void TPlayback::Lost()
{
    if (!isOpen())
        return;
    qCDebug(lcGrajnik) << "Play: the sound server took the device away";
    // Not Stop: the player is not called and `stopped` is not sent.
    Clear();
}
