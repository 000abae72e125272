// Parsing and printing typical SIP messages, beside libosip2 and sofia-sip
// parsing the same bytes in the same run; and a 64 KB multipart NOTIFY
// against a 16 KB one to show that parsing stays linear in the size.

#include <benchmark/benchmark.h>

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <sofia-sip/msg.h>
#include <sofia-sip/sip_header.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CountingNew.h"
#include "RatioReporter.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

// Appends the length as the last header, then the blank line and the body. The head must therefore
// end in CRLF and carry no Content-Length of its own. The length counts bytes: the body "v=0\r\n"
// gives "Content-Length: 5".
std::string WithLength(std::string head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Complete as it stands, with a zero length and the closing blank line. The Contact holds angle
// brackets inside a quoted parameter, after the address's own pair has closed.
const char* const kRegister =
    "REGISTER sip:example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TLS 192.0.2.10:51234;branch=z9hG4bK776asdhds;rport\r\n"
    "Max-Forwards: 70\r\n"
    "To: <sip:alice@example.com>\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
    "CSeq: 314159 REGISTER\r\n"
    "Contact: "
    "<sip:alice@192.0.2.10:51234;transport=tls>;expires=3600;+sip.instance=\"<urn:uuid:00000000-"
    "0000-1000-8000-000A95A0E128>\"\r\n"
    "Supported: gruu, path, outbound\r\n"
    "User-Agent: Velmora/4.2 (Linux)\r\n"
    "Expires: 3600\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// Stops after Content-Type, without a length or a blank line, so it is no whole message until
// WithLength joins it to kSdp.
const char* const kInvite =
    "INVITE sip:bob@example.org SIP/2.0\r\n"
    "Via: SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bK776asdhds\r\n"
    "Max-Forwards: 70\r\n"
    "To: \"Bob\" <sip:bob@example.org>\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:alice@pc33.example.com>\r\n"
    "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO\r\n"
    "Supported: replaces, timer\r\n"
    "User-Agent: Velmora/4.2 (Linux)\r\n"
    "Content-Type: application/sdp\r\n";

const char* const kSdp =
    "v=0\r\n"
    "o=alice 2890844526 2890844526 IN IP4 pc33.example.com\r\n"
    "s=Session SDP\r\n"
    "c=IN IP4 192.0.2.101\r\n"
    "t=0 0\r\n"
    "m=audio 49172 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "m=video 51372 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f\r\n";

// Answers kInvite: same Call-ID, CSeq and From tag, with a To tag added. Its two Via headers
// exercise a repeated header whose order matters.
const char* const kOk =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP server10.example.org;branch=z9hG4bK4b43c2ff8.1;received=192.0.2.3\r\n"
    "Via: SIP/2.0/UDP pc33.example.com:5060;branch=z9hG4bK776asdhds;received=192.0.2.1\r\n"
    "Record-Route: <sip:server10.example.org;lr>\r\n"
    "To: \"Bob\" <sip:bob@example.org>;tag=a6c85cf\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:bob@192.0.2.4>\r\n"
    "Server: Velmora/4.2\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// Sent from the other end of the same dialog, so the tags change places: the To tag of kOk is the
// From tag here.
const char* const kBye =
    "BYE sip:alice@pc33.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.4;branch=z9hG4bKnashds10\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Bob\" <sip:bob@example.org>;tag=a6c85cf\r\n"
    "To: \"Alice\" <sip:alice@example.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
    "CSeq: 231 BYE\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// A Microsoft roaming NOTIFY with its diagnostics and a few KB of XML.
std::string MicrosoftNotify() {
    std::string body =
        "<roamingData xmlns=\"http://schemas.microsoft.com/2006/09/sip/roaming-self\">"
        "<categories xmlns=\"http://schemas.microsoft.com/2006/09/sip/categories\" "
        "uri=\"sip:alice@example.com\">";
    // Twenty near-identical categories, instances 1000 to 1019, give the body its bulk.
    for (int i = 0; i < 20; ++i) {
        body += "<category name=\"state\" instance=\"" + std::to_string(1000 + i) +
                "\" publishTime=\"2026-12-17T10:00:00.000Z\" container=\"2\" version=\"3\" "
                "expireType=\"endpoint\">"
                "<state xmlns=\"http://schemas.microsoft.com/2006/09/sip/state\" manual=\"false\" "
                "xsi:type=\"aggregateState\"><availability>3500</availability><endpointLocation/></"
                "state></category>";
    }
    body += "</categories></roamingData>";
    return WithLength(
        "NOTIFY "
        "sip:alice@192.0.2.10:51234;transport=tls;ms-opaque=d3470f2e1d;ms-received-cid=4A100 "
        "SIP/2.0\r\n"
        "Via: SIP/2.0/TLS "
        "192.0.2.20:5061;branch=z9hG4bK9A1B3C7D.4F2A1A2E;branched=FALSE;ms-internal-info="
        "\"bxcKfaPyDdh9KkE8tEx0=\"\r\n"
        "Authentication-Info: TLS-DSK qop=\"auth\", opaque=\"A1B2C3D4\", srand=\"12345678\", "
        "snum=\"12\", "
        "rspauth=\"0123456789abcdef0123456789abcdef01234567\", targetname=\"pool01.example.com\", "
        "realm=\"SIP Communications Service\", version=4\r\n"
        "Max-Forwards: 70\r\n"
        "To: <sip:alice@example.com>;tag=8BC6E5ABF8A6DCF2C81DBC5C0E2BBB3A;epid=9b2b6c2b5e\r\n"
        "From: <sip:alice@example.com>;tag=9C1C0080\r\n"
        "Call-ID: 6a81a24e3f8a4b06a6c1e29a4ce0f6e2\r\n"
        "CSeq: 3 NOTIFY\r\n"
        "Require: eventlist\r\n"
        "Event: vnd-microsoft-roaming-self\r\n"
        "Subscription-State: active;expires=28800\r\n"
        "ms-diagnostics-public: 2038;reason=\"Published data was accepted\"\r\n"
        "Supported: ms-benotify, ms-piggyback-first-notify\r\n"
        "Content-Type: application/vnd-microsoft-roaming-self+xml\r\n",
        body);
}

// A multipart NOTIFY of about `size` bytes made of PIDF parts.
std::string MultipartNotify(std::size_t size) {
    std::string body;
    int n = 0;
    // Whole parts are added until the size is reached, so the body overshoots by less than one
    // part plus the closing boundary. A part takes roughly 255 bytes, so 16 KB comes to about 64
    // parts. The counter gives each part its own Content-ID and entity.
    while (body.size() < size) {
        body += "--rlmi-boundary\r\nContent-Type: application/pidf+xml\r\nContent-ID: <p" +
                std::to_string(n) +
                "@example.com>\r\n\r\n<?xml version=\"1.0\"?><presence "
                "xmlns=\"urn:ietf:params:xml:ns:pidf\" "
                "entity=\"sip:user" +
                std::to_string(n) +
                "@example.com\"><tuple "
                "id=\"t1\"><status><basic>open</basic></status></tuple></presence>\r\n";
        ++n;
    }
    body += "--rlmi-boundary--\r\n";
    return WithLength(
        "NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n"
        "Via: SIP/2.0/TCP 192.0.2.20;branch=z9hG4bKmulti\r\n"
        "To: <sip:alice@example.com>;tag=1\r\n"
        "From: <sip:list@example.com>;tag=2\r\n"
        "Call-ID: multi@example.com\r\n"
        "CSeq: 9 NOTIFY\r\n"
        "Event: presence\r\n"
        "Subscription-State: active;expires=3600\r\n"
        "Content-Type: multipart/mixed;boundary=\"rlmi-boundary\"\r\n",
        body);
}

// One pass over this list is the unit of work of the parse and print benchmarks, so their times
// cover all its messages together. main divides by its size, which keeps the per-message figures
// right when a message is added.
const std::vector<std::string>& Corpus() {
    static const std::vector<std::string> corpus = {kRegister, WithLength(kInvite, kSdp), kOk, kBye,
                                                    MicrosoftNotify()};
    return corpus;
}

// Catches what the handler delivers. Requests and responses go into one base pointer, so the
// benchmarks treat both alike, and the shared ownership keeps a message alive after OnInput
// returns.
class Keep : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>& r) override { last = r; }
    void OnResponse(const std::shared_ptr<SipResponse>& r) override { last = r; }
    void OnExceptions(const std::vector<SipParsingException>&) override { ++failures; }
    void OnKeepAlive() override {}
    std::shared_ptr<SipMessage> last;
    int failures = 0;
};

