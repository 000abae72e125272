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
#include "../lib/MediaEngineLib/tests/support/ScriptedSessions.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/PointCall.h"

namespace {

using SessionPtr = HardwareHandler::SessionPtr;

// Every medium on 127.0.0.1, the main video at `videoPort`.
SessionPtr Session(std::uint16_t videoPort,
                   const std::shared_ptr<zor::net::IOChannelDispatcher>& network) {
    auto s = zor::mediaengine::test::LoopbackSession();
    s->dispatcher = network;
    auto& video = s->transport.at(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    video.remote_rtp_address =
        zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(videoPort));
    video.remote_rtcp_address =
        zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(videoPort + 1));
    return s;
}

void BM_PortOnlyChange(benchmark::State& state) {
    zor::log::Category::GetInstance("bench.hwhandler").SetPriority(zor::log::Priority::Warn);
    std::shared_ptr<zor::net::IOChannelDispatcher> engine =
        zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    std::shared_ptr<zor::net::IOChannelDispatcher> network =
        zor::net::IOChannelDispatcher::Create("network", zor::base::Thread::Normal);
    zor::mediaengine::test::FakeEndpointBase endpoint;
    endpoint.policy = zor::mediaengine::test::AllMedia();
    zor::mediaengine::test::FakeEndpointCall call(zor::sip::ESTABLISHED);
    auto channels = std::make_unique<zor::mediaengine::test::FakeChannels>(network);
    call.channelHolder = channels->holder;
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> handler;
    engine->SyncCall([&] {
        handler =
            std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("bench.hwhandler");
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
