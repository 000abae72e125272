/*
 * Connects an audio and a video pin to one MultimediaFileWriter. Media descriptors become the
 * writer's formats, and each incoming block is wrapped in a sample and pushed to the writer's
 * audio or video queue, so OnFrame itself does no encoding. Starting and stopping hold the
 * writer's start_stop_mutex, while pausing and resuming are passed on as requests. The writer
 * pointer may be null, so the methods test it before use.
 */
#include "zor/medialib/MultimediaFileWriterFilter.h"

#include <new>
#include <sstream>
#include <typeinfo>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/MultimediaFileWriter_MPEG4.h"
#include "zor/medialib/Recorder/MediaSample.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

// Declared ahead because the first constructor needs it; the body is at the end of the file.
std::unique_ptr<MultimediaFileWriter> make_mp4_writer();

}  // namespace

MultimediaFileWriterFilter::MultimediaFileWriterFilter(const std::string& category)
    : MultimediaFileWriterFilter(category, make_mp4_writer()) {}

// Accepts a null writer: the filter still gets its pins, and calls that need the writer then
// report an error or do nothing.
MultimediaFileWriterFilter::MultimediaFileWriterFilter(const std::string& category,
                                                       std::unique_ptr<MultimediaFileWriter> writer)
    : m_log(zor::log::Category::GetInstance(category)),
      m_audioIn(this),
      m_videoIn(this),
      m_writer(std::move(writer)) {
    AddPin(kAudioPin, &m_audioIn);
    AddPin(kVideoPin, &m_videoIn);
}

MultimediaFileWriterFilter::~MultimediaFileWriterFilter() {
    // The thread ends (and the file closes) before the writer goes.
    if (m_writer) {
        // The mutex belongs to the writer, so the lock has to be released at the end of this
        // block, before the writer is destroyed.
        std::lock_guard<std::mutex> lock(m_writer->start_stop_mutex());
        m_writer->stop();
    }
    RemovePin(&m_audioIn);
    RemovePin(&m_videoIn);
}

bool MultimediaFileWriterFilter::SetFilePath(const std::string& path) {
    FlfTrace trace(m_log, "SetFilePath", "\"%s\"", path.c_str());
    if (!m_writer) {
        m_log.Error("%s : MultimediaFileWriter not instantiated", "SetFilePath");
        return false;
    }
    return m_writer->SetFilePath(path);
}

// Stores the new format in the writer, chosen by pin. It does not touch an open stream: the writer
// reads the formats when it opens one, apart from the picture size, which it also falls back on
// for samples that carry none.
Error MultimediaFileWriterFilter::OnMediaChange(IMediaPin* pin, const Media& media) {
    FlfTrace trace(m_log, "OnMediaChange");
    // Writing the descriptor out as text costs time, so it is done only when the trace is wanted.
    if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
        std::ostringstream text;
        media.Write(text);
        m_log.Trace("%s(\"%s\")", "OnMediaChange", text.str().c_str());
    }
    if (!m_writer) {
        m_log.Error("%s : MultimediaFileWriter not instantiated", "OnMediaChange");
        return Error::NotCarriedOut;
    }
    if (is_audio_pin(pin)) {
        // The type test is what makes the static_cast below valid; a descriptor of another type
        // must not get past it.
        if (media.GetMediaType() != AudioMedia::kType) {
            m_log.Error("%s : not an audio descriptor", "OnMediaChange");
            return Error::MediaNotSupported;
        }
        m_log.Trace("SetMetadataA");
        m_writer->set_audio_format(static_cast<const AudioMedia&>(media));
        return Error::Success;
    }
    if (is_video_pin(pin)) {
        if (media.GetMediaType() != VideoMedia::kType) {
            m_log.Error("%s : not a video descriptor", "OnMediaChange");
            return Error::MediaNotSupported;
        }
        m_log.Trace("SetMetadataV");
        const auto& video = static_cast<const VideoMedia&>(media);
        m_writer->set_video_format(video);
        // Both sides go into one 64-bit value so that push_video cannot pair a new width with an
        // old height. 640x480 is stored as 640 * 2^32 + 480. The cast comes before the shift
        // because shifting a 32-bit value by 32 is undefined.
        m_videoSize.store(static_cast<std::uint64_t>(video.width) << 32 | video.height);
        return Error::Success;
    }
    m_log.Error("%s : unknown pin", "OnMediaChange");
    return Error::NotConnected;
}

// The pin is ignored because both pins feed the same writer: a start on either one starts the
// whole recording.
Error MultimediaFileWriterFilter::OnStart(IMediaPin* /*pin*/) {
    FlfTrace trace(m_log, "OnStart");
    if (!m_writer) {
        m_log.Error("%s : MultimediaFileWriter not instantiated", "OnStart");
        return Error::NotCarriedOut;
    }
    m_log.Info("start recording");
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_writer->start_stop_mutex());
        running = m_writer->start();
    }
    if (!running) {
        m_log.Error("failed to start MultimediaFileWriter");
        return Error::NotCarriedOut;
    }
    return Error::Success;
}

