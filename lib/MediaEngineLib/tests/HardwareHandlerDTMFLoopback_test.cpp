// The handler's DTMF mode over a real audio stream between two sides on
// 127.0.0.1: automatic mode with telephone-event negotiated sends RFC 4733
// events, in-band mode none. Real sockets, so real time: every wait is for an
// arrival, bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "CallFakes.h"
#include "EndpointFakes.h"
#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "LoopbackCall.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "RecordingSinks.h"
#include "TestAudioIOGraph.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/DTMFEvent.h"
#include "zor/medialib/dtmf_events_listener.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/PointCall.h"

namespace {

using namespace std::chrono_literals;
using FilterGraphs::test::LoopbackCall;
using State = HardwareHandler::State;

constexpr std::uint8_t kEventPt = 101;

// The digits whose telephone events arrived, each once (at its end packet).
class EventRecorder : public zor::medialib::dtmf_events_listener {
public:
    void on_dtmf_event(const zor::medialib::DTMFEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_digits.push_back(event.event_code());
        m_arrived.notify_all();
    }
    // Until `digit` arrived, at most 10 s; the digits seen until then.
    std::vector<int> WaitFor(int digit) {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, 10s, [&] {
            for (int d : m_digits) {
                if (d == digit) {
                    return true;
                }
            }
            return false;
        });
        return m_digits;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<int> m_digits;
};

class DTMFHandler : public HardwareHandler {
public:
    DTMFHandler()
        : HardwareHandler("test.hwdtmf", zor::base::SettingsIO::CreateDummySettingsIO("hw")) {}
    using HardwareHandler::SetMediaSession;
};

TEST(HardwareHandlerDTMFLoopback, AutomaticSendsEventsInBandDoesNot) {
    // Outlives the call, whose media threads report to it.
    EventRecorder events;
    LoopbackCall call;
    FilterGraphs::test::StreamOptions options;
    const double silent[2] = {0, 0};
    auto audio = call.AddAudio(FilterGraphs::test::G722Codec(), options, silent);
    ASSERT_TRUE(audio.channel[0] && audio.channel[1]);

    // Side 1 decodes telephone events.
    zor::medialib::Codec event;
    event.payload_class = zor::medialib::PayloadClass::TELEPHONE_EVENT;
    event.clock_rate = 8000;
    event.payload_type = kEventPt;
    // Side 1 already receives: its decoding changes while reception is
    // stopped, as the media clock reads the receive streams.
    auto& receiver = audio.channel[1]->GetCodecGraph();
    audio.channel[1]->StopReceiving();
    receiver.set_dtmf_codecs({event});
    receiver.ConfigureDecoding(*audio.channel[1]->GetRTPGraph());
    receiver.set_dtmf_events_listener(&events);
    ASSERT_EQ(audio.channel[1]->StartReceiving(), zor::medialib::Error::Success);

    // Side 0's audio channel becomes the media of a handler, with
    // telephone-event negotiated; the handler lives on this thread too, on a
    // dispatcher of the thread.
    auto here = zor::net::IOChannelDispatcher::CreateSameThread();
    zor::mediaengine::test::FakeEndpointBase endpoint;
    endpoint.policy.audio = true;
    zor::mediaengine::test::FakeEndpointCall fakeCall{zor::sip::ESTABLISHED};
    fakeCall.channelHolder = std::shared_ptr<FilterGraphs::MediaChannelHolder>(
        std::shared_ptr<void>(), &call.side(0).channels);
    auto handler = std::make_unique<DTMFHandler>();
    {
        handler->SetEndpoint(&endpoint);
        handler->HardwareInit(false);
        handler->SetCurrentCall(&fakeCall);
        handler->MediaInit();
        ASSERT_EQ(handler->GetState(), State::MediaReady);
        zor::medialib::StreamSupportPolicy policy;
        policy.audio = true;
        auto session = std::make_shared<HardwareHandler::MediaSession>(policy);
        auto t = session->transport.find(zor::medialib::MEDIA_STREAM_AUDIO, 0);
        t->is_set = t->transmit_rtp = t->receive_rtp = true;
        session->audio.transmit_codec = FilterGraphs::test::G722Codec();
        session->audio.packet_time = 20;
        session->telephone_event.transmit_payload_type = kEventPt;
        session->telephone_event.transmit_clock_rate = 8000;
        handler->SetMediaSession(session);
        handler->SetState(State::MediaActive);

        // Automatic: the transmit side restarts with events.
        handler->SetDTMFTransmitMode(zor::medialib::DTMF_TRANSMIT_AUTOMATIC);
    }
    // A second of the restarted audio at side 1 first: the stream and side
    // 1's event decoding are under way.
    const auto& sink = audio.io[1]->Sink();
    ASSERT_TRUE(sink.WaitForSamples(sink.Samples().size() + 16000, 10s));
    handler->SendDTMFTone(zor::medialib::DTMF_TONE_5, false);
    EXPECT_EQ(events.WaitFor(5), std::vector<int>{5});

    // In-band 9, a second of audio, then 3 as events on the same stream: had
    // 9 gone as events, it would have arrived before 3.
    handler->SetDTMFTransmitMode(zor::medialib::DTMF_TRANSMIT_INBAND_ONLY);
    handler->SendDTMFTone(zor::medialib::DTMF_TONE_9, false);
    ASSERT_TRUE(sink.WaitForSamples(sink.Samples().size() + 16000, 10s));
    handler->SetDTMFTransmitMode(zor::medialib::DTMF_TRANSMIT_AUTOMATIC);
    handler->SendDTMFTone(zor::medialib::DTMF_TONE_3, false);
    EXPECT_EQ(events.WaitFor(3), (std::vector<int>{5, 3}));

    handler.reset();
    receiver.set_dtmf_events_listener(nullptr);
}

}  // namespace
