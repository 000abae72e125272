#pragma once

// The media-graph face of the recording writer: an "AudioIn" and a "VideoIn"
// put-buffer pin whose frames are copied into samples and queued for the
// writer thread without blocking the media thread. The first start on a pin
// starts the writer thread, the first stop ends the recording and closes the
// file.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class MultimediaFileWriter;

class MultimediaFileWriterFilter : public Filter, public IPutBufferPinOwner {
public:
    static constexpr const char* kAudioPin = "AudioIn";
    static constexpr const char* kVideoPin = "VideoIn";

    // Writes MP4.
    explicit MultimediaFileWriterFilter(const std::string& category);
    // Writes through the given writer; without one every operation fails.
    MultimediaFileWriterFilter(const std::string& category,
                               std::unique_ptr<MultimediaFileWriter> writer);
    ~MultimediaFileWriterFilter() override;

    const char* GetFilterName() const override { return "MultimediaFileWriterFilter"; }

    // False while a file is being written, or without a writer.
    bool SetFilePath(const std::string& path);

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    // Any pin, or none: ends the recording (every queued sample is written)
    // and closes the file.
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Control thread, any time.
    Error Pause();
    Error Resume();

    bool is_enable_hw_accelerated_encoding() const;
    void set_enable_hw_accelerated_encoding(bool enable);

    // Called once, on the writer thread, with the errno when writing ended on
    // its own (the file could not be made, or a write failed). Set before
    // the first start. It must not stop the filter itself (the stop joins
    // that thread): post the reaction elsewhere.
    void set_failure_callback(std::function<void(int error_number)> callback);

    IPutBufferPin& audio_in() { return m_audioIn; }
    IPutBufferPin& video_in() { return m_videoIn; }
    MultimediaFileWriter* writer() { return m_writer.get(); }

private:
    bool is_audio_pin(const IPin* pin) const { return pin == &m_audioIn; }
    bool is_video_pin(const IPin* pin) const { return pin == &m_videoIn; }
    Error push_audio(mem_block* block);
    Error push_video(mem_block* block);

    zor::log::Category& m_log;
    PutBufferPin m_audioIn;
    PutBufferPin m_videoIn;
    std::unique_ptr<MultimediaFileWriter> m_writer;
    // The "VideoIn" descriptor's picture size (width << 32 | height), for
    // plain blocks that carry none of their own.
    std::atomic<std::uint64_t> m_videoSize{0};
};

}  // namespace zor::medialib
