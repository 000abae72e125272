#pragma once

#include "zor/base/ActivePushQueue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

class mem_block;

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

class MLPushInterface;
class MovieReader;
class VideoMedia;

// Plays the video track of a movie file as a live source: one YV12 picture
// (Y, then V at W*H, then U) every 33333 us of the engine clock, looping at
// the end of the track. The frame timer runs on the dispatcher
// "MoviePlayback"; pictures reach the sink from the push queue's thread
// "VideoOutputQueue", so a slow sink never delays the next fetch.
class MoviePlayEngine : private zor::base::ActivePushQueueConsumer<mem_block*> {
public:
    static constexpr std::chrono::microseconds kFramePeriod{33333};

    // Throws std::invalid_argument when the path is no valid UTF-8 or the file
    // cannot be opened as a movie. The sink is not owned; it must outlive the
    // engine.
    MoviePlayEngine(const std::string& path, MLPushInterface* sink);
    // Ends the timer and the queue (what is queued still reaches the sink);
    // does not deliver a stop.
    ~MoviePlayEngine() override;
    MoviePlayEngine(const MoviePlayEngine&) = delete;
    MoviePlayEngine& operator=(const MoviePlayEngine&) = delete;

    // Media change, start, then a picture every period from one period on.
    // False when the engine was stopped (it is not played again); true at
    // once while it plays.
    bool Play();
    // Ends delivery: no picture reaches the sink after the stop it delivers.
    void Stop();
    // The track time of the next picture, in seconds.
    void SetPosition(double seconds);
    double GetPosition() const;

private:
    class FrameTimer;

    void OnFetchFrame();
    void ReceiveFrame();
    void UpdateVideoMedia(unsigned width, unsigned height);
    void OnConsume(mem_block*& block) override;
    // Ends the timer and the queue; true when they ran.
    bool Halt();

    std::string m_path;
    MLPushInterface* m_sink;
    std::unique_ptr<MovieReader> m_reader;  // the fetches' own, on the dispatcher
    std::unique_ptr<VideoMedia> m_media;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    std::unique_ptr<FrameTimer> m_timer;  // made and destroyed on the dispatcher
    std::chrono::nanoseconds m_nextFire{0};
    zor::base::ActivePushQueue<mem_block*> m_queue;

    std::mutex m_control;  // Play and Stop, one at a time
    bool m_playing = false;
    bool m_stopped = false;
    mutable std::mutex m_positionMutex;
    double m_position = 0;
};

}  // namespace zor::medialib
