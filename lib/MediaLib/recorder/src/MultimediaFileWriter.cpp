/*
 * Encodes PCM audio and I420 pictures and hands the results to container operations that a derived
 * class supplies; the versions here open and write nothing. State is kept in member function
 * pointers, which set_file_handlers, set_audio_handlers and set_video_handlers swap as the file
 * and its streams open and close. WriteAudio and WriteVideo call through these pointers, so a
 * sample opens whatever is not open yet. m_settingsMutex guards the path and the formats, but the
 * pointers and encoders are used without a lock, so writing, pausing and stopping must not run at
 * the same time.
 */
#include "zor/medialib/MultimediaFileWriter.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AudioEncoder_AAC.h"
#include "zor/medialib/VideoCodecFactory.h"

namespace zor::medialib {

namespace {

constexpr std::uint32_t kDefaultTicksPerFrame = 3000;  // 30 fps at 90 kHz
constexpr std::uint32_t kVideoClock = 90000;

// Bytes in a tightly packed I420 picture: one full luma plane and two chroma planes with halved,
// rounded-down sides. 640x480 gives 307200 + 2 * 76800 = 460800, and 5x5 gives 25 + 2 * 4 = 33.
// The product is formed in 64 bits so that large sides cannot wrap.
std::uint64_t i420_size(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint64_t>(width) * height +
           2 * static_cast<std::uint64_t>(width / 2) * (height / 2);
}

}  // namespace

// Derives the rate from pixels per second, with the frame rate damped around 30 fps and the bits
// per pixel falling as the picture grows. 1280x720 at 3000 ticks gives f = 30, p = 27648000 and
// about 1093395 bits, so target is 1093 and peak is 1639.
MultimediaFileWriter::VideoBitrate MultimediaFileWriter::recording_video_bitrate(
    std::uint32_t width, std::uint32_t height, std::uint32_t ticksPerFrame) {
    const std::uint32_t t = ticksPerFrame == 0 ? kDefaultTicksPerFrame : ticksPerFrame;
    float f = 0.0f;
    // More than kVideoClock ticks would make n zero and the division below meaningless, so f stays
    // 0 and the p test ends the calculation.
    if (t <= kVideoClock) {
        const std::uint32_t n = kVideoClock / t;
        const float nf = static_cast<float>(n);
        // Half the distance from 30 fps is taken back on a log scale: n = 15 gives about 20.2 and
        // n = 60 about 39.2. Beyond roughly 221 fps the result turns negative, which the p test
        // catches too.
        f = nf + 0.5f * nf * std::log(30.0f / nf);
    }
    const double p =
        static_cast<double>(static_cast<float>(width) * static_cast<float>(height) * f);
    VideoBitrate rate;
    // Written as a negated comparison so that a NaN takes this exit as well as zero and negative
    // values.
    if (!(p > 0.0)) {
        return rate;  // ln(0) has no value: no rate at all
    }
    const double r = (-0.0152 * std::log(p) + 0.3) * p + 0.5;
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(r));
    rate.target = bits / 1000;
    rate.peak = rate.target * 3 / 2;
    return rate;
}

MultimediaFileWriter::MultimediaFileWriter(std::unique_ptr<Recorder::AudioEncoder> audioEncoder)
    : m_log(zor::log::Category::GetInstance("medialib.Recorder.MultimediaFileWriter")),
      m_audioEncoder(std::move(audioEncoder)) {
    if (!m_audioEncoder) {
        m_audioEncoder = std::make_unique<AudioEncoder_AAC>();
    }
}

// stop() comes first so that nothing is still writing when the encoders are closed. At this stage
// the container operations of a derived class can no longer be reached, so a derived class has to
// stop in its own destructor.
MultimediaFileWriter::~MultimediaFileWriter() {
    stop();
    if (m_videoEncoder) {
        m_videoEncoder->close();
        m_videoEncoder.reset();
    }
    aac_close();
}

