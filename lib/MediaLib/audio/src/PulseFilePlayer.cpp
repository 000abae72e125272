#include "zor/medialib/PulseFilePlayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zor/log/Category.h"
#include "zor/medialib/AudioFileReader.h"
#include "zor/net/DeadlineTimer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/ReleaseOffThread.h"
#include "zor/platform/PulseIntrospect.h"
#include "zor/platform/PulseStream.h"

namespace zor::medialib {

namespace {

using zor::platform::PulseConnection;
using zor::platform::PulseStream;

constexpr unsigned kDefaultRate = 48000;
// Tones and notification sounds are short; longer files are cut here.
constexpr std::size_t kMaxSeconds = 600;

}  // namespace

// One play: the decoded file, the stream and the end timer.
struct PulseFilePlayer::Current {
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    std::size_t position = 0;  // main loop thread only
    bool loop = false;
    std::shared_ptr<std::atomic<bool>> muted;
    std::unique_ptr<PulseStream> stream;
    std::unique_ptr<zor::net::DeadlineTimer> timer;

    std::size_t Fill(void* buffer, std::size_t frames) {
        auto* out = static_cast<std::int16_t*>(buffer);
        const auto& data = *samples;
        std::size_t written = 0;
        while (written < frames && !data.empty()) {
            if (position >= data.size()) {
                if (!loop) {
                    break;
                }
                position = 0;
            }
            const std::size_t n = std::min(frames - written, data.size() - position);
            std::memcpy(out + written, data.data() + position, n * sizeof(std::int16_t));
            position += n;
            written += n;
        }
        if (muted->load()) {
            std::memset(out, 0, written * sizeof(std::int16_t));
        }
        return written;
    }
};

PulseFilePlayer::PulseFilePlayer(std::function<void()> stopped, std::string logName)
    : m_stopped(std::move(stopped)),
      m_logName(std::move(logName)),
      m_muted(std::make_shared<std::atomic<bool>>(false)) {}

PulseFilePlayer::~PulseFilePlayer() {
    Stop();
    if (m_retired) {
        // Destroyed inside the retired thread's own handler: nothing of the
        // player is left to join it, so another thread ends it once that
        // handler returns.
        zor::net::ReleaseOffThread(
            std::make_shared<std::unique_ptr<zor::net::IOChannelDispatcher>>(std::move(m_retired)));
    }
}

void PulseFilePlayer::JoinRetired() {
    std::unique_ptr<zor::net::IOChannelDispatcher> retired;
    {
        std::lock_guard lock(m_playLock);
        if (m_retired && !m_retired->IsOwnThread()) {
            retired = std::move(m_retired);
        }
    }
    // Joined without the lock: the handler it waits for may take it.
    retired.reset();
}

bool PulseFilePlayer::IsPlaying() const {
    return m_hasThread.load();
}

double PulseFilePlayer::Duration() const {
    return m_duration.load();
}

bool PulseFilePlayer::Play(const std::string& sink, const std::string& path, bool loop) {
    JoinRetired();
    std::lock_guard lock(m_playLock);
    if (!m_dispatcher) {
        m_dispatcher = zor::net::IOChannelDispatcher::Create("Play Wave File Thread",
                                                             zor::base::Thread::Normal);
        m_hasThread.store(true);
    }
    if (m_dispatcher->SyncCall([&] { return StartOnPlayThread(sink, path, loop); })) {
        return true;
    }
    // Nothing plays after a failed start (the previous play was ended), so
    // the device does not stay "playing" and refuse the next tone.
    Stop();
    return false;
}

bool PulseFilePlayer::Stop() {
    JoinRetired();
    std::lock_guard lock(m_playLock);
    if (!m_dispatcher) {
        return false;
    }
    if (m_dispatcher->IsOwnThread()) {
        // Stopped from the play thread itself (a playback-stopped slot):
        // the thread cannot join itself; it is kept and joined later from
        // another thread, after this handler has returned.
        StopOnPlayThread();
        m_retired = std::move(m_dispatcher);
        m_hasThread.store(false);
        return true;
    }
    m_dispatcher->SyncCall([this] { StopOnPlayThread(); });
    m_dispatcher.reset();
    m_hasThread.store(false);
    return true;
}

void PulseFilePlayer::StopOnPlayThread() {
    ++m_generation;
    if (m_play) {
        if (m_play->timer) {
            m_play->timer->cancel();
        }
        if (m_play->stream) {
            m_play->stream->Close();
        }
        m_play.reset();
    }
}

bool PulseFilePlayer::StartOnPlayThread(const std::string& sink, const std::string& path,
                                        bool loop) {
    auto& log = zor::log::Category::GetInstance(m_logName);
    log.Trace("%s: strFileName: %s", "PlayAudioFile", path.c_str());
    StopOnPlayThread();
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    if (!connection) {
        log.Error("%s: %s", "PlayAudioFile", error.c_str());
        return false;
    }
    unsigned rate = kDefaultRate;
    zor::platform::PulseDeviceDetails device;
    if (!sink.empty() &&
        zor::platform::GetPulseDeviceDetails(*connection, true, sink, device, error) &&
        device.rate != 0) {
        rate = device.rate;
    }
    // The whole file is decoded before the stream starts: the stream's
    // callback must not wait for the disk.
    auto samples = std::make_shared<std::vector<std::int16_t>>();
    double duration = 0.0;
    try {
        AudioFileReader reader(1, 16, 2, rate);
        reader.Open(path);
        if (reader.GetFileSampleRate() != 0) {
            duration = static_cast<double>(reader.GetLength()) / reader.GetFileSampleRate();
        }
        const std::size_t limit = static_cast<std::size_t>(rate) * kMaxSeconds;
        std::vector<std::int16_t> block(4096);
        for (;;) {
            const unsigned n = reader.ReadSamples(block.data(), block.size());
            if (n == 0 || samples->size() >= limit) {
                break;
            }
            samples->insert(samples->end(), block.begin(), block.begin() + n);
        }
        if (samples->size() > limit) {
            samples->resize(limit);
            duration = static_cast<double>(kMaxSeconds);
        }
    } catch (const AudioFileReaderException& e) {
        log.Error("%s: AudioFileOpenURL return error: %d", "PlayAudioFile",
                  static_cast<int>(AudioFileReader::kNotOpen));
        log.Debug("%s: %s", "PlayAudioFile", e.what());
        samples->clear();
        duration = 0.0;
    }
    m_duration.store(duration);
    log.Trace("%s:  output device is: %s", "PlayAudioFile", sink.c_str());

    auto play = std::make_unique<Current>();
    play->samples = samples;
    play->loop = loop;
    play->muted = m_muted;
    play->stream = std::make_unique<PulseStream>(connection);
    zor::platform::PulseStreamConfig config;
    config.direction = zor::platform::PulseDirection::Playback;
    config.format = zor::platform::PulseSampleFormat::S16;
    config.rate = rate;
    config.channels = 1;
    config.device = sink;
    config.name = "Velmora file play";
    // A short buffer, so that mute and stop are heard at once.
    config.buffer.targetLength = rate / 20;
    config.buffer.minRequest = rate / 100;
    PulseStream::Callbacks callbacks;
    Current* raw = play.get();
    callbacks.playback = [raw](void* buffer, std::size_t frames) {
        return raw->Fill(buffer, frames);
    };
    if (!play->stream->Open(config, std::move(callbacks), error)) {
        log.Error("%s: %s", "PlayAudioFile", error.c_str());
        return false;
    }
    if (!loop) {
        // A file without a length (or a rate of 0) ends at once.
        play->timer = std::make_unique<zor::net::DeadlineTimer>(*m_dispatcher);
        play->timer->expires_after(
            std::chrono::microseconds(static_cast<std::int64_t>(std::max(0.0, duration) * 1e6)));
        const unsigned generation = ++m_generation;
        play->timer->async_wait([this, generation](const boost::system::error_code& ec) {
            // An expiry already queued when a newer play replaced this one
            // is not that play's end.
            if (!ec && generation == m_generation && m_stopped) {
                m_stopped();
            }
        });
    }
    m_play = std::move(play);
    return true;
}

}  // namespace zor::medialib