// Feeds one message to the handler and returns what reached the listener. The keep passed in must
// already be among the handler's listeners, and the message must arrive before OnInput returns.
// Clearing last first makes an undelivered message come back as null instead of as the previous
// one.
std::shared_ptr<SipMessage> ParseOurs(SipMessageHandler& handler, Keep& keep,
                                      const std::string& text) {
    keep.last.reset();
    handler.OnInput(text.data(), text.size());
    return keep.last;
}

void BM_ParseOurs(benchmark::State& state) {
    SipMessageHandler handler(true);
    Keep keep;
    // The handler is given the address, so keep must stay in place for as long as input is fed.
    handler.m_listeners.insert(&keep);
    for (auto _ : state) {
        for (const std::string& text : Corpus()) {
            auto m = ParseOurs(handler, keep, text);
            // A message that is missing or carries parsing exceptions would make the time
            // incomparable, so the benchmark is marked as failed and left at once, before the
            // allocation count.
            if (!m || !m->m_Exceptions.empty()) {
                state.SkipWithError("message not parsed cleanly");
                return;
            }
            benchmark::DoNotOptimize(m.get());
        }
    }
    // Allocations counted apart from the timing, over warm passes.
    constexpr int kCountedPasses = 100;
    // Counting is switched on after the timed loop, so its cost stays out of the timing, and the
    // difference from the starting value is what gets reported.
    zor::bench::SetAllocationCounting(true);
    const long before = zor::bench::AllocationCount();
    for (int pass = 0; pass < kCountedPasses; ++pass) {
        for (const std::string& text : Corpus()) {
            benchmark::DoNotOptimize(ParseOurs(handler, keep, text).get());
        }
    }
    // Divides by passes times messages: 100 passes over 5 messages make 500, so 6000 allocations
    // would show as 12. The right side is evaluated before the counter's map entry is created, so
    // that entry's own allocation is not counted.
    state.counters["allocs/message"] = static_cast<double>(zor::bench::AllocationCount() - before) /
                                       static_cast<double>(kCountedPasses * Corpus().size());
    zor::bench::SetAllocationCounting(false);
}
BENCHMARK(BM_ParseOurs);