// The flag is read under the same lock that open_file__file_not_opened holds while it copies the
// path and sets the flag. A new path is therefore either used by that opening or refused, with
// nothing in between.
bool MultimediaFileWriter::SetFilePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_fileOpened.load() ? set_file_path__file_opened(path)
                               : set_file_path__file_not_opened(path);
}

std::string MultimediaFileWriter::file_path() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_path;
}

void MultimediaFileWriter::set_audio_format(const AudioMedia& format) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_audioFormat = format;
}

AudioMedia MultimediaFileWriter::audio_format() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_audioFormat;
}

void MultimediaFileWriter::set_video_format(const VideoMedia& format) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_videoFormat = format;
}

VideoMedia MultimediaFileWriter::video_format() const {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_videoFormat;
}

// The installed handler is itself the record of the state; there is no separate flag that could
// disagree with it.
bool MultimediaFileWriter::audio_stream_opened() const {
    return m_writeAudio == &MultimediaFileWriter::write_audio__stream_opened;
}

bool MultimediaFileWriter::video_stream_opened() const {
    return m_writeVideo == &MultimediaFileWriter::write_video__stream_opened;
}

// --- the container's operations ---

bool MultimediaFileWriter::open_file(const std::string& /*path*/) {
    // A false here makes each opening attempt fail, so this class records nothing until a derived
    // class replaces the container operations.
    return false;
}
bool MultimediaFileWriter::open_audio_stream(const AudioMedia& /*format*/) {
    return false;
}
bool MultimediaFileWriter::write_audio(const Recorder::AudioEncoder::CompressedFrame& /*frame*/) {
    return false;
}
void MultimediaFileWriter::close_audio_stream() {}
bool MultimediaFileWriter::open_video_stream(const VideoMedia& /*format*/) {
    return false;
}
bool MultimediaFileWriter::write_video(const compressed_video_t& /*frame*/) {
    return false;
}
void MultimediaFileWriter::close_video_stream() {}
void MultimediaFileWriter::close_file() {}

// --- Recorder::Writer ---

bool MultimediaFileWriter::StartWriting() {
    m_log.Trace("StartWriting");
    return (this->*m_openFile)();
}

bool MultimediaFileWriter::WriteAudio(const Recorder::MediaSamplePtr& sample) {
    m_log.Trace("WriteAudio");
    // Each pointer is read only after the step before it has returned, and that step may have
    // replaced it. On the first sample, opening the file installs the stream opener, which in turn
    // installs write_audio__stream_opened, so that same sample is already written. A failed step
    // ends the chain, and the next sample tries again from there.
    return (this->*m_openFile)() && (this->*m_openAudioStream)() && (this->*m_writeAudio)(sample);
}

bool MultimediaFileWriter::WriteVideo(const Recorder::MediaSamplePtr& sample) {
    m_log.Trace("WriteVideo");
    return (this->*m_openFile)() && (this->*m_openVideoStream)(sample) &&
           (this->*m_writeVideo)(sample);
}

void MultimediaFileWriter::PauseWriting() {
    m_log.Trace("PauseWriting");
    // A second pause must not flush encoders that are already closed.
    if (m_encodersPaused) {
        return;
    }
    m_encodersPaused = true;
    // Flushing has to precede closing, because the frames still held in the encoder are written
    // out through the open stream. The video encoder object itself is kept, so that ResumeWriting
    // can open it again.
    flush_audio_encoder();
    aac_close();
    if (m_videoEncoder) {
        flush_video_encoder();
        m_videoEncoder->close();
    }
}

void MultimediaFileWriter::ResumeWriting() {
    m_log.Trace("ResumeWriting");
    if (!m_encodersPaused) {
        return;
    }
    m_encodersPaused = false;
    // Reopens with the values given to the encoder before, not with audio_format(), which may have
    // changed since. For a stereo source the stored channel count is 1.
    if (audio_stream_opened() && !aac_open(m_audioOpenRate, m_audioOpenChannels)) {
        m_log.Error("failed to reopen audio encoder");
    }
    if (m_videoEncoder && !m_videoEncoder->open(m_videoOpenArg)) {
        m_log.Error("failed to reopen video encoder");
    }
}

