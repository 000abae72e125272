#include "recording/AudioMixer.h"

#include "zor/medialib/AudioMixer.h"
#include "zor/medialib/UpDownsampleFilter.h"

#include "MediaTimeStamper.h"

namespace recording {

namespace {

constexpr std::uint32_t kIncomingChannel = 1;
constexpr std::uint32_t kOutgoingChannel = 2;
constexpr std::uint32_t kRecordingChannel = 0;

template <class Pin>
Pin* PinOf(zor::medialib::UpDownsampleFilter& f, const std::string& name) {
    return static_cast<Pin*>(f.find_pin(name));
}

}  // namespace

struct AudioMixer::Impl {
    zor::medialib::UpDownsampleFilter incoming;
    zor::medialib::UpDownsampleFilter outgoing;
    // One 20 ms frame per tick.
    MediaTimeStamper stamper{20000000};
    std::shared_ptr<zor::medialib::AudioMixer> mixer =
        std::make_shared<zor::medialib::AudioMixer>();

    ~Impl() {
        // A connected output keeps the mixer running on its clock.
        mixer->disconnect_outbound(kRecordingChannel);
        // The mixer goes first: its inputs hold the resamplers' output pins.
        mixer->disconnect_inbound(kOutgoingChannel);
        mixer->disconnect_inbound(kIncomingChannel);
        mixer.reset();
    }
};

AudioMixer::AudioMixer() : m_impl(std::make_unique<Impl>()) {
    const std::uint32_t rate = zor::medialib::AudioMixer::get_sample_rate();
    m_impl->incoming.out_clock_rate = rate;
    m_impl->outgoing.out_clock_rate = rate;
    // Neither input is a local one, and output channel 0 is no participant,
    // so both directions are always in the recording.
    m_impl->mixer->connect_inbound(
        kIncomingChannel, PinOf<zor::medialib::PutBufferOutputPin>(m_impl->incoming, OUT_PIN_NAME),
        false, true, true);
    m_impl->mixer->connect_inbound(
        kOutgoingChannel, PinOf<zor::medialib::PutBufferOutputPin>(m_impl->outgoing, OUT_PIN_NAME),
        false, true, true);
}

AudioMixer::~AudioMixer() = default;

zor::medialib::PutBufferPin* AudioMixer::get_incoming_audio_pin() {
    return PinOf<zor::medialib::PutBufferPin>(m_impl->incoming, IN_PIN_NAME);
}

zor::medialib::PutBufferPin* AudioMixer::get_outgoing_audio_pin() {
    return PinOf<zor::medialib::PutBufferPin>(m_impl->outgoing, IN_PIN_NAME);
}

void AudioMixer::connect_outbound(zor::medialib::PutBufferPin* target) {
    (void)m_impl->stamper.output()->connect(target);
    m_impl->mixer->connect_outbound(kRecordingChannel, m_impl->stamper.input(), false);
}

void AudioMixer::disconnect_outbound() {
    m_impl->mixer->disconnect_outbound(kRecordingChannel);
    (void)m_impl->stamper.output()->connect(nullptr);
}

zor::net::IOChannelDispatcher* AudioMixer::GetDispatcherForTest() {
    return m_impl->mixer->GetDispatcherForTest();
}

zor::medialib::AudioMixer& AudioMixer::GetMixerForTest() {
    return *m_impl->mixer;
}

}  // namespace recording
