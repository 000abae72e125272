#pragma once

#include <memory>

namespace zor::medialib {
class AudioMixer;
class PutBufferPin;
}  // namespace zor::medialib

namespace zor::net {
class IOChannelDispatcher;
}  // namespace zor::net

namespace recording {

// The single audio track of a recording: the incoming and the outgoing
// direction of a call, each brought to 48000 Hz by a resampler, mixed by the
// engine's audio mixer as input channels 1 and 2 into output channel 0,
// mono 16-bit, one 20 ms frame per tick of the mixer's clock.
class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // The input pins of the incoming and the outgoing resampler.
    zor::medialib::PutBufferPin* get_incoming_audio_pin();
    zor::medialib::PutBufferPin* get_outgoing_audio_pin();

    // Joins `target` as output channel 0; the join runs on the mixer's clock
    // thread, so this returns at once.
    void connect_outbound(zor::medialib::PutBufferPin* target);
    // Removes output channel 0 and returns once that ran on the clock thread
    // (the target has had its stop by then).
    void disconnect_outbound();

    // The mixer clock's dispatcher (tests wait on it after moving the clock).
    zor::net::IOChannelDispatcher* GetDispatcherForTest();
    zor::medialib::AudioMixer& GetMixerForTest();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace recording