void MultimediaFileWriter::StopWriting() {
    m_log.Trace("StopWriting");
    // What the encoders still hold belongs in the file, as at a pause.
    if (!m_encodersPaused) {
        flush_audio_encoder();
        if (m_videoEncoder) {
            flush_video_encoder();
        }
    }
    // Cleared so that a pause in the next recording is not ignored. The streams are closed before
    // the file because closing the file installs the empty stream handlers; in the other order the
    // stream close calls would do nothing and the encoders would stay open.
    m_encodersPaused = false;
    (this->*m_closeAudioStream)();
    (this->*m_closeVideoStream)();
    (this->*m_closeFile)();
}

// --- handlers ---

bool MultimediaFileWriter::set_file_path__file_not_opened(const std::string& path) {
    m_log.Trace("%s", __func__);
    m_path = path;
    return true;
}

bool MultimediaFileWriter::set_file_path__file_opened(const std::string& /*path*/) {
    m_log.Trace("%s", __func__);
    return false;
}

bool MultimediaFileWriter::open_file__file_not_opened() {
    m_log.Trace("%s", __func__);
    std::string path;
    {
        // Marked open before the container runs, so a path set meanwhile is
        // refused rather than lost.
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        // Copied so that the container can open the file without the lock being held, which leaves
        // the setters and getters usable meanwhile.
        path = m_path;
        m_fileOpened.store(true);
    }
    if (!open_file(path)) {
        m_log.Error("failed to open file");
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        // Lets SetFilePath accept a path again. The handlers have not been changed, so the next
        // sample repeats the attempt, with the new path if one was set.
        m_fileOpened.store(false);
        return false;
    }
    set_file_handlers(true);
    return true;
}

bool MultimediaFileWriter::open_file__file_opened() {
    return true;
}

bool MultimediaFileWriter::open_audio_stream__file_not_opened() {
    m_log.Trace("%s", __func__);
    return false;
}

// Opens the encoder before the container stream, since a container may need data from the open
// encoder, as MultimediaFileWriter_MPEG4 does for its track. If the container refuses, the encoder
// is closed again and the next sample starts afresh.
bool MultimediaFileWriter::open_audio_stream__stream_not_opened() {
    m_log.Trace("%s", __func__);
    AudioMedia format = audio_format();
    if (format.format != AudioMedia::PCM_S16LE) {
        return false;
    }
    // Stereo is mixed down here; other counts go to the encoder, which
    // takes mono only.
    m_downmix = format.channels == 2;
    const auto channels = static_cast<std::uint16_t>(m_downmix ? 1 : format.channels);
    if (!aac_open(format.clock_rate, channels)) {
        return false;
    }
    // The container has to be told what the encoder delivers: a stereo source is announced as one
    // channel.
    format.channels = channels;
    if (!open_audio_stream(format)) {
        aac_close();
        return false;
    }
    m_audioOpenRate = format.clock_rate;
    m_audioOpenChannels = channels;
    set_audio_handlers(true);
    return true;
}

bool MultimediaFileWriter::open_audio_stream__stream_opened() {
    return true;
}

bool MultimediaFileWriter::write_audio__file_not_opened(const Sample& /*sample*/) {
    m_log.Trace("%s", __func__);
    return false;
}

bool MultimediaFileWriter::write_audio__stream_not_opened(const Sample& /*sample*/) {
    m_log.Trace("%s", __func__);
    return false;
}

