#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

// Plays an audio file (anything AudioFileReader decodes) on a PulseAudio
// sink, once or over and over, from a "Play Wave File Thread" of its own
// that exists from the first play until Stop. A single play reports its end
// through `stopped` on that thread after the file's length; the player
// stays playing (silence) until Stop.
class PulseFilePlayer {
public:
    explicit PulseFilePlayer(std::function<void()> stopped,
                             std::string logName = "PulseFilePlayer");
    ~PulseFilePlayer();
    PulseFilePlayer(const PulseFilePlayer&) = delete;
    PulseFilePlayer& operator=(const PulseFilePlayer&) = delete;

    // Starts the play thread when there is none and plays `path` on `sink`
    // (empty: the server's default), replacing what played before. A file
    // that cannot be decoded plays as nothing and a single play of it ends
    // at once. False when no stream can be opened on the sink; the play
    // thread is then ended.
    bool Play(const std::string& sink, const std::string& path, bool loop);
    // Ends the play and the thread; false when there was no thread.
    bool Stop();
    // The play thread exists.
    bool IsPlaying() const;
    // Muted output plays silence; takes effect at once, also on a play
    // started later.
    void SetMuted(bool muted) { m_muted->store(muted); }
    // The length of the file of the last play, in seconds.
    double Duration() const;

private:
    struct Current;
    bool StartOnPlayThread(const std::string& sink, const std::string& path, bool loop);
    void StopOnPlayThread();
    void JoinRetired();

    std::function<void()> m_stopped;
    std::string m_logName;
    std::shared_ptr<std::atomic<bool>> m_muted;
    // Guards the dispatcher pointer and the whole start of a play.
    mutable std::recursive_mutex m_playLock;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    // Whether m_dispatcher exists, for queries from the play thread itself
    // (a playback-stopped slot) while a start or stop holds the lock.
    std::atomic<bool> m_hasThread{false};
    // A play thread stopped from inside its own handler: joined by the next
    // Play, Stop or the destructor from another thread.
    std::unique_ptr<zor::net::IOChannelDispatcher> m_retired;
    std::unique_ptr<Current> m_play;  // the play thread only
    unsigned m_generation = 0;        // the play thread only
    std::atomic<double> m_duration{0.0};
};

}  // namespace zor::medialib
