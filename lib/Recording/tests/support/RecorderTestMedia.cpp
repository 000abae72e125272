/*
 * Makes synthetic tones and flat pictures, pushes them through source pins, and records what
 * reaches a sink. A source announces its format with Announce and then delivers timed frames with
 * Send. The sink turns format changes, starts and stops into text events and copies each frame,
 * all under one mutex, so a test thread can wait for frames and read them while another thread
 * delivers.
 */
#include "RecorderTestMedia.h"

#include <cmath>
#include <cstring>
#include <thread>

#include "zor/medialib/audio_level_filter.h"

namespace recording::test {

using zor::medialib::Error;

// The condition is tested before the clock, so even a zero limit checks it at least once.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Makes 20 ms of sound: 320 samples at 16000 Hz. The offset counts samples already sent, so
// passing 320 for the second frame continues the wave without a jump in phase.
std::vector<std::int16_t> ToneFrame(std::uint32_t rate, double hz, double amplitude,
                                    std::uint64_t offset) {
    std::vector<std::int16_t> out(rate / 50);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * hz * double(offset + i) / rate)));
    }
    return out;
}

// Correlates the samples with a cosine and a sine of the given frequency, so the phase does not
// matter. For 320 samples at 16000 Hz holding 20 whole cycles of a 1000 Hz sine of amplitude 1000,
// re is about 0 and im about 160000, giving 2 * 160000 / 320 = 1000. A part cycle makes the result
// approximate.
double ToneAmplitude(const std::vector<std::int16_t>& samples, std::uint32_t rate, double hz) {
    if (samples.empty()) {
        return 0;
    }
    const double w = 2 * M_PI * hz / rate;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(w * double(i));
        im += samples[i] * std::sin(w * double(i));
    }
    return 2 * std::sqrt(re * re + im * im) / double(samples.size());
}

AudioSource::AudioSource(std::uint32_t r) : rate(r) {}

Error AudioSource::Announce() {
    return pin.OnMediaChange(
        zor::medialib::AudioMedia(1, rate, rate / 50, zor::medialib::AudioMedia::PCM_S16LE));
}

Error AudioSource::Send(const std::vector<std::int16_t>& samples, std::int64_t time) {
    mem_block block;
    // The block borrows the caller's samples without copying, so they are only sure to be valid
    // until OnFrame returns.
    block.data = reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(samples.data()));
    // The length is in bytes: 320 samples make 640.
    block.length = static_cast<std::uint32_t>(samples.size() * 2);
    block.time = time;
    block.audio_level = zor::medialib::audio_level_filter::get_audio_level(
        samples.data(), static_cast<std::uint32_t>(samples.size()));
    block.flags = MEMBLK_FLAG_AUDIO_LEVEL;
    return pin.OnFrame(&block);
}

std::unique_ptr<yuv420_block_buffer> SolidPicture(unsigned width, unsigned height, std::uint8_t y) {
    auto frame = std::make_unique<yuv420_block_buffer>(width, height);
    for (unsigned row = 0; row < height; ++row) {
        // Filled row by row because the pitch may be larger than the visible width.
        std::memset(frame->y + row * frame->y_pitch, y, width);
    }
    for (unsigned row = 0; row < height / 2; ++row) {
        // 128 is neutral chroma, so the picture is a plain grey set by y alone.
        std::memset(frame->u + row * frame->u_pitch, 128, width / 2);
        std::memset(frame->v + row * frame->v_pitch, 128, width / 2);
    }
    return frame;
}

VideoSource::VideoSource(unsigned w, unsigned h) : width(w), height(h) {}

Error VideoSource::Announce() {
    zor::medialib::VideoMedia media(zor::medialib::VideoMedia::LIVE);
    media.width = width;
    media.height = height;
    media.color_kind = zor::medialib::VideoMedia::COLOR_YUV;
    media.pixel_format = zor::medialib::VideoMedia::YV12;
    media.y_pitch = width;
    media.u_pitch = width / 2;
    media.v_pitch = width / 2;
    media.u_offset = width * height;
    media.v_offset = width * height * 5 / 4;
    // One full luma plane and two quarter-size chroma planes: 320x240 takes 115200 bytes.
    media.size = width * height * 3 / 2;
    return pin.OnMediaChange(media);
}

Error VideoSource::Send(std::uint8_t y, std::int64_t time) {
    auto picture = SolidPicture(width, height, y);
    picture->time = time;
    // The picture is freed when this returns, so a receiver that needs it later has to copy it.
    return pin.OnFrame(picture.get());
}

MediaSink::MediaSink() : in(this) {
    AddPin(IN_PIN_NAME, &in);
}

// Audio is logged as rate/ticks/channels, for example "media 16000/320/1", and video as "media
// 320x240@" followed by its ticks.
Error MediaSink::OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media& media) {
    std::string e;
    if (const auto* audio = dynamic_cast<const zor::medialib::AudioMedia*>(&media)) {
        e = "media " + std::to_string(audio->clock_rate) + "/" +
            std::to_string(audio->ticks_per_frame) + "/" + std::to_string(audio->channels);
    } else if (const auto* video = dynamic_cast<const zor::medialib::VideoMedia*>(&media)) {
        e = "media " + std::to_string(video->width) + "x" + std::to_string(video->height) + "@" +
            std::to_string(video->ticks_per_frame);
    } else {
        e = "media ?";
    }
    std::lock_guard lock(m_mutex);
    m_events.push_back(e);
    return Error::Success;
}

Error MediaSink::OnStart(zor::medialib::IMediaPin*) {
    std::lock_guard lock(m_mutex);
    m_events.emplace_back("start");
    return Error::Success;
}

void MediaSink::OnStop(zor::medialib::IMediaPin*) {
    std::lock_guard lock(m_mutex);
    m_events.emplace_back("stop");
    m_changed.notify_all();
}

Error MediaSink::OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) {
    // The copy is built before the lock is taken, so readers are not held up by it.
    Frame f;
    f.time = block->time;
    if (const auto* picture = dynamic_cast<const YUV420Block*>(block)) {
        f.width = picture->width;
        f.height = picture->height;
        // Without keep_pictures only the time and size are kept; with it the luma rows are packed
        // tightly, leaving out any pitch padding.
        if (keep_pictures) {
            f.y.resize(std::size_t{picture->width} * picture->height);
            for (unsigned row = 0; row < picture->height; ++row) {
                std::memcpy(f.y.data() + std::size_t{row} * picture->width,
                            picture->y + std::size_t{row} * picture->y_pitch, picture->width);
            }
        }
    } else if (block->data != nullptr) {
        const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        f.samples.assign(s, s + block->length / 2);
    }
    std::lock_guard lock(m_mutex);
    m_frames.push_back(std::move(f));
    m_changed.notify_all();
    return Error::Success;
}

std::vector<std::string> MediaSink::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<MediaSink::Frame> MediaSink::Frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::size_t MediaSink::FrameCount() const {
    std::lock_guard lock(m_mutex);
    return m_frames.size();
}

// Returns at once if enough frames have already arrived, and false if ten seconds pass first; a
// wake-up from OnStop just checks the count again.
bool MediaSink::WaitFrames(std::size_t count) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_frames.size() >= count; });
}

}  // namespace recording::test