// Encodes one sample and writes what comes out. The local pointer keeps the mixed-down sample
// alive while the encoder input refers to its bytes.
bool MultimediaFileWriter::write_audio__stream_opened(const Sample& sample) {
    m_log.Trace("%s", __func__);
    Recorder::MediaSamplePtr input = sample;
    if (m_downmix) {
        input = downmix(*sample);
        if (!input) {
            return false;
        }
    }
    Recorder::AudioEncoder::CompressedFrame frame;
    Recorder::AudioEncoder::Input in;
    in.payload = {input->data(), input->size()};
    in.timestamp = input->timestamp();
    in.valid = input->valid();
    bool encoded;
    {
        FlfTrace encode(m_audioEncoder->log(), "Encode", "%p, %u, %lld, %svalid",
                        static_cast<const void*>(input->data()), input->size(),
                        static_cast<long long>(input->timestamp()), input->valid() ? "" : "in");
        encoded = m_audioEncoder->encode(in, frame);
    }
    if (!encoded) {
        return false;
    }
    // No output is not an error: the encoder may still be collecting input for a frame.
    return frame.empty() || write_audio(frame);
}

void MultimediaFileWriter::close_audio_stream__file_not_opened() {}
void MultimediaFileWriter::close_audio_stream__stream_not_opened() {}

void MultimediaFileWriter::close_audio_stream__stream_opened() {
    m_log.Trace("%s", __func__);
    close_audio_stream();
    aac_close();
    set_audio_handlers(false);
}

bool MultimediaFileWriter::open_video_stream__file_not_opened(const Sample& /*sample*/) {
    m_log.Trace("%s", __func__);
    return false;
}

// Settles the picture size from the announced format or, if either side is 0 there, from the first
// sample. That size then holds for the whole stream, and describe_picture scales other pictures to
// it.
bool MultimediaFileWriter::open_video_stream__stream_not_opened(const Sample& sample) {
    FlfTrace trace(m_log, __func__);
    VideoMedia format = video_format();
    if (format.width == 0 || format.height == 0) {
        format.width = sample->width();
        format.height = sample->height();
    }
    // Below 2 the halved chroma sides would be 0.
    if (format.width < 2 || format.height < 2) {
        m_log.Error("no picture size for the video stream");
        return false;
    }
    const std::uint32_t ticks =
        format.ticks_per_frame == 0 ? kDefaultTicksPerFrame : format.ticks_per_frame;
    const VideoBitrate rate = recording_video_bitrate(format.width, format.height, ticks);
    VideoEncoder::open_arg_t arg;
    arg.input_format = i420;
    arg.output_format = h264;
    arg.resolution = {format.width, format.height};
    arg.profile = 100;
    arg.max_level = zor::sip::SdpH264Parameters::LEVEL_6_2;
    // Clock over ticks is the frame rate: 90000 / 3000 is 30 fps.
    arg.frame_rate = {kVideoClock, ticks};
    arg.max_nal_size = 0;
    arg.bitrate = rate.target;
    arg.max_bitrate = rate.peak;
    arg.quality_preset = VideoEncoder::high;
    // Held locally until the opening succeeds, so a failure leaves m_videoEncoder untouched.
    std::unique_ptr<VideoEncoder> encoder;
    VideoEncoder::capabilities_t caps{};
    if (!open_video_encoder(m_hardware.load(), arg, encoder, caps)) {
        m_log.Error("failed to open H.264 encoder");
        return false;
    }
    m_videoEncoder = std::move(encoder);
    // Kept for two later uses: ResumeWriting reopens the encoder with it, and describe_picture
    // takes the output size from it.
    m_videoOpenArg = arg;
    // Passes on the tick count actually used, so the container does not see 0 when the default was
    // applied.
    format.ticks_per_frame = ticks;
    if (!open_video_stream(format)) {
        m_log.Error("failed to open video stream");
        m_videoEncoder->close();
        m_videoEncoder.reset();
        return false;
    }
    set_video_handlers(true);
    return true;
}

bool MultimediaFileWriter::open_video_stream__stream_opened(const Sample& /*sample*/) {
    return true;
}