// As with OnStart, the pin makes no difference: a stop on one pin ends the recording for both.
void MultimediaFileWriterFilter::OnStop(IMediaPin* /*pin*/) {
    FlfTrace trace(m_log, "OnStop");
    if (!m_writer) {
        m_log.Error("%s : MultimediaFileWriter not instantiated", "OnStop");
        return;
    }
    m_log.Info("stop recording");
    std::lock_guard<std::mutex> lock(m_writer->start_stop_mutex());
    m_writer->stop();
}

// Checks the block and hands it to the queue of its pin. The tests run from the block to the
// writer to the pin, so push_audio and push_video can rely on a non-null block and writer.
Error MultimediaFileWriterFilter::OnFrame(IPutBufferPin* pin, mem_block* block) {
    FlfTrace trace(m_log, "OnFrame");
    if (block == nullptr) {
        m_log.Error("%s : NULL pointer passed as pointer to mem_block", "OnFrame");
        return Error::InvalidInput;
    }
    // A sample is built from a single block, so a chain is refused rather than recorded without
    // its tail.
    if (block->next != nullptr) {
        m_log.Error("%s : non-NULL mem_block::next_", "OnFrame");
        return Error::UnsupportedPixelDepth;
    }
    if (!m_writer) {
        m_log.Error("%s : MultimediaFileWriter not instantiated", "OnFrame");
        return Error::NotCarriedOut;
    }
    if (is_audio_pin(pin)) {
        return push_audio(block);
    }
    if (is_video_pin(pin)) {
        return push_video(block);
    }
    m_log.Error("%s : unknown pin", "OnFrame");
    return Error::NotConnected;
}

Error MultimediaFileWriterFilter::push_audio(mem_block* block) {
    auto sample = std::make_shared<Recorder::MediaSample>(*block);
    // The sample is moved into the queue and must not be used afterwards. An unusable sample and a
    // full queue both end in NotPassedOn, and the block is then missing from the recording.
    if (!sample->valid() || !m_writer->audio_queue().push(std::move(sample))) {
        m_log.Error("failed to push data to AudioInput");
        return Error::NotPassedOn;
    }
    return Error::Success;
}

Error MultimediaFileWriterFilter::push_video(mem_block* block) {
    std::shared_ptr<Recorder::MediaSample> sample;
    // A YUV420Block goes to the sample constructor for pictures. Other blocks need the size stored
    // by OnMediaChange; if a side is 0, the writer falls back on its own video format when it
    // reads the picture.
    if (const auto* picture = dynamic_cast<const YUV420Block*>(block)) {
        sample = std::make_shared<Recorder::MediaSample>(*picture);
    } else {
        sample = std::make_shared<Recorder::MediaSample>(*block);
        // A plain block holds an I420 picture of the announced size.
        const std::uint64_t size = m_videoSize.load();
        // The upper half is the width; the second cast cuts the value down to its lower 32 bits,
        // the height.
        sample->set_picture_size(static_cast<std::uint32_t>(size >> 32),
                                 static_cast<std::uint32_t>(size));
    }
    if (!sample->valid() || !m_writer->video_queue().push(std::move(sample))) {
        m_log.Error("failed to push data to VideoInput");
        return Error::NotPassedOn;
    }
    return Error::Success;
}

Error MultimediaFileWriterFilter::Pause() {
    FlfTrace trace(m_log, "Pause");
    if (!m_writer) {
        m_log.Error("%s : MultimediaFileWriter not instantiated", "Pause");
        return Error::NotCarriedOut;
    }
    m_log.Info("pause recording");
    // Called without start_stop_mutex, unlike start and stop. Success means that the request was
    // handed over, not that the pause has taken effect.
    m_writer->RequestPause();
    return Error::Success;
}

Error MultimediaFileWriterFilter::Resume() {
    FlfTrace trace(m_log, "Resume");
    if (!m_writer) {
        m_log.Error("%s : MultimediaFileWriter not instantiated", "Resume");
        return Error::NotCarriedOut;
    }
    m_log.Info("resume recording");
    m_writer->RequestResume();
    return Error::Success;
}

// Without a writer the answer is false, and the setter below has no effect.
bool MultimediaFileWriterFilter::is_enable_hw_accelerated_encoding() const {
    return m_writer && m_writer->hw_accelerated_encoding();
}

void MultimediaFileWriterFilter::set_enable_hw_accelerated_encoding(bool enable) {
    if (m_writer) {
        m_writer->set_hw_accelerated_encoding(enable);
    }
}

void MultimediaFileWriterFilter::set_failure_callback(std::function<void(int)> callback) {
    if (m_writer) {
        m_writer->set_failure_callback(std::move(callback));
    }
}

namespace {

std::unique_ptr<MultimediaFileWriter> make_mp4_writer() {
    // The nothrow form gives null when memory runs out, and the filter then exists without a
    // writer. This is why the methods above test m_writer.
    return std::unique_ptr<MultimediaFileWriter>(new (std::nothrow) MultimediaFileWriter_MPEG4());
}

}  // namespace

}  // namespace zor::medialib
