// A call's SDP through the session translator: the offer of a session of
// nine streams (audio, four main videos, presentation, camera control, BFCP,
// text), each with ICE credentials and 20 host candidates, built and printed;
// and that offer parsed and applied to a fresh answering session, as an
// incoming INVITE does. Next to it sofia-sip parses and prints the same text.
// The target is well under 1 ms for build and for apply.

#include <benchmark/benchmark.h>
#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "endpoint/SessionTranslator.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/FECCApplicationStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/log/Category.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"

namespace {

using namespace endpoint;
using zor::net::inet_address;

// Sessions made in memory go through the session translator in both directions. NineStreams gives
// each stream its ICE data from Ice, with a party number that keeps the offering side (0) and the
// answering side (1) apart in addresses, ports and credentials. Party 0's session is translated
// and printed to make the offer; Offer keeps that text, and the apply, parse and sofia-sip runs
// all read it. With an environment variable set, main prints the offer and its media lines instead
// of measuring.
constexpr int kCandidates = 20;

std::shared_ptr<zor::fwt::IceCandidate> Host(int component, const std::string& address,
                                             std::uint32_t priority, int foundation) {
    auto c = std::make_shared<zor::fwt::IceCandidate>();
    c->component = static_cast<zor::fwt::IceComponentType>(component);
    c->transportType = zor::net::ITT_UDP;
    c->address = zor::fwt::IceInetAddress(inet_address::from_string(address), false);
    c->type = zor::fwt::ICE_HOST_CANDIDATE;
    // A host candidate is its own base, so both addresses are the same.
    c->baseAddress = c->address;
    c->foundation = std::to_string(foundation);
    c->priority = priority;
    c->carrierTransport = zor::net::ITT_UDP;
    return c;
}

// Credentials and 20 candidates (RTP and RTCP on ten addresses); the first
// pair is the default.
std::shared_ptr<IceStream> Ice(int stream, int party) {
    auto ice = std::make_shared<IceStream>();
    // Party 0, stream 3 gets uf0x3abc. The password varies by party alone, so the streams of one
    // session share it.
    ice->localUserFragment = "uf" + std::to_string(party) + "x" + std::to_string(stream) + "abc";
    ice->localPassword = "p" + std::to_string(party) + "asd88fgpdd777uzjYhagZg";
    // Each stream takes an even port for RTP and the next one for RTCP: party 1, stream 3 gets
    // 41006 and 41007. Nine streams use 18 ports, far below the 1000 between parties.
    const int port = 40000 + 1000 * party + 2 * stream;
    for (int i = 0; i < kCandidates / 2; ++i) {
        const std::string host = "198.18." + std::to_string(party) + "." + std::to_string(i + 1);
        // The priorities follow the ICE formula: 126 * 2^24 + 65535 * 2^8 + (256 - component) is
        // 2130706431 for component 1 and one less for component 2. Each further address takes off
        // 256, one step of local preference, so the tenth has 2130704127. Both components of an
        // address share a foundation.
        ice->localCandidates.push_back(
            Host(1, host + ":" + std::to_string(port), 2130706431 - 256 * i, i + 1));
        ice->localCandidates.push_back(
            Host(2, host + ":" + std::to_string(port + 1), 2130706430 - 256 * i, i + 1));
    }
    // Relies on the push order above: entries 0 and 1 are RTP and RTCP of the first address.
    ice->defaultCandidates = {ice->localCandidates[0], ice->localCandidates[1]};
    return ice;
}

std::shared_ptr<Session> NineStreams(int party) {
    // The codec settings and performance info are made on the first call and shared by all
    // sessions after it.
    static const auto codecs = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
    static const std::shared_ptr<PerformanceInfo> performance =
        std::make_shared<MaxPerformanceInfo>();
    const auto none = StreamTransportChannels::nothing();
    auto session = std::make_shared<Session>();
    std::vector<std::shared_ptr<Stream>> streams = {
        std::make_shared<AudioStream>(codecs, none, KDMM_ALL),
    };
    // The main videos are numbered 0 to 3 within their stream type; the presentation is another
    // type and starts again at 0.
    for (int i = 0; i < 4; ++i) {
        streams.push_back(std::make_shared<VideoStream>(zor::medialib::MEDIA_STREAM_VIDEO, i,
                                                        codecs, none, KDMM_ALL, performance));
    }
    streams.push_back(std::make_shared<VideoStream>(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0,
                                                    codecs, none, KDMM_ALL, performance));
    streams.push_back(std::make_shared<FECCApplicationStream>(codecs, none, KDMM_ALL, "RTP/AVP"));
    streams.push_back(std::make_shared<BfcpApplicationStream>(none, "UDP/BFCP"));
    streams.push_back(std::make_shared<TextStream>(codecs, none, KDMM_ALL));
    int index = 0;
    // The position in the list sets the port: for party 0 audio is stream 0 on 40000, the
    // presentation stream 5 on 40010 and text stream 8 on 40016.
    for (const auto& stream : streams) {
        stream->make_payload_list();
        stream->SetIceStream(Ice(index++, party));
        session->AddStream(stream);
    }
    return session;
}

std::string Print(const zor::sip::SdpSession& sdp) {
    SipStringPrinter printer;
    sdp.Print(printer);
    return printer.TakeText();
}

const inet_address& Local() {
    // The same host as party 0's first candidate.
    static const inet_address address = inet_address::from_string("198.18.0.1");
    return address;
}

std::unique_ptr<SessionTranslator> Translator(const char* user) {
    return std::make_unique<SessionTranslator>(user, 4711, [] { return std::string("bench"); });
}

// The offer text, built once.
const std::string& Offer() {
    // The first call builds the text; the session and translator are then dropped and only the
    // string stays. Callers fetch it before their timed loops, so that this work is not measured.
    static const std::string text = [] {
        auto session = NineStreams(0);
        auto translator = Translator("alice");
        return Print(*translator->createSDP(*session, true, Local()));
    }();
    return text;
}

void Quiet() {
    // Keeps messages below Error from weighing on the timing. The root category is global and is
    // not set back afterwards.
    zor::log::Category::GetRoot().SetPriority(zor::log::Priority::Error);
}

void BM_Build_9Lines20Candidates(benchmark::State& state) {
    Quiet();
    auto session = NineStreams(0);
    // One session and one translator serve every iteration, so only createSDP and the printing are
    // timed.
    auto translator = Translator("alice");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = Print(*translator->createSDP(*session, true, Local()));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Build_9Lines20Candidates)->Unit(benchmark::kMicrosecond);

void BM_Apply_9Lines20Candidates(benchmark::State& state) {
    Quiet();
    const std::string& offer = Offer();
    int result = -1;
    std::size_t lines = 0;
    for (auto _ : state) {
        // Applying works on the session, so each iteration gets a new answering side, made with
        // the clock stopped. The session, translator and parsed offer are released at the end of
        // the body, when the clock runs again, so their destruction counts.
        state.PauseTiming();
        auto session = NineStreams(1);
        auto translator = Translator("bob");
        state.ResumeTiming();
        std::unique_ptr<zor::sip::SdpSession> remote(zor::sip::SdpSession::Scan(offer));
        result = translator->processSDP(*remote, true, *session);
        lines = remote->m_MediaChannels.size();
        benchmark::DoNotOptimize(result);
    }
    // The counters and the check below take the last iteration's values; anything but SUCCESS
    // marks the run as failed, with the translator's own text.
    state.counters["result"] = result;
    state.counters["m-lines"] = static_cast<double>(lines);
    if (result != SessionTranslator::SUCCESS) {
        state.SkipWithError(SessionTranslator::ResultText(result));
    }
}
BENCHMARK(BM_Apply_9Lines20Candidates)->Unit(benchmark::kMicrosecond);

// The parse alone, the first part of the apply.
void BM_Parse_9Lines20Candidates(benchmark::State& state) {
    // Subtracting this time from the apply run's gives a rough cost for processSDP.
    const std::string& offer = Offer();
    for (auto _ : state) {
        std::unique_ptr<zor::sip::SdpSession> remote(zor::sip::SdpSession::Scan(offer));
        benchmark::DoNotOptimize(remote.get());
    }
}
BENCHMARK(BM_Parse_9Lines20Candidates)->Unit(benchmark::kMicrosecond);

// The same text parsed and printed again by sofia-sip.
void BM_SofiaSip_ParsePrint(benchmark::State& state) {
    const std::string& offer = Offer();
    // The home owns sofia-sip's allocations for the run; the final unref releases it.
    auto* home = static_cast<su_home_t*>(su_home_new(sizeof(su_home_t)));
    for (auto _ : state) {
        sdp_parser_t* parser =
            sdp_parse(home, offer.data(), static_cast<issize_t>(offer.size()), 0);
        sdp_session_t* session = sdp_session(parser);
        sdp_printer_t* printer = sdp_print(home, session, nullptr, 0, 0);
        benchmark::DoNotOptimize(sdp_message(printer));
        // The message text belongs to the printer and the session to the parser, so both are freed
        // only after their last use, in each iteration, to keep memory from growing.
        sdp_printer_free(printer);
        sdp_parser_free(parser);
    }
    su_home_unref(home);
}
BENCHMARK(BM_SofiaSip_ParsePrint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Being set is enough: even an empty value selects the dump, and no benchmark runs.
    if (std::getenv("SDP_CALLS_DUMP") != nullptr) {
        // The offer, and the media descriptions read back from it.
        std::fputs(Offer().c_str(), stdout);
        std::unique_ptr<zor::sip::SdpSession> remote(zor::sip::SdpSession::Scan(Offer()));
        for (const auto& m : remote->m_MediaChannels) {
            std::printf("read back: %s %u\n", m->m_sMediaName.c_str(),
                        static_cast<unsigned>(m->m_nPort));
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