bool MultimediaFileWriter::write_video__file_not_opened(const Sample& /*sample*/) {
    m_log.Trace("%s", __func__);
    return false;
}

bool MultimediaFileWriter::write_video__stream_not_opened(const Sample& /*sample*/) {
    m_log.Trace("%s", __func__);
    return false;
}

bool MultimediaFileWriter::write_video__stream_opened(const Sample& sample) {
    FlfTrace trace(m_log, __func__, "incoming ts %lld",
                   static_cast<long long>(sample->timestamp()));
    uncompressed_video_t picture;
    if (!describe_picture(*sample, picture)) {
        return false;
    }
    VideoEncoder::encode_options_t options;
    // Reads and clears the request in one step, so one made after this point waits for the next
    // picture. It comes after describe_picture so that a rejected sample does not use the request
    // up.
    options.force_idr = m_forceKeyFrame.exchange(false);
    compressed_video_t out;
    if (!m_videoEncoder->encode(options, picture, out)) {
        m_log.Error("failed to encode video");
        return false;
    }
    // The encoder may hold pictures back; an empty result means that there is nothing to write
    // yet.
    if (out.nal_units.empty()) {
        return true;
    }
    m_log.Trace("outgoing ts %lld", static_cast<long long>(out.timestamp));
    return write_video(out);
}

void MultimediaFileWriter::close_video_stream__file_not_opened() {}
void MultimediaFileWriter::close_video_stream__stream_not_opened() {}

void MultimediaFileWriter::close_video_stream__stream_opened() {
    m_log.Trace("%s", __func__);
    close_video_stream();
    if (m_videoEncoder) {
        m_videoEncoder->close();
        m_videoEncoder.reset();
    }
    // describe_picture allocates m_scaled only when it is empty, so a buffer left here would carry
    // the old output size into the next stream.
    m_scaled.free();
    m_scaleSourceWidth = 0;
    m_scaleSourceHeight = 0;
    set_video_handlers(false);
}

void MultimediaFileWriter::close_file__file_not_opened() {}

void MultimediaFileWriter::close_file__file_opened() {
    m_log.Trace("%s", __func__);
    close_file();
    set_file_handlers(false);
    // The flag falls only after the container has closed the file, so until then a new path is
    // still refused.
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_fileOpened.store(false);
}

// Opening the file moves both streams from "file not opened" to "stream not opened", where the
// next sample can open them. Closing puts all eight pointers back, whatever state the streams were
// in.
void MultimediaFileWriter::set_file_handlers(bool opened) {
    using W = MultimediaFileWriter;
    if (opened) {
        m_openFile = &W::open_file__file_opened;
        m_closeFile = &W::close_file__file_opened;
        set_audio_handlers(false);
        set_video_handlers(false);
        return;
    }
    m_openFile = &W::open_file__file_not_opened;
    m_closeFile = &W::close_file__file_not_opened;
    m_openAudioStream = &W::open_audio_stream__file_not_opened;
    m_writeAudio = &W::write_audio__file_not_opened;
    m_closeAudioStream = &W::close_audio_stream__file_not_opened;
    m_openVideoStream = &W::open_video_stream__file_not_opened;
    m_writeVideo = &W::write_video__file_not_opened;
    m_closeVideoStream = &W::close_video_stream__file_not_opened;
}

void MultimediaFileWriter::set_audio_handlers(bool opened) {
    using W = MultimediaFileWriter;
    m_openAudioStream =
        opened ? &W::open_audio_stream__stream_opened : &W::open_audio_stream__stream_not_opened;
    m_writeAudio = opened ? &W::write_audio__stream_opened : &W::write_audio__stream_not_opened;
    m_closeAudioStream =
        opened ? &W::close_audio_stream__stream_opened : &W::close_audio_stream__stream_not_opened;
}