void BM_ParseOsip(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& text : Corpus()) {
            osip_message_t* m = nullptr;
            // Creating and freeing the message belong to the timed work, as they do for ours,
            // where each parse makes a new message and releases the one before. The parse needs
            // the parser_init call in main.
            osip_message_init(&m);
            if (osip_message_parse(m, text.data(), text.size()) != 0) {
                // The message is owned here even when its parse fails, so it is freed before
                // leaving.
                osip_message_free(m);
                state.SkipWithError("libosip2 refused a message");
                return;
            }
            benchmark::DoNotOptimize(m);
            osip_message_free(m);
        }
    }
}
BENCHMARK(BM_ParseOsip);

void BM_ParseSofia(benchmark::State& state) {
    msg_mclass_t const* mclass = sip_default_mclass();
    for (auto _ : state) {
        for (const std::string& text : Corpus()) {
            // Creates and parses the message in one call, so there is no separate init step as
            // with libosip2. A null result counts as a refusal and leaves nothing to destroy.
            msg_t* m = msg_make(mclass, 0, text.data(), static_cast<ssize_t>(text.size()));
            if (m == nullptr) {
                state.SkipWithError("sofia-sip refused a message");
                return;
            }
            benchmark::DoNotOptimize(m);
            msg_destroy(m);
        }
    }
}
BENCHMARK(BM_ParseSofia);

void BM_PrintOurs(benchmark::State& state) {
    SipMessageHandler handler(true);
    Keep keep;
    handler.m_listeners.insert(&keep);
    std::vector<std::shared_ptr<SipMessage>> messages;
    // The messages are parsed ahead of the loop, so the timing covers printing alone.
    for (const std::string& text : Corpus()) {
        messages.push_back(ParseOurs(handler, keep, text));
    }
    for (auto _ : state) {
        for (auto& m : messages) {
            // Normalising is repeated before each write and is part of the measured work, as the
            // forced rebuild is on libosip2's side.
            m->Normalize();
            std::string text = m->ToString();
            benchmark::DoNotOptimize(text.data());
        }
    }
}
BENCHMARK(BM_PrintOurs);

void BM_PrintOsip(benchmark::State& state) {
    std::vector<osip_message_t*> messages;
    for (const std::string& text : Corpus()) {
        osip_message_t* m = nullptr;
        osip_message_init(&m);
        osip_message_parse(m, text.data(), text.size());
        messages.push_back(m);
    }
    for (auto _ : state) {
        for (osip_message_t* m : messages) {
            // libosip2 keeps the text of an unchanged message and would hand out a copy of it from
            // the second pass on. Forcing an update makes each pass build the text again.
            osip_message_force_update(m);
            char* text = nullptr;
            size_t length = 0;
            osip_message_to_str(m, &text, &length);
            benchmark::DoNotOptimize(text);
            // Each call allocates a new buffer for the caller, which has to go back through
            // libosip2's own allocator.
            osip_free(text);
        }
    }
    // These are raw pointers kept across all passes, so they are released by hand once the timing
    // is over.
    for (osip_message_t* m : messages) {
        osip_message_free(m);
    }
}
BENCHMARK(BM_PrintOsip);

