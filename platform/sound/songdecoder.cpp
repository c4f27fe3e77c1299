#include "platform/sound/songdecoder.h"

#include "platform/sound/sound_library.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace {

class MemoryBytes final : public SongBytes {
public:
    explicit MemoryBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 Size() const override { return m_bytes.size(); }
    qint64 ReadAt(qint64 offset, char *into, qint64 count) override
    {
        if (offset < 0 || offset >= m_bytes.size() || count <= 0)
            return 0;
        const qint64 n = std::min(count, m_bytes.size() - offset);
        std::memcpy(into, m_bytes.constData() + offset, static_cast<size_t>(n));
        return n;
    }

private:
    QByteArray m_bytes;
};

} // namespace

std::unique_ptr<SongBytes> SongBytesInMemory(QByteArray bytes)
{
    return std::make_unique<MemoryBytes>(std::move(bytes));
}

// The bytes libsndfile reads: the song's own, with the few that mending replaces or inserts.
class SongDecoder::View {
public:
    explicit View(std::unique_ptr<SongBytes> bytes) : m_bytes(std::move(bytes))
    {
        m_size = m_bytes->Size();
        m_pieces.push_back({0, m_size, {}});
    }

    qint64 Size() const { return m_size; }

    qint64 ReadAt(qint64 offset, char *into, qint64 count) const
    {
        qint64 done = 0;
        qint64 start = 0;
        for (const Piece &piece : m_pieces) {
            const qint64 end = start + piece.size;
            if (offset + done < end && done < count) {
                const qint64 inside = offset + done - start;
                const qint64 wanted = std::min(count - done, piece.size - inside);
                qint64 got = wanted;
                if (piece.bytes.isEmpty())
                    got = m_bytes->ReadAt(piece.from + inside, into + done, wanted);
                else
                    std::memcpy(into + done, piece.bytes.constData() + inside, static_cast<size_t>(wanted));
                done += got;
                if (got < wanted)
                    break;
            }
            start = end;
        }
        return done;
    }

    QByteArray Read(qint64 offset, qint64 count) const
    {
        QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(0, std::min(count, m_size - offset))), '\0');
        bytes.truncate(static_cast<qsizetype>(ReadAt(offset, bytes.data(), bytes.size())));
        return bytes;
    }

    void Replace(qint64 at, const QByteArray &bytes)
    {
        const size_t first = SplitAt(at);
        const size_t last = SplitAt(at + bytes.size());
        m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(first),
                       m_pieces.begin() + static_cast<std::ptrdiff_t>(last));
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(first), Piece{0, bytes.size(), bytes});
    }

    void Insert(qint64 at, const QByteArray &bytes)
    {
        const size_t index = SplitAt(at);
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(index), Piece{0, bytes.size(), bytes});
        m_size += bytes.size();
    }

    void DropFront(qint64 count)
    {
        const size_t index = SplitAt(count);
        m_pieces.erase(m_pieces.begin(), m_pieces.begin() + static_cast<std::ptrdiff_t>(index));
        m_size -= count;
    }

    // libsndfile's place in the view.
    qint64 position = 0;

private:
    // A piece of the view: the song's bytes [from, from + size), or `bytes` when there are any.
    struct Piece {
        qint64 from = 0;
        qint64 size = 0;
        QByteArray bytes;
    };

    // The index of the piece that starts at `at` (0 <= at <= m_size), splitting one if need be.
    size_t SplitAt(qint64 at)
    {
        qint64 start = 0;
        for (size_t i = 0; i < m_pieces.size(); ++i) {
            if (start == at)
                return i;
            const qint64 end = start + m_pieces[i].size;
            if (at < end) {
                const qint64 head = at - start;
                Piece tail{m_pieces[i].from + head, m_pieces[i].size - head,
                           m_pieces[i].bytes.isEmpty() ? QByteArray() : m_pieces[i].bytes.mid(head)};
                m_pieces[i].size = head;
                if (!m_pieces[i].bytes.isEmpty())
                    m_pieces[i].bytes.truncate(static_cast<qsizetype>(head));
                m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(tail));
                return i + 1;
            }
            start = end;
        }
        return m_pieces.size();
    }

    std::unique_ptr<SongBytes> m_bytes;
    std::vector<Piece> m_pieces;
    qint64 m_size = 0;
};