void MultimediaFileWriter::set_video_handlers(bool opened) {
    using W = MultimediaFileWriter;
    m_openVideoStream =
        opened ? &W::open_video_stream__stream_opened : &W::open_video_stream__stream_not_opened;
    m_writeVideo = opened ? &W::write_video__stream_opened : &W::write_video__stream_not_opened;
    m_closeVideoStream =
        opened ? &W::close_video_stream__stream_opened : &W::close_video_stream__stream_not_opened;
}

// Drains the encoder into the open stream. A frame is written before the flag is tested, because
// the last frame may come together with false. An empty frame also ends the loop, so an encoder
// that keeps answering true without output cannot hold it forever.
void MultimediaFileWriter::flush_audio_encoder() {
    if (!audio_stream_opened()) {
        return;
    }
    Recorder::AudioEncoder::CompressedFrame frame;
    for (;;) {
        bool more;
        {
            FlfTrace flush(m_audioEncoder->log(), "Flush");
            more = m_audioEncoder->flush(frame);
        }
        if (frame.empty()) {
            return;
        }
        write_audio(frame);
        // The same frame object serves each round; units left in it could be written twice.
        frame.units.clear();
        if (!more) {
            return;
        }
    }
}

void MultimediaFileWriter::flush_video_encoder() {
    if (!video_stream_opened()) {
        return;
    }
    for (;;) {
        // A fresh object for each round, so an empty result can be told from the previous picture.
        compressed_video_t out;
        // The kit answers false also when it handed out its last pictures.
        const bool more = m_videoEncoder->flush(out);
        if (out.nal_units.empty()) {
            return;
        }
        write_video(out);
        if (!more) {
            return;
        }
    }
}

// Averages interleaved 16-bit left and right samples into one channel. Four bytes make a frame and
// a shorter tail is dropped: 10 bytes give 2 frames. Returns null for less than one frame or when
// memory runs out, and the caller then fails that sample.
Recorder::MediaSamplePtr MultimediaFileWriter::downmix(const Recorder::MediaSample& sample) const {
    const std::uint32_t frames = sample.size() / 4;
    if (frames == 0) {
        return nullptr;
    }
    std::unique_ptr<std::int16_t[]> mono(new (std::nothrow) std::int16_t[frames]);
    if (!mono) {
        return nullptr;
    }
    const std::uint8_t* in = sample.data();
    for (std::uint32_t i = 0; i < frames; ++i, in += 4) {
        std::int16_t left;
        std::int16_t right;
        // memcpy because the byte buffer need not be aligned for 16-bit access.
        std::memcpy(&left, in, 2);
        std::memcpy(&right, in + 2, 2);
        // The sum is formed in 32 bits: 32767 + 32767 = 65534 would not fit in 16. Division rounds
        // toward zero, so -3 and 0 give -1.
        mono[i] = static_cast<std::int16_t>((static_cast<std::int32_t>(left) + right) / 2);
    }
    auto out = std::make_shared<Recorder::MediaSample>(
        sample.timestamp(), reinterpret_cast<const std::uint8_t*>(mono.get()), frames * 2);
    return out->valid() ? out : nullptr;
}

