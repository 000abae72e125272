#pragma once

#include <memory>
#include <string>

namespace zor::medialib {

class AudioFilePlayEngine;
class MLPushInterface;
class MoviePlayEngine;

// Plays one media file into up to two sinks: the movie engine for video, the
// audio-file engine for audio. Each engine exists only when its sink was
// given; both play from construction until destruction.
class FileReaderGraph {
public:
    // Throws what the movie engine's constructor throws (std::invalid_argument).
    // An audio file that cannot be read plays nothing and does not throw.
    FileReaderGraph(const std::string& path, MLPushInterface* video, MLPushInterface* audio);
    // Stops both engines; each delivers the stop to its sink.
    ~FileReaderGraph();
    FileReaderGraph(const FileReaderGraph&) = delete;
    FileReaderGraph& operator=(const FileReaderGraph&) = delete;

    void SeekToBeginning() {}

    bool HasMovieEngine() const { return m_movie != nullptr; }
    bool HasAudioEngine() const { return m_audio != nullptr; }

private:
    std::string m_path;
    std::shared_ptr<MoviePlayEngine> m_movie;
    std::shared_ptr<AudioFilePlayEngine> m_audio;
};

}  // namespace zor::medialib