namespace {

using View = SongDecoder::View;

sf_count_t ViewLength(void *view)
{
    return static_cast<View *>(view)->Size();
}

sf_count_t ViewSeek(sf_count_t offset, int whence, void *data)
{
    View *view = static_cast<View *>(data);
    const sf_count_t base = whence == SEEK_CUR ? view->position : whence == SEEK_END ? view->Size() : 0;
    if (base + offset < 0)
        return -1;
    view->position = base + offset;
    return view->position;
}

sf_count_t ViewRead(void *into, sf_count_t count, void *data)
{
    View *view = static_cast<View *>(data);
    const qint64 n = view->ReadAt(view->position, static_cast<char *>(into), count);
    view->position += n;
    return n;
}

sf_count_t ViewWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t ViewTell(void *view)
{
    return static_cast<View *>(view)->position;
}

quint32 Le32(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// --- WAV ---------------------------------------------------------------------------------------

// Four printable characters, as every chunk's name is.
bool IsChunkName(const QByteArray &bytes, qsizetype at)
{
    if (bytes.size() < at + 4)
        return false;
    for (qsizetype i = at; i < at + 4; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E)
            return false;
    return true;
}

// A chunk header at `at` whose chunk lies inside the file (the samples may run past a cut end).
bool IsChunkAt(const View &view, qint64 at)
{
    const QByteArray header = view.Read(at, 8);
    if (header.size() < 8 || !IsChunkName(header, 0))
        return false;
    return header.startsWith("data") || at + 8 + Le32(header, 4) <= view.Size();
}

// Mends the habits of WAV writers that libsndfile refuses. True when anything was mended.
bool MendWav(View &view)
{
    bool mended = false;
    if (view.Read(0, 4) == "BW64") { // RF64 under the broadcasters' name
        view.Replace(0, "RF64");
        mended = true;
    }
    const QByteArray head = view.Read(0, 12);
    if (head.size() < 12 || !(head.startsWith("RIFF") || head.startsWith("RF64")) || head.mid(8) != "WAVE")
        return mended;
    constexpr int kMostChunks = 10000;
    qint64 at = 12;
    for (int chunk = 0; chunk < kMostChunks && at + 8 <= view.Size(); ++chunk) {
        if (!IsChunkAt(view, at))
            break;
        const QByteArray header = view.Read(at, 8);
        const quint32 size = Le32(header, 4);
        if (header.startsWith("data")) {
            // A streaming writer leaves the size at 0 and the samples run to the end of the
            // file; a data chunk that is really empty has the next chunk right after it.
            if (size == 0 && head.startsWith("RIFF") && at + 8 < view.Size() && !IsChunkAt(view, at + 8)) {
                view.Replace(at + 4, "\xFF\xFF\xFF\xFF");
                mended = true;
            }
            break;
        }
        at += 8 + qint64(size);
        if (size % 2 != 0) {
            // A pad byte is a zero; where the next chunk's name starts instead, the writer left
            // the pad out.
            if (view.Read(at, 1) != QByteArray(1, '\0') && IsChunkAt(view, at)) {
                view.Insert(at, QByteArray(1, '\0'));
                mended = true;
            }
            ++at;
        }
    }
    return mended;
}

// --- MP3 ---------------------------------------------------------------------------------------

struct FrameHeader {
    int length = 0;
    int kind = 0; // version, layer and sample rate: the same in every frame of a stream
};

// The MPEG audio frame header at `p` (4 bytes), or a length of 0.
FrameHeader ParseFrameHeader(const unsigned char *p)
{
    static constexpr int kBitrates[2][3][16] = {
        // MPEG 1: layers I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        // MPEG 2 and 2.5
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static constexpr int kRates[4] = {44100, 48000, 32000, 0};
    FrameHeader frame;
    const int version = (p[1] >> 3) & 3;     // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = 4 - ((p[1] >> 1) & 3); // 1..3; 4 is reserved
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 || rateIndex == 3)
        return frame;
    const bool mpeg1 = version == 3;
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    if (bitrate == 0) // free format or a bad index
        return frame;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int padding = (p[2] >> 1) & 1;
    if (layer == 1)
        frame.length = (12 * bitrate / rate + padding) * 4;
    else
        frame.length = (layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
    frame.kind = version << 4 | layer << 2 | rateIndex;
    return frame;
}

constexpr int kLongestFrame = 2881;
constexpr int kChainedFrames = 4;

// Whether `kChainedFrames` frames of one stream follow each other from `at`.
bool FramesChainFrom(const QByteArray &bytes, qsizetype at)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    int kind = -1;
    for (int frame = 0; frame < kChainedFrames; ++frame) {
        if (at + 4 > bytes.size())
            return false;
        const FrameHeader header = ParseFrameHeader(data + at);
        if (header.length == 0 || (kind >= 0 && header.kind != kind))
            return false;
        kind = header.kind;
        at += header.length;
    }
    return true;
}

// Starts the view at the first frame when junk stands before it: libsndfile looks for a frame
// only at the start or right after an ID3v2 tag. True when a frame was found.
bool MendMp3(View &view)
{
    qint64 start = 0;
    for (;;) { // ID3v2 tags, one after another
        const QByteArray tag = view.Read(start, 10);
        if (tag.size() < 10 || !tag.startsWith("ID3") || (tag[6] | tag[7] | tag[8] | tag[9]) & 0x80)
            break;
        qint64 size = 0;
        for (int i = 6; i < 10; ++i)
            size = size << 7 | tag[i];
        start += 10 + size + ((tag[5] & 0x10) ? 10 : 0);
    }
    constexpr qint64 kSearched = 128 * 1024;
    const QByteArray bytes = view.Read(start, kSearched + kChainedFrames * kLongestFrame);
    const qsizetype end = std::min<qsizetype>(bytes.size(), kSearched);
    for (qsizetype at = 0; at < end; ++at) {
        if (static_cast<unsigned char>(bytes[at]) == 0xFF && FramesChainFrom(bytes, at)) {
            view.DropFront(start + at);
            return true;
        }
    }
    return false;
}

// --- libsndfile ----------------------------------------------------------------------------------

bool ReaderTakes(const SongReader &reader, int format)
{
    const auto holds = [](std::span<const int> kinds, int kind) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    return holds(reader.containers, format & SF_FORMAT_TYPEMASK) || holds(reader.codings, format & SF_FORMAT_SUBMASK);
}

// True when anything was mended.
bool Mend(View &view, SongMending mending)
{
    switch (mending) {
    case SongMending::None:
        return false;
    case SongMending::WavChunks:
        return MendWav(view);
    case SongMending::Mp3Frames:
        return MendMp3(view);
    }
    return false;
}

enum class Opening { Opened, Refused, Empty, Unfit };

constexpr int kMostChannels = 8;
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 384000;

} // namespace

struct SongDecoder::Attempt {
    Opening result = Opening::Refused;
    std::string why;
};

SongDecoder::Attempt SongDecoder::OpenView()
{
    const SndfileLibrary &sf = Sndfile();
    static SF_VIRTUAL_IO io{ViewLength, ViewSeek, ViewRead, ViewWrite, ViewTell};
    m_view->position = 0;
    SF_INFO info{};
    SNDFILE *file = sf.sf_open_virtual(&io, SFM_READ, &info, m_view.get());
    if (!file)
        return {Opening::Refused, sf.sf_strerror(nullptr)};
    Attempt attempt{Opening::Opened, {}};
    if (!ReaderTakes(*m_reader, info.format))
        attempt = {Opening::Unfit, m_reader->otherKind};
    else if (info.channels < 1 || info.channels > kMostChannels)
        attempt = {Opening::Unfit, "nieobsługiwana liczba kanałów"};
    else if (info.samplerate < kLowestRate || info.samplerate > kHighestRate)
        attempt = {Opening::Unfit, "nieobsługiwana częstotliwość próbkowania"};
    else if (info.frames <= 0)
        attempt = {Opening::Empty, "plik nie zawiera dźwięku"};
    if (attempt.result != Opening::Opened) {
        sf.sf_close(file);
        return attempt;
    }
    if (m_file)
        sf.sf_close(m_file);
    m_file = file;
    m_rate = info.samplerate;
    m_channels = info.channels;
    m_frames = info.frames;
    return attempt;
}

std::unique_ptr<SongDecoder> SongDecoder::Open(std::unique_ptr<SongBytes> bytes, const SongReader &reader,
                                               std::string *why)
{
    std::unique_ptr<SongDecoder> song(new SongDecoder);
    song->m_view = std::make_unique<View>(std::move(bytes));
    song->m_reader = &reader;
    Attempt attempt = song->OpenView();
    // Mending is tried only where libsndfile found nothing to play, never on a file of
    // another kind than the reader's.
    if (attempt.result == Opening::Refused || attempt.result == Opening::Empty) {
        if (Mend(*song->m_view, reader.mending)) {
            const Attempt again = song->OpenView();
            if (again.result == Opening::Opened || again.result == Opening::Unfit)
                attempt = again;
        }
    }
    if (attempt.result != Opening::Opened) {
        *why = attempt.why;
        return nullptr;
    }
    // A header may promise samples that cannot be decoded: the first of them must come out.
    if (!song->ReadFirstBlock()) {
        *why = "plik nie zawiera dźwięku";
        return nullptr;
    }
    return song;
}

bool SongDecoder::ReadFirstBlock()
{
    m_first.resize(static_cast<size_t>(kFirstBlockFrames * m_channels));
    m_firstFrames = Decode(m_first.data(), kFirstBlockFrames);
    m_firstTaken = 0;
    return m_firstFrames > 0;
}

SongDecoder::~SongDecoder()
{
    if (m_file)
        Sndfile().sf_close(m_file);
}

qint64 SongDecoder::Read(float *samples, qint64 frames)
{
    if (m_firstTaken < m_firstFrames) {
        const qint64 n = std::min(frames, m_firstFrames - m_firstTaken);
        std::copy_n(m_first.begin() + m_firstTaken * m_channels, n * m_channels, samples);
        m_firstTaken += n;
        return n;
    }
    return Decode(samples, frames);
}

qint64 SongDecoder::Decode(float *samples, qint64 frames)
{
    const sf_count_t got = std::max<sf_count_t>(0, Sndfile().sf_readf_float(m_file, samples, frames));
    // Floating-point songs may hold anything, and the sound device wants -1..1.
    for (float *s = samples; s < samples + got * m_channels; ++s)
        *s = std::isfinite(*s) ? std::clamp(*s, -1.0f, 1.0f) : 0.0f;
    return got;
}

bool SongDecoder::Rewind()
{
    // Some codings cannot seek (GSM 6.10), and an MP3 decoder may lose its way after a seek
    // in a damaged stream: then the song is read from its start again.
    if (Sndfile().sf_seek(m_file, 0, SEEK_SET) == 0 && ReadFirstBlock())
        return true;
    const int rate = m_rate;
    const int channels = m_channels;
    return OpenView().result == Opening::Opened && m_rate == rate && m_channels == channels && ReadFirstBlock();
}

bool SongDecoder::Seek(qint64 frame)
{
    if (frame <= 0)
        return Rewind();
    if (Sndfile().sf_seek(m_file, frame, SEEK_SET) == frame) {
        m_firstFrames = 0;
        m_firstTaken = 0;
        return true;
    }
    // A coding that cannot seek: decoded from the start up to the frame.
    if (!Rewind())
        return false;
    std::vector<float> skipped(static_cast<size_t>(kFirstBlockFrames * m_channels));
    for (qint64 left = frame; left > 0;) {
        const qint64 got = Read(skipped.data(), std::min(left, kFirstBlockFrames));
        if (got <= 0)
            return false;
        left -= got;
    }
    return true;
}