// The same multipart NOTIFY body at 16 KB and at 64 KB.
void BM_ParseMultipart(benchmark::State& state) {
    // The argument is in KB, so 16 asks for a body of at least 16384 bytes. The text is built
    // before the loop and is not timed.
    const std::string text = MultipartNotify(static_cast<std::size_t>(state.range(0)) * 1024);
    SipMessageHandler handler(true);
    Keep keep;
    handler.m_listeners.insert(&keep);
    for (auto _ : state) {
        auto m = ParseOurs(handler, keep, text);
        // Requiring ten parts shows that the body was really split and not merely kept as one
        // block; the smaller size already has about 64. The check sits in the loop, so the cost of
        // GetParts is in the figure for both sizes.
        if (!m || !m->m_Exceptions.empty() || m->GetParts().size() < 10) {
            state.SkipWithError("multipart NOTIFY not parsed cleanly");
            return;
        }
        benchmark::DoNotOptimize(m.get());
    }
    // Bytes per pass times passes, from which the library derives a throughput; parsing that stays
    // linear shows similar values for both sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The arguments become part of the names, "BM_ParseMultipart/16" and "BM_ParseMultipart/64", which
// main looks up. Changing a size here means changing it there too.
BENCHMARK(BM_ParseMultipart)->Arg(16)->Arg(64);

}  // namespace

int main(int argc, char** argv) {
    // Sets up libosip2's parser tables and has to come before any osip_message_parse, so it runs
    // ahead of all benchmarks.
    parser_init();
    // Counted only where a bench asks (see BM_ParseOurs).
    zor::bench::SetAllocationCounting(false);
    zor::bench::RatioReporter reporter("velmora", "library");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    // The measured times are for a pass over the whole corpus; this count turns them into figures
    // per message.
    const double count = static_cast<double>(Corpus().size());
    const zor::bench::Items items{count, "message"};
    // No target is given for either library alone; the verdict is drawn below from both ratios
    // together.
    const auto osip = reporter.PrintRatio("parse of the corpus vs libosip2", "BM_ParseOurs",
                                          "BM_ParseOsip", std::nullopt, items);
    const auto sofia = reporter.PrintRatio("parse of the corpus vs sofia-sip", "BM_ParseOurs",
                                           "BM_ParseSofia", std::nullopt, items);
    // The time is optional, so a benchmark without a result is left out of the notes. With 5
    // messages, a pass of 50000 ns gives 5 * 1e9 / 50000 = 100000 messages/s.
    if (const auto ours = reporter.Nanoseconds("BM_ParseOurs")) {
        reporter.PrintNote("parse: velmora %.0f messages/s\n", count * 1e9 / *ours);
    }
    for (const char* other : {"BM_ParseOsip", "BM_ParseSofia"}) {
        if (const auto ns = reporter.Nanoseconds(other)) {
            // Skipping 8 characters drops "BM_Parse" and leaves "Osip" or "Sofia" as the label, so
            // names added to this list need the same prefix.
            reporter.PrintNote("parse: %s %.0f messages/s\n", other + 8, count * 1e9 / *ns);
        }
    }
    // Needs both ratios. Ours is the numerator, so the larger ratio belongs to the faster library:
    // ours at 60 against 50 and 40 gives 1.2 and 1.5, and 1.5 is the one judged.
    if (osip && sofia) {
        // Target: within 1.5x of the faster of the two.
        const double ratio = std::max(*osip, *sofia);
        reporter.PrintNote("parse vs the faster library: ratio %.2f (target <= 1.5) %s\n", ratio,
                           ratio <= 1.5 ? "met" : "MISSED");
    }
    reporter.PrintRatio("print (normalise and write) of the corpus vs libosip2", "BM_PrintOurs",
                        "BM_PrintOsip", std::nullopt, items);
    const auto small = reporter.Nanoseconds("BM_ParseMultipart/16");
    const auto large = reporter.Nanoseconds("BM_ParseMultipart/64");
    // A growth from 40 us to 150 us is x3.75 and meets the target, while quadratic parsing would
    // come near x16. The limit of 5 leaves a quarter above the ideal 4 for noise.
    if (small && large) {
        // Four times the bytes should cost about four times the time.
        const double growth = *large / *small;
        reporter.PrintNote(
            "multipart NOTIFY 64 KB vs 16 KB: time x%.2f for bytes x4 (target <= 5, linear) %s\n",
            growth, growth <= 5 ? "met" : "MISSED");
    }
    // A missed target shows up in the printed notes and does not change the exit status; 1 is
    // returned when the benchmark run itself reports failure.
    return 0;
}
