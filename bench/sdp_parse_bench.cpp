// Parsing a typical offer (audio and video with ICE candidates, SDES keys,
// RTCP feedback and source attributes; 60 lines) with our SDP reader
// and with sofia-sip's sdp_parse on the same text.

#include <benchmark/benchmark.h>
#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "RatioReporter.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipPrinter.h"

using zor::sip::SdpSession;

namespace {

// One fixed offer is parsed by both libraries, split into lines by the scanner alone, and printed
// back from a parsed session. Each reading benchmark checks its result, so a parser that stops
// early fails instead of looking fast. Those checks are tied to this text: BM_ParseOurs expects
// two media sections and 23 attributes in the second, and these numbers must change along with the
// offer. After the runs, main compares the two parsers and works out the scanner's share of our
// parse.
const char* const kOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 192.0.2.10\r\n"
    "s=-\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "b=AS:2500\r\n"
    "t=0 0\r\n"
    "a=ice-ufrag:F7gI\r\n"
    "a=ice-pwd:x9cml/YzichV2+XlhiMu8g\r\n"
    "a=msid-semantic: WMS lgsCFqt9kN2fVKw5wg3NKqGdATQoltEwOdMS\r\n"
    "m=audio 49170 RTP/SAVPF 111 103 9 0 8 101\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "b=AS:64\r\n"
    "a=rtcp:49171 IN IP4 192.0.2.10\r\n"
    "a=candidate:1 1 UDP 2130706431 192.0.2.10 49170 typ host\r\n"
    "a=candidate:1 2 UDP 2130706430 192.0.2.10 49171 typ host\r\n"
    "a=candidate:2 1 UDP 1694498815 198.51.100.7 61000 typ srflx raddr 192.0.2.10 rport 49170\r\n"
    "a=candidate:2 2 UDP 1694498814 198.51.100.7 61001 typ srflx raddr 192.0.2.10 rport 49171\r\n"
    "a=candidate:3 1 TCP 1518280447 192.0.2.10 9 typ host tcptype active\r\n"
    "a=sendrecv\r\n"
    "a=mid:audio\r\n"
    "a=rtcp-mux\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=rtpmap:103 ISAC/16000\r\n"
    "a=rtpmap:9 G722/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=ptime:20\r\n"
    "a=ssrc:3570614608 cname:4TOk42mSjXCkVIa6\r\n"
    "a=ssrc:3570614608 msid:lgsCFqt9kN2fVKw5wg3NKqGdATQoltEwOdMS 35429d94\r\n"
    "m=video 49172 RTP/SAVPF 96 97 98\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "b=AS:2000\r\n"
    "a=rtcp:49173 IN IP4 192.0.2.10\r\n"
    "a=candidate:1 1 UDP 2130706431 192.0.2.10 49172 typ host\r\n"
    "a=candidate:1 2 UDP 2130706430 192.0.2.10 49173 typ host\r\n"
    "a=candidate:2 1 UDP 1694498815 198.51.100.7 61002 typ srflx raddr 192.0.2.10 rport 49172\r\n"
    "a=candidate:2 2 UDP 1694498814 198.51.100.7 61003 typ srflx raddr 192.0.2.10 rport 49173\r\n"
    "a=sendrecv\r\n"
    "a=mid:video\r\n"
    "a=rtcp-mux\r\n"
    "a=extmap:2 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtcp-fb:96 ccm fir\r\n"
    "a=rtcp-fb:96 goog-remb\r\n"
    "a=rtpmap:97 VP8/90000\r\n"
    "a=rtcp-fb:97 nack pli\r\n"
    "a=rtpmap:98 rtx/90000\r\n"
    "a=fmtp:98 apt=96\r\n"
    "a=ssrc-group:FID 2231627014 632943048\r\n"
    "a=ssrc:2231627014 cname:4TOk42mSjXCkVIa6\r\n"
    "a=ssrc:632943048 cname:4TOk42mSjXCkVIa6\r\n";

// Returns one string that lives until the program ends, so the scanner can be given its address
// and no iteration pays for a copy.
const std::string& Offer() {
    static const std::string text(kOffer);
    return text;
}

void BM_ParseOurs(benchmark::State& state) {
    for (auto _ : state) {
        // The session is made and destroyed within the iteration, so the time covers its release
        // as well.
        std::unique_ptr<SdpSession> session(SdpSession::Scan(Offer()));
        // The video section comes last, so its 23 attributes show that the text was read to the
        // end. The size test goes first, which keeps index 1 from being used when there are fewer
        // sections.
        if (session->m_MediaChannels.size() != 2 ||
            session->m_MediaChannels[1]->m_Attributes.size() != 23) {
            state.SkipWithError("offer not read whole");
            return;
        }
        benchmark::DoNotOptimize(session.get());
    }
}
BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMicrosecond);

