#include "zor/medialib/FileReaderGraph.h"

#include "zor/medialib/AudioFilePlayEngine.h"
#include "zor/medialib/MoviePlayEngine.h"

namespace zor::medialib {

FileReaderGraph::FileReaderGraph(const std::string& path, MLPushInterface* video,
                                 MLPushInterface* audio)
    : m_path(path) {
    if (video != nullptr) {
        m_movie = std::make_shared<MoviePlayEngine>(path, video);
        m_movie->Play();
    }
    if (audio != nullptr) {
        m_audio = std::make_shared<AudioFilePlayEngine>(path, audio);
        m_audio->Play();
    }
}

FileReaderGraph::~FileReaderGraph() {
    // The video stop goes downstream too, so the "vid" consumer knows the
    // source has ended.
    if (m_movie) {
        m_movie->Stop();
        m_movie.reset();
    }
    m_audio.reset();
}

}  // namespace zor::medialib
