#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/StartStopControlInterface.h"

#include <future>
#include <memory>
#include <string>

namespace zor::log {
class Category;
}

namespace zor::medialib {

class FileReaderGraph;

// A media file standing in for a capture device: started, it plays the
// file's video into the output pin "vid" and its audio into "aud" (only the
// connected ones), looping until stopped.
class FileSourceFilter : public Filter, public StartStopControlInterface {
public:
    static constexpr const char* kVideoPinName = "vid";
    static constexpr const char* kAudioPinName = "aud";

    // One per pin: the engines push through it into that pin.
    class BlockOutputter : public MLPushInterface {
    public:
        BlockOutputter(FileSourceFilter& filter, PutBufferOutputPin& pin)
            : m_filter(filter), m_pin(pin) {}
        Error DeliverStart() override { return m_filter.DeliverStart(*this); }
        void DeliverStop() override { m_filter.DeliverStop(*this); }
        Error DeliverMediaChange(const Media& media) override {
            return m_filter.DeliverMediaChange(*this, media);
        }
        Error DeliverFrame(mem_block* block) override {
            return m_filter.DeliverFrame(*this, block);
        }
        PutBufferOutputPin& Pin() const { return m_pin; }

    private:
        FileSourceFilter& m_filter;
        PutBufferOutputPin& m_pin;
    };

    FileSourceFilter();
    explicit FileSourceFilter(const std::string& path);
    // Deferred mode: the path is taken from the future at Start.
    explicit FileSourceFilter(const std::shared_future<std::string>& path);
    ~FileSourceFilter() override;

    const char* GetFilterName() const override { return "FileSourceFilter"; }

    // Takes effect at the next Start.
    void SetFile(const std::string& path);
    void SetFile(const std::shared_future<std::string>& path);

    // 0 when playing (also when it played already); 4 without a path (in
    // deferred mode also while the future is not ready), without a connected
    // pin, or when the file cannot be played as a movie.
    Error Start() override;
    // Ends playback; each engine delivers its stop.
    void Stop() override;

    bool IsPlayingForTest() const { return m_graph != nullptr; }
    const FileReaderGraph* GetGraphForTest() const { return m_graph.get(); }

    Error DeliverStart(BlockOutputter& outputter);
    void DeliverStop(BlockOutputter& outputter);
    Error DeliverMediaChange(BlockOutputter& outputter, const Media& media);
    Error DeliverFrame(BlockOutputter& outputter, mem_block* block);

private:
    zor::log::Category& m_category;
    PutBufferOutputPin m_videoPin;
    PutBufferOutputPin m_audioPin;
    BlockOutputter m_videoOutputter;
    BlockOutputter m_audioOutputter;
    std::string m_path;
    std::shared_future<std::string> m_deferredPath;
    bool m_deferred = false;
    std::shared_ptr<FileReaderGraph> m_graph;
};

}  // namespace zor::medialib