void BM_ParseSofia(benchmark::State& state) {
    // One home serves all iterations, while a parser is made and freed in each.
    auto* home = static_cast<su_home_t*>(su_home_new(sizeof(su_home_t)));
    for (auto _ : state) {
        sdp_parser_t* parser =
            sdp_parse(home, Offer().data(), static_cast<issize_t>(Offer().size()), 0);
        sdp_session_t* session = sdp_session(parser);
        // A failed parse gives a null session. The other two tests ask for at least two media
        // sections, a looser check than the attribute count in BM_ParseOurs.
        if (session == nullptr || session->sdp_media == nullptr ||
            session->sdp_media->m_next == nullptr) {
            // The error text belongs to the parser, so it is handed over before the parser is
            // freed. Leaving by break, not return, lets the home be released below.
            state.SkipWithError(sdp_parsing_error(parser));
            sdp_parser_free(parser);
            break;
        }
        benchmark::DoNotOptimize(session);
        sdp_parser_free(parser);
    }
    su_home_unref(home);
}
BENCHMARK(BM_ParseSofia)->Unit(benchmark::kMicrosecond);

// The line scanner alone (every line taken without a value pattern): the
// share of a parse that is splitting the text into lines.
void BM_LinesOurs(benchmark::State& state) {
    for (auto _ : state) {
        // A new scanner in each iteration starts again at the first line.
        zor::sip::SdpScanner scanner(&Offer());
        int lines = 0;
        // The calls short-circuit, so the order matters: 48 of the 60 lines are attributes and
        // match on the first call, while the single t line needs all eight. The loop stops when no
        // letter matches, at the end of the text or at a line of another type.
        while (scanner.MatchLine('a') || scanner.MatchLine('m') || scanner.MatchLine('c') ||
               scanner.MatchLine('b') || scanner.MatchLine('v') || scanner.MatchLine('o') ||
               scanner.MatchLine('s') || scanner.MatchLine('t')) {
            ++lines;
        }
        // Compares with the newlines in the text, 60 here, so a line type absent from the list
        // above would show as an error. The count is taken inside the timed loop and adds a little
        // to each iteration.
        if (lines != static_cast<int>(std::count(Offer().begin(), Offer().end(), '\n'))) {
            state.SkipWithError("offer not split into its lines");
            return;
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_LinesOurs)->Unit(benchmark::kMicrosecond);

void BM_PrintOurs(benchmark::State& state) {
    // Parsed once, outside the loop, so that printing alone is measured.
    std::unique_ptr<SdpSession> session(SdpSession::Scan(Offer()));
    for (auto _ : state) {
        SipStringPrinter printer;
        // The printer is new in each iteration, so its buffer is allocated within the timing;
        // reserving up front limits regrowth while the text is written.
        printer.Reserve(4096);
        session->Print(printer);
        benchmark::DoNotOptimize(printer.GetText().data());
    }
}
BENCHMARK(BM_PrintOurs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "sofia-sip");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("SDP parse of a 60-line audio+video+ICE offer vs sofia-sip sdp_parse",
                        "BM_ParseOurs", "BM_ParseSofia", 1.0, {1, "parse"});
    // Kept for both notes below, and tested before use because there may be no result under that
    // name.
    const auto ours = reporter.Nanoseconds("BM_ParseOurs");
    if (ours) {
        reporter.PrintNote("SDP parse: velmora %.1f us per offer\n", *ours / 1000.0);
    }
    // The share needs both times: 3000 ns of scanning in a 12000 ns parse would print as 25%. If
    // either is absent, the note is left out.
    if (const auto lines = reporter.Nanoseconds("BM_LinesOurs"); lines && ours) {
        reporter.PrintNote("SDP parse: %.0f%% of it is splitting the text into lines\n",
                           100.0 * *lines / *ours);
    }
    return 0;
}
