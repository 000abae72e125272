// One application of a negotiated session whose only change is the remote
// RTP port of the main video (the re-INVITE of a moved peer), over channels
// whose RTP and codec graphs are real and whose start/stop only records:
// the handler's comparison, logging, stop/start of the one video transmit
// side, transport hand-over and the statistics and watchdog steps. Measured
// on the engine dispatcher, as the call layer runs it; the target is well
// under 50 ms per application.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../lib/MediaEngineLib/tests/support/CallFakes.h"
#include "../lib/MediaEngineLib/tests/support/ChannelFakes.h"
#include "../lib/MediaEngineLib/tests/support/EndpointFakes.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/PointCall.h"

namespace {

using MediaSession = HardwareHandler::MediaSession;
using SessionPtr = HardwareHandler::SessionPtr;
using zor::medialib::PayloadClass;

constexpr zor::medialib::MediaStreamType kKinds[] = {
    zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO,
    zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, zor::medialib::MEDIA_STREAM_FECC,
    zor::medialib::MEDIA_STREAM_TEXT};

class BenchHandler : public HardwareHandler {
public:
    BenchHandler()
        : HardwareHandler("bench.hwhandler", zor::base::SettingsIO::CreateDummySettingsIO("bh")) {}
    SessionPtr next;

protected:
    SessionPtr BuildMediaSession(endpoint::IEndpointCall&, endpoint::IEndpointBase&) override {
        return next;
    }
};

zor::medialib::StreamSupportPolicy AllMedia() {
    zor::medialib::StreamSupportPolicy p;
    p.audio = p.video = p.presentation = p.fecc = p.text = true;
    return p;
}

SessionPtr Session(std::uint16_t videoPort,
                   const std::shared_ptr<zor::net::IOChannelDispatcher>& network) {
    auto s = std::make_shared<MediaSession>(AllMedia());
    s->dispatcher = network;
    std::uint16_t port = 30000;
    for (auto kind : kKinds) {
        auto& t = s->transport.at(kind, 0);
        t.is_set = t.receive_rtp = t.transmit_rtp = t.rtcp = true;
        const std::uint16_t p = kind == zor::medialib::MEDIA_STREAM_VIDEO ? videoPort : port;
        t.remote_rtp_address =
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(p));
        t.remote_rtcp_address =
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(p + 1));
        port += 2;
    }
    s->audio.transmit_codec.payload_class = PayloadClass::PCMU;
    s->audio.transmit_codec.payload_type = 0;
    s->audio.receive_codecs = {s->audio.transmit_codec};
    for (auto kind :
         {zor::medialib::MEDIA_STREAM_VIDEO, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO}) {
        auto& v = s->video.at(kind, 0);
        v.transmit_codec.payload_class = PayloadClass::H264;
        v.transmit_codec.payload_type = 96;
        v.transmit_codec.clock_rate = 90000;
        v.receive_codecs = {v.transmit_codec};
    }
    s->application.h224_payload_type = 100;
    s->text.transmit_codec.payload_class = PayloadClass::T140;
    s->text.transmit_codec.payload_type = 98;
    return s;
}

void BM_PortOnlyChange(benchmark::State& state) {
    zor::log::Category::GetInstance("bench.hwhandler").SetPriority(zor::log::Priority::Warn);
    std::shared_ptr<zor::net::IOChannelDispatcher> engine =
        zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    std::shared_ptr<zor::net::IOChannelDispatcher> network =
        zor::net::IOChannelDispatcher::Create("network", zor::base::Thread::Normal);
    zor::mediaengine::test::FakeEndpointBase endpoint;
    endpoint.policy = AllMedia();
    zor::mediaengine::test::FakeEndpointCall call(zor::sip::ESTABLISHED);
    auto channels = std::make_unique<zor::mediaengine::test::FakeChannels>(network);
    call.channelHolder = channels->holder;
    std::unique_ptr<BenchHandler> handler;
    engine->SyncCall([&] {
        handler = std::make_unique<BenchHandler>();
        handler->SetEndpoint(&endpoint);
        handler->HardwareInit(false);
        handler->SetCurrentCall(&call);
        handler->MediaInit();
        handler->next = Session(31000, network);
        handler->MediaActive();
    });
    const SessionPtr sessions[] = {Session(31100, network), Session(31000, network)};
    std::size_t i = 0;
    for (auto _ : state) {
        engine->SyncCall([&] {
            handler->next = sessions[i++ % 2];
            benchmark::DoNotOptimize(handler->OnUpdatedMediaSession());
        });
    }
    engine->SyncCall([&] {
        handler.reset();
        call.channelHolder.reset();
        channels.reset();
    });
}
BENCHMARK(BM_PortOnlyChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