// Fills picture with plane pointers, strides and the size the encoder was opened with. The
// pointers lead either into the sample or into m_scaled, so they hold only while the sample lives
// and until the next picture is scaled.
bool MultimediaFileWriter::describe_picture(const Recorder::MediaSample& sample,
                                            uncompressed_video_t& picture) {
    std::uint32_t width = sample.width();
    std::uint32_t height = sample.height();
    if (width == 0 || height == 0) {
        const VideoMedia format = video_format();
        width = format.width;
        height = format.height;
    }
    // This check must come before the plane pointers are formed, since they are derived from the
    // size alone. A larger sample passes, and its extra bytes are ignored.
    if (width < 2 || height < 2 || sample.size() < i420_size(width, height)) {
        m_log.Error("video sample of %u bytes is smaller than its %ux%u picture", sample.size(),
                    width, height);
        return false;
    }
    const std::uint32_t outWidth = m_videoOpenArg.resolution.width;
    const std::uint32_t outHeight = m_videoOpenArg.resolution.height;
    auto* y = const_cast<std::uint8_t*>(sample.data());
    // The planes follow each other without padding. For 640x480, u starts at byte 307200 and v at
    // 384000.
    auto* u = y + static_cast<std::size_t>(width) * height;
    auto* v = u + static_cast<std::size_t>(width / 2) * (height / 2);
    picture.format = i420;
    picture.width = outWidth;
    picture.height = outHeight;
    picture.timestamp = sample.timestamp();
    if (width == outWidth && height == outHeight) {
        picture.y = y;
        picture.u = u;
        picture.v = v;
        picture.y_stride = width;
        picture.u_stride = width / 2;
        picture.v_stride = width / 2;
        return true;
    }
    // The encoder keeps the size it was opened with: other pictures are
    // scaled to it.
    if (width != m_scaleSourceWidth || height != m_scaleSourceHeight || m_scaled.empty()) {
        // Forgets the old source size first. If the setup below fails halfway, the next picture
        // does the setup again instead of using scalers that do not match.
        m_scaleSourceWidth = 0;
        m_scaleSourceHeight = 0;
        auto buffer = std::make_shared<resampler_buffer_t>();
        // The two chroma planes have equal sizes, so one scaler serves both. From 1280x720 to
        // 640x480, luma goes 1280x720 to 640x480 and chroma 640x360 to 320x240.
        if ((m_scaled.empty() && !m_scaled.allocate(outWidth, outHeight)) ||
            !m_lumaScaler.init(width, height, outWidth, outHeight, kInterpolationLinear, buffer) ||
            !m_chromaScaler.init(width / 2, height / 2, outWidth / 2, outHeight / 2,
                                 kInterpolationLinear, buffer)) {
            m_log.Error("cannot scale %ux%u to %ux%u", width, height, outWidth, outHeight);
            return false;
        }
        m_scaleSourceWidth = width;
        m_scaleSourceHeight = height;
    }
    if (!m_lumaScaler.resample(y, static_cast<std::int32_t>(width), m_scaled.y.data(),
                               m_scaled.y.stride) ||
        !m_chromaScaler.resample(u, static_cast<std::int32_t>(width / 2), m_scaled.u.data(),
                                 m_scaled.u.stride) ||
        !m_chromaScaler.resample(v, static_cast<std::int32_t>(width / 2), m_scaled.v.data(),
                                 m_scaled.v.stride)) {
        m_log.Error("cannot scale %ux%u to %ux%u", width, height, outWidth, outHeight);
        return false;
    }
    picture.y = m_scaled.y.data();
    picture.u = m_scaled.u.data();
    picture.v = m_scaled.v.data();
    picture.y_stride = m_scaled.y.stride;
    picture.u_stride = m_scaled.u.stride;
    picture.v_stride = m_scaled.v.stride;
    return true;
}

bool MultimediaFileWriter::aac_open(std::uint32_t rate, std::uint16_t channels) {
    Recorder::AudioEncoder::open_arg arg;
    arg.sample_rate = rate;
    arg.channels = channels;
    // Matches PCM_S16LE, the one format that open_audio_stream__stream_not_opened lets through.
    arg.bits_per_sample = 16;
    FlfTrace trace(m_audioEncoder->log(), "Open", "%u Hz, %u ch, %u bps", arg.sample_rate,
                   static_cast<unsigned>(arg.channels), static_cast<unsigned>(arg.bits_per_sample));
    return m_audioEncoder->open(arg);
}

void MultimediaFileWriter::aac_close() {
    // Makes repeated closing harmless: after a pause the encoder is already closed when the stream
    // close handler or the destructor comes here.
    if (!m_audioEncoder->is_open()) {
        return;
    }
    FlfTrace trace(m_audioEncoder->log(), "Close");
    m_audioEncoder->close();
}

}  // namespace zor::medialib
