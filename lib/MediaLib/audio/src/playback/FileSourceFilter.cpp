/*
 * Offers a media file as a source with one video and one audio pin. Start settles the path,
 * immediate or deferred, and builds a FileReaderGraph whose constructor begins playback for the
 * connected pins. The Deliver methods then pass starts, formats, frames and stops on to the pin of
 * the outputter they are given. Stop drops the graph, after which Start can build a new one.
 */
#include "zor/medialib/FileSourceFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/FileReaderGraph.h"

#include <chrono>
#include <exception>

namespace zor::medialib {

FileSourceFilter::FileSourceFilter()
    : m_category(zor::log::Category::GetInstance("medialib.filesource")),
      m_videoPin(this),
      m_audioPin(this),
      m_videoOutputter(*this, m_videoPin),
      m_audioOutputter(*this, m_audioPin) {
    AddPin(kVideoPinName, &m_videoPin);
    AddPin(kAudioPinName, &m_audioPin);
}

FileSourceFilter::FileSourceFilter(const std::string& path) : FileSourceFilter() {
    m_path = path;
}

FileSourceFilter::FileSourceFilter(const std::shared_future<std::string>& path)
    : FileSourceFilter() {
    m_deferredPath = path;
    m_deferred = true;
}

FileSourceFilter::~FileSourceFilter() {
    RemovePin(&m_videoPin);
    RemovePin(&m_audioPin);
    // The engines in the graph hold plain pointers to the outputters, so it has to end before
    // those members are destroyed.
    m_graph.reset();
}

// Does not touch a running graph; the new path counts from the next Start after a Stop.
void FileSourceFilter::SetFile(const std::string& path) {
    m_path = path;
    m_deferred = false;
}

void FileSourceFilter::SetFile(const std::shared_future<std::string>& path) {
    m_deferredPath = path;
    m_deferred = true;
}

Error FileSourceFilter::Start() {
    std::string path = m_path;
    if (m_deferred) {
        // A deferred path is used once it is there; Start never waits for it.
        if (!m_deferredPath.valid() ||
            m_deferredPath.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            m_category.Debug("%s: no deferred path ready", "Start");
            return Error::InvalidFormat;
        }
        try {
            // A shared_future can be read again, so a restart gets the same path; a stored
            // exception is rethrown here.
            path = m_deferredPath.get();
        } catch (const std::exception& e) {
            m_category.Debug("%s: deferred path failed: %s", "Start", e.what());
            return Error::InvalidFormat;
        }
    }
    if (path.empty()) {
        m_category.Debug("%s: no file", "Start");
        return Error::InvalidFormat;
    }
    if (m_graph) {
        return Error::Success;
    }
    // A null outputter makes the graph skip that engine. The connection is looked at only here, so
    // a pin connected later needs a Stop and a new Start.
    MLPushInterface* video = m_videoPin.is_connected() ? &m_videoOutputter : nullptr;
    MLPushInterface* audio = m_audioPin.is_connected() ? &m_audioOutputter : nullptr;
    if (video == nullptr && audio == nullptr) {
        m_category.Debug("%s: no pin connected", "Start");
        return Error::InvalidFormat;
    }
    // With video connected, MoviePlayEngine throws on a path it cannot open, and then no graph is
    // kept and audio does not play either.
    try {
        m_graph = std::make_shared<FileReaderGraph>(path, video, audio);
    } catch (const std::exception& e) {
        m_category.Error("%s: %s", "Start", e.what());
        return Error::InvalidFormat;
    }
    return Error::Success;
}

void FileSourceFilter::Stop() {
    m_graph.reset();
}

Error FileSourceFilter::DeliverStart(BlockOutputter& outputter) {
    return outputter.Pin().OnStart();
}

void FileSourceFilter::DeliverStop(BlockOutputter& outputter) {
    outputter.Pin().OnStop();
}

Error FileSourceFilter::DeliverMediaChange(BlockOutputter& outputter, const Media& media) {
    return outputter.Pin().OnMediaChange(media);
}

Error FileSourceFilter::DeliverFrame(BlockOutputter& outputter, mem_block* block) {
    return outputter.Pin().OnFrame(block);
}

}  // namespace zor::medialib
