// The call-statistics document of a call with audio, main video and
// presentation video (the tests' sample call): built from the call's records
// and rendered as text, as the statistics service does at every collection
// (target: under 50 us), beside RapidJSON building a DOM of the same members
// from the same records and rendering it with its PrettyWriter. Also the
// same text through our JSON tree, whole and its two halves.
//
// The service half: 10 call records, each updated and collected once a
// second, pushed by the statistics service on "DefDisp" to 10
// python3-websockets clients for 30 s (VELMORA_CALL_STATS_SECONDS to change);
// the engine thread's CPU per second of that, user and kernel (target: at
// most 2 ms/s), beside a python3-websockets server broadcasting the same
// documents at the same rate to as many clients of its own (target: ours at
// most 0.5x its CPU). Beside them two floors: the same frames written by a
// plain thread to as many loopback readers, and the same with each document
// built from its record first, the least a server of one document per
// update spends. All run over the same period, so they share the machine's
// state (load, memory pressure on the kernel's socket buffers).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CallStatsSampleCall.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "PeerProcess.h"
#include "RatioReporter.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "stats/CallStatsEnums.h"
#include "stats/CallStatsSerializer.h"
#include "stats/CallStatsService.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using namespace EndpointObject;
namespace ms = zor::medialib;
namespace json = zor::base::json;

// The sample call is built once, on first use, and shared by the document benchmarks and main.
// They only read it; the service half changes packet counters, so it makes sample calls of its
// own.
const std::shared_ptr<CallInfo>& Call() {
    static const std::shared_ptr<CallInfo> call = stats::test::MakeSampleCall();
    return call;
}

// The service's document: written straight from the records.
std::string Ours(const std::shared_ptr<CallInfo>& call) {
    return stats::CallStatsSerializer::render(call);
}

// The same text through the tree.
std::string OursThroughTheTree(const std::shared_ptr<CallInfo>& call) {
    // serialize() fills the tree the caller passes in and to_string() turns it into text.
    // BM_VelmoraBuild and BM_VelmoraRender time these two steps apart, and main checks that the
    // result equals what Ours() writes.
    json::Object document;
    stats::CallStatsSerializer::serialize(call, document);
    return stats::CallStatsSerializer::to_string(document);
}

// ---- the same document with RapidJSON

class RapidBuilder {
public:
    using Value = rapidjson::Value;

    // Keeps a reference to the document's allocator, so the builder must not outlive the document.
    // Nodes and copied strings come from that allocator and are freed together with the document.
    explicit RapidBuilder(rapidjson::Document& document) : m_allocator(document.GetAllocator()) {}

    // Adds the members to `out`, which must already be an object. The signaling, RTP and media
    // records are dereferenced without a check, so the call must have all three.
    void Call(const CallInfo& c, Value& out) {
        String(out, "CallID", c.callId);
        String(out, "Type", stats::enums::to_string(c.GetType()));
        String(out, "RemoteDisplayName", c.remoteDisplayName);
        String(out, "RemoteURL", c.remoteUrl);
        String(out, "RemoteContact", c.remoteContact);
        String(out, "LocalDisplayName", c.localDisplayName);
        String(out, "LocalURL", c.localUrl);
        String(out, "StartTime", c.startTime.string());
        String(out, "AcceptTime", c.acceptTime.string());
        String(out, "EndTime", c.endTime.string());
        String(out, "EndReasonCode",
               stats::enums::to_string(static_cast<KDCallReasonCode>(c.reasonCode)));
        String(out, "PreviousCallID", c.previousCallId);
        out.AddMember("RemoteSupportsTransfer", c.remoteSupportsTransfer, m_allocator);
        out.AddMember("Secured", c.secured, m_allocator);
        Value signaling(rapidjson::kObjectType);
        Signaling(*c.signalingInfo, signaling);
        // AddMember moves the value into the parent and leaves `signaling` null, so a nested
        // object has to be complete before it is added. The same holds for every nested object
        // below.
        out.AddMember("SignalingInfo", signaling, m_allocator);
        Value rtp(rapidjson::kObjectType);
        for (const auto type :
             {ms::MEDIA_STREAM_AUDIO, ms::MEDIA_STREAM_VIDEO, ms::MEDIA_STREAM_SECONDARY_VIDEO}) {
            const auto& row = c.rtpInfo->row(type);
            // A media type with no row, or with a null first entry, is left out. RTPInfo itself is
            // still added, as an empty object if no stream is there.
            if (!row.empty() && row.front()) {
                Value stream(rapidjson::kObjectType);
                Stream(*row.front(), stream);
                const std::string name = stats::enums::to_string(type);
                // The name is a local string that is gone after this block, so it is copied into
                // the allocator. The literal names elsewhere are only referenced.
                rtp.AddMember(Value(name.c_str(), m_allocator), stream, m_allocator);
            }
        }
        out.AddMember("RTPInfo", rtp, m_allocator);
        Value media(rapidjson::kObjectType);
        Media(*c.mediaInfo, media);
        out.AddMember("MediaInfo", media, m_allocator);
    }

private:
    // The name is stored as a pointer and must live as long as the document, which string literals
    // do. The text is copied with its explicit length, so temporaries such as startTime.string()
    // may be passed and embedded zero bytes survive.
    void String(Value& out, const char* name, const std::string& text) {
        out.AddMember(
            rapidjson::StringRef(name),
            Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), m_allocator),
            m_allocator);
    }
    // Widening to 64 bits lets one helper serve ports, counters and byte totals, and the cast
    // picks RapidJSON's unsigned 64-bit constructor. Integer() does the same for values that may
    // be negative.
    void Unsigned(Value& out, const char* name, std::uint64_t value) {
        out.AddMember(rapidjson::StringRef(name), Value(static_cast<std::uint64_t>(value)),
                      m_allocator);
    }
    void Integer(Value& out, const char* name, std::int64_t value) {
        out.AddMember(rapidjson::StringRef(name), Value(static_cast<std::int64_t>(value)),
                      m_allocator);
    }
    void Double(Value& out, const char* name, double value) {
        out.AddMember(rapidjson::StringRef(name), Value(value), m_allocator);
    }

    void Signaling(const SignalingInfo& s, Value& out) {
        out.AddMember("IceIsControlling", s.iceIsControlling, m_allocator);
        out.AddMember("IceIsActive", s.iceIsActive, m_allocator);
        String(out, "SIPRoute", s.sipRoute);
        String(out, "SIPVias", s.sipVias);
        String(out, "RemoteSIPServer", s.remoteSipServer);
        String(out, "RemoteSIPUserAgent", s.remoteSipUserAgent);
        Unsigned(out, "SIPInviteResponseCode", static_cast<std::uint32_t>(s.inviteResponseCode));
        String(out, "SIPInviteResponseMessage", s.inviteResponseMessage);
        Unsigned(out, "SIPInviteWarningCode", static_cast<std::uint32_t>(s.warningCode));
        String(out, "SIPInviteWarningHost", s.warningHost);
        String(out, "SIPInviteWarningMessage", s.warningMessage);
    }

    // All four statistics records of the stream are dereferenced at the end, so a stream that is
    // present must have each of them.
    void Stream(const RTPStreamInfo& s, Value& out) {
        String(out, "MediaType", s.name);
        Unsigned(out, "LocalRTPPort", s.localRTPPort);
        Unsigned(out, "LocalRTCPPort", s.localRTCPPort);
        String(out, "RemoteIP", s.remoteIP);
        Unsigned(out, "RemoteRTPPort", s.remoteRTPPort);
        Unsigned(out, "RemoteRTCPPort", s.remoteRTCPPort);
        Unsigned(out, "SendingMediaTOS", s.GetSendingMediaTOS());
        Unsigned(out, "SendingControlTOS", s.GetSendingControlTOS());
        // Builds one object of momentary rates and moves it into the stream under the given name.
        // It serves both directions, so sending and receiving have the same members in the same
        // order.
        const auto current = [&](const char* name, const RTPStatisticsInfo& r) {
            Value v(rapidjson::kObjectType);
            String(v, "Codec", r.codec);
            Double(v, "WireDataRate", r.wireDataRate);
            Double(v, "PayloadDataRate", r.payloadDataRate);
            Double(v, "PacketRate", r.packetRate);
            Double(v, "FrameRate", r.frameRate);
            Double(v, "Jitter", r.jitter);
            Double(v, "PacketLossFraction", r.packetLossFraction);
            Double(v, "ProtectedPayloadDataRate", r.protectedPayloadDataRate);
            out.AddMember(rapidjson::StringRef(name), v, m_allocator);
        };
        const auto total = [&](const char* name, const RTPTotalInfo& r) {
            Value v(rapidjson::kObjectType);
            String(v, "Codec", r.codec);
            // The fraction counts units of 1/2^32 second: 3 seconds with a fraction of 2147483648
            // come out as 3.5.
            Double(v, "Duration", r.duration.seconds + r.duration.fraction / 4294967296.0);
            // Byte totals are written in units of 1024 bytes with the remainder dropped: 1048576
            // becomes 1024 and 2047 becomes 1.
            Unsigned(v, "WireBytes", r.wireByteTotal >> 10);
            Unsigned(v, "PayloadBytes", r.payloadByteTotal >> 10);
            Unsigned(v, "Packets", r.packets);
            Unsigned(v, "Frames", r.frames);
            Unsigned(v, "LostPackets", r.lostPackets);
            Unsigned(v, "LatePackets", r.latePackets);
            Unsigned(v, "DroppedPackets", r.droppedPackets);
            Unsigned(v, "DroppedFrames", r.droppedFrames);
            Unsigned(v, "SkippedFrames", r.skippedFrames);
            Double(v, "AverageJitter", r.averageJitter);
            out.AddMember(rapidjson::StringRef(name), v, m_allocator);
        };
        current("CurrentSending", *s.currentSending);
        current("CurrentReceiving", *s.currentReceiving);
        total("TotalSending", *s.totalSending);
        total("TotalReceiving", *s.totalReceiving);
    }

    void Media(const MediaInfo& m, Value& out) {
        // Takes any integer field and keeps its low 32 bits as an unsigned number, so -1 would be
        // written as 4294967295. Fields that go through Integer() keep their sign.
        const auto u32 = [&](const char* name, std::int64_t v) {
            Unsigned(out, name, static_cast<std::uint32_t>(v));
        };
        String(out, "AudioCaptureDevice", m.audioCaptureDevice);
        Integer(out, "AudioTransmitSamplingRate", m.audioTransmitSamplingRate);
        String(out, "AudioPlaybackDevice", m.audioPlaybackDevice);
        Integer(out, "AudioReceiveSamplingRate", m.audioReceiveSamplingRate);
        String(out, "VideoCaptureDevice", m.videoCaptureDevice);
        String(out, "VideoCaptureDeviceStatus",
               stats::enums::to_string(m.videoCaptureDeviceStatus));
        u32("VideoCaptureWidth", m.videoCaptureWidth);
        u32("VideoCaptureHeight", m.videoCaptureHeight);
        Integer(out, "VideoCapturePictureAspectRatioNum", m.videoCapturePictureAspectRatioNum);
        Integer(out, "VideoCapturePictureAspectRatioDenom", m.videoCapturePictureAspectRatioDenom);
        Double(out, "VideoCaptureNominalRate", m.videoCaptureNominalRate);
        Double(out, "VideoCaptureCurrentRate", m.videoCaptureCurrentRate);
        Double(out, "VideoCaptureAverageRate", m.videoCaptureAverageRate);
        String(out, "VideoPlaybackMethod", m.videoPlaybackMethod);
        u32("VideoPlaybackWidth", m.videoPlaybackWidth);
        u32("VideoPlaybackHeight", m.videoPlaybackHeight);
        Integer(out, "VideoPlaybackPictureAspectRatioNum", m.videoPlaybackPictureAspectRatioNum);
        Integer(out, "VideoPlaybackPictureAspectRatioDenom",
                m.videoPlaybackPictureAspectRatioDenom);
        Double(out, "VideoPlaybackCurrentRate", m.videoPlaybackCurrentRate);
        Double(out, "VideoPlaybackAverageRate", m.videoPlaybackAverageRate);
        u32("TransmitResolutionConstraint", m.transmitResolutionConstraint);
        u32("ReceiveResolutionConstraint", m.receiveResolutionConstraint);
        u32("VideoTransmitWidth", m.videoTransmitWidth);
        u32("VideoTransmitHeight", m.videoTransmitHeight);
        String(out, "PresentationVideoCaptureDevice", m.presentationVideoCaptureDevice);
        String(out, "PresentationVideoCaptureDeviceStatus",
               stats::enums::to_string(m.presentationVideoCaptureDeviceStatus));
        u32("PresentationVideoCaptureWidth", m.presentationVideoCaptureWidth);
        u32("PresentationVideoCaptureHeight", m.presentationVideoCaptureHeight);
        Integer(out, "PresentationVideoCapturePictureAspectRatioNum",
                m.presentationVideoCapturePictureAspectRatioNum);
        Integer(out, "PresentationVideoCapturePictureAspectRatioDenom",
                m.presentationVideoCapturePictureAspectRatioDenom);
        Double(out, "PresentationVideoCaptureNominalRate", m.presentationVideoCaptureNominalRate);
        Double(out, "PresentationVideoCaptureCurrentRate", m.presentationVideoCaptureCurrentRate);
        Double(out, "PresentationVideoCaptureAverageRate", m.presentationVideoCaptureAverageRate);
        String(out, "PresentationVideoPlaybackMethod", m.presentationVideoPlaybackMethod);
        u32("PresentationVideoPlaybackWidth", m.presentationVideoPlaybackWidth);
        u32("PresentationVideoPlaybackHeight", m.presentationVideoPlaybackHeight);
        Integer(out, "PresentationVideoPlaybackPictureAspectRatioNum",
                m.presentationVideoPlaybackPictureAspectRatioNum);
        Integer(out, "PresentationVideoPlaybackPictureAspectRatioDenom",
                m.presentationVideoPlaybackPictureAspectRatioDenom);
        Double(out, "PresentationVideoPlaybackCurrentRate", m.presentationVideoPlaybackCurrentRate);
        Double(out, "PresentationVideoPlaybackAverageRate", m.presentationVideoPlaybackAverageRate);
        u32("PresentationTransmitResolutionConstraint", m.transmitResolutionConstraint);
        u32("PresentationReceiveResolutionConstraint", m.receiveResolutionConstraint);
        u32("PresentationVideoTransmitWidth", m.presentationVideoTransmitWidth);
        u32("PresentationVideoTransmitHeight", m.presentationVideoTransmitHeight);
        String(out, "VideoReceptionStatus", stats::enums::to_string(m.videoReceptionStatus));
        String(out, "AudioReceptionStatus", stats::enums::to_string(m.audioReceptionStatus));
        String(out, "VideoCaptureFormat", m.videoCaptureFormat);
        Integer(out, "AECResets", m.AECResets);
        Double(out, "EchoAttenuation", m.echoAttenuation);
        Double(out, "ResidualEcho", m.residualEcho);
        Double(out, "EchoCoupling", m.echoCoupling);
        Double(out, "MicAudioLevel", m.micAudioLevel);
    }

    // Borrowed from the document given to the constructor.
    rapidjson::Document::AllocatorType& m_allocator;
};

// Document creation, the copies of the strings, the rendering and the copy out of the buffer all
// belong to the measured cost, since Ours() also goes from the records to a finished string.
std::string Rapid(const std::shared_ptr<CallInfo>& call) {
    rapidjson::Document document(rapidjson::kObjectType);
    // The document appears twice: as the owner of the allocator and as the root value to fill. It
    // was created as an object because AddMember requires one.
    RapidBuilder(document).Call(*call, document);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    // The writer ends without a line break; this one byte is part of the size that main prints.
    text += '\n';
    return text;
}

// Fetching the call stays outside the timed loop. The text is created and destroyed inside it, so
// its allocation and release are timed too. The counter shows the size from the last pass.
void BM_VelmoraDocument(benchmark::State& state) {
    const auto& call = Call();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = Ours(call);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RapidJsonDocument(benchmark::State& state) {
    const auto& call = Call();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = Rapid(call);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The tree is local to each pass, so the time includes freeing it as well as building it.
void BM_VelmoraBuild(benchmark::State& state) {
    const auto& call = Call();
    for (auto _ : state) {
        json::Object document;
        stats::CallStatsSerializer::serialize(call, document);
        benchmark::DoNotOptimize(document);
    }
}

// The tree is built once before the loop, which leaves only the rendering in the measured time.
void BM_VelmoraRender(benchmark::State& state) {
    json::Object document;
    stats::CallStatsSerializer::serialize(Call(), document);
    for (auto _ : state) {
        std::string text = stats::CallStatsSerializer::to_string(document);
        benchmark::DoNotOptimize(text);
    }
}

void BM_VelmoraTreeDocument(benchmark::State& state) {
    const auto& call = Call();
    for (auto _ : state) {
        std::string text = OursThroughTheTree(call);
        benchmark::DoNotOptimize(text);
    }
}

// main looks up results by these function names as strings, so renaming BM_VelmoraDocument or
// BM_RapidJsonDocument means changing the names there too.
BENCHMARK(BM_VelmoraDocument);
BENCHMARK(BM_VelmoraTreeDocument);
BENCHMARK(BM_RapidJsonDocument);
BENCHMARK(BM_VelmoraBuild);
BENCHMARK(BM_VelmoraRender);

// ---- the service half

using namespace std::chrono_literals;

// This is both the number of records and the number of updates per second: the send loops step
// every 1/kCalls = 0.1 s through the records in turn, so each record comes up once a second.
constexpr int kCalls = 10;
// kServerScript paces itself by the client count it is given and has the ten documents written in
// as a literal. Its rate and document set match ours only while kCalls and kClients are both 10,
// so change all of them together.
constexpr int kClients = 10;
// The service gets this value as its option and the client script sends it as a bearer token. The
// reference server's clients send it as well, though its handler does not look at it.
constexpr const char* kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr const char* kPython = "/usr/bin/python3";

// kClients connections from one process; each counts what it receives until
// the server closes; the counts go to the output file.
constexpr const char* kClientScript = R"PY(
import asyncio, json, sys, websockets
url, token, n, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
async def one(i, results):
    async with websockets.connect(url, extra_headers={"Authorization": "Bearer " + token},
                                  compression=None, ping_interval=None, max_size=None) as ws:
        count, total = 0, 0
        try:
            async for m in ws:
                count += 1
                total += len(m)
        except websockets.ConnectionClosed:
            pass
        results.append([count, total])
async def main():
    results = []
    await asyncio.gather(*(one(i, results) for i in range(n)))
    json.dump(results, open(out, "w"))
asyncio.run(main())
)PY";

// The reference: broadcast() of the same documents to the same number of
// clients at the same rate; "ready" once they are all connected, broadcasting
// from the appearance of "go" on; its own CPU over the broadcasting period.
constexpr const char* kServerScript = R"PY(
import asyncio, json, os, sys, time, websockets
port_file, docs_dir, n, seconds, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
docs = [open("%s/doc-%d" % (docs_dir, i)).read() for i in range(10)]
conns = set()
ready = asyncio.Event()
async def handler(ws, path=None):
    conns.add(ws)
    if len(conns) == n:
        ready.set()
    await ws.wait_closed()
async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, compression=None, ping_interval=None,
                                max_size=None) as server:
        open(port_file + ".tmp", "w").write(str(server.sockets[0].getsockname()[1]))
        os.rename(port_file + ".tmp", port_file)
        await ready.wait()
        open(docs_dir + "/ready", "w").close()
        while not os.path.exists(docs_dir + "/go"):
            await asyncio.sleep(0.005)
        run = lambda: int(open("/proc/thread-self/schedstat").read().split()[0]) / 1e9
        run0, t0, k = run(), time.monotonic(), 0
        while time.monotonic() - t0 < seconds:
            websockets.broadcast(conns, docs[k % 10])
            k += 1
            await asyncio.sleep(max(0.0, t0 + k * (1.0 / n) - time.monotonic()))
        json.dump({"cpu": run() - run0, "sent": k}, open(out, "w"))
        for c in list(conns):
            await c.close()
asyncio.run(main())
)PY";

// The calling thread's CPU seconds, user and kernel, from the scheduler's
// run time (exact, where getrusage's split is tick-sampled).
double ThreadCpu() {
    // The first field of schedstat is the thread's time on the CPU in nanoseconds: 2500000 gives
    // 0.0025 s. It describes whichever thread opens the file, so the call has to run on the thread
    // being measured; for the engine that means inside SyncCall.
    std::ifstream schedstat("/proc/thread-self/schedstat");
    double ns = 0;
    schedstat >> ns;
    return ns / 1e9;
}

// Polls every 10 ms until the file exists, looking once before the limit is checked. Existence is
// all it tests, which is enough for the port file because the server writes it under another name
// and renames it when complete.
bool WaitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (zor::test::ModeOf(path) < 0) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Messages and bytes each client received, from the client's file.
std::string ClientTotals(const std::string& path) {
    // The first jq adds up the message counts of all clients, the second counts the clients that
    // reported. Two clients with 300 messages each give "600 2 " once the line breaks have become
    // spaces.
    const auto result = zor::test::RunTool("jq -r '[.[][0]] | add' " + zor::test::ShellQuote(path) +
                                           "; jq -r 'length' " + zor::test::ShellQuote(path));
    std::string text = result.output;
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

// Loopback readers for the floors: n connections, read and discard until the
// sender closes.
constexpr const char* kReaderScript = R"PY(
import asyncio, sys
port, n = int(sys.argv[1]), int(sys.argv[2])
async def one():
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    while await reader.read(1 << 16):
        pass
    writer.close()
async def main():
    await asyncio.gather(*(one() for _ in range(n)))
asyncio.run(main())
)PY";

// What no server of one document per update avoids, on a thread of its own
// beside the servers: at the same rate, each update's frame (a text frame's
// header and the document, in one sendmsg) written to as many loopback
// readers; with `render`, each update also builds its document from the
// record first, as the service does. That thread's CPU per second.
class SendFloor {
public:
    // Each floor has its own sample records with the ids the service's calls use. Its thread can
    // therefore change them without sharing anything with the engine thread or the other floor.
    explicit SendFloor(bool render) : m_render(render) {
        for (int i = 0; i < kCalls; ++i) {
            m_records.push_back(stats::test::MakeSampleCall());
            m_records.back()->callId = "call-" + std::to_string(i) + "@bench";
        }
    }
    SendFloor(const SendFloor&) = delete;
    SendFloor& operator=(const SendFloor&) = delete;
    // The order matters: the sending thread is joined before its sockets are closed, and closing
    // them gives the readers the end of stream on which they exit. Waiting for the readers first
    // would use up the 30 s, since they would still be reading.
    ~SendFloor() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const int s : m_sockets) {
            ::close(s);
        }
        if (m_readers) {
            m_readers->Wait(30s);
        }
    }

    // The readers connected.
    bool Connect(const zor::test::TempDir& dir, const std::string& name, double seconds) {
        // The port stays zero in the address, so the kernel picks a free one; getsockname() then
        // reads it back for the reader's command line.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, kClients) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) {
                ::close(listener);
            }
            return false;
        }
        // Readers that never come end the wait for them.
        const timeval limit{30, 0};
        ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // Both floors write the same script to the same path; only the error file carries `name`.
        // The time limit below is the length of the run plus 60 s for starting and ending.
        const std::string script = dir.Write("reader.py", kReaderScript);
        m_readers.emplace(
            std::vector<std::string>{kPython, script, std::to_string(ntohs(address.sin_port)),
                                     std::to_string(kClients)},
            static_cast<int>(seconds) + 60, "", dir.Path(name + ".err"));
        // Accepts until every reader is there. The receive timeout on the listener makes a stalled
        // accept4() fail after 30 s, and the count below then reports the failure; sockets
        // accepted so far are closed by the destructor.
        while (static_cast<int>(m_sockets.size()) < kClients) {
            const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0) {
                break;
            }
            m_sockets.push_back(s);
        }
        ::close(listener);
        return static_cast<int>(m_sockets.size()) == kClients;
    }

    // Sends over `seconds` from `t0` on, on a thread of its own.
    void Start(std::chrono::steady_clock::time_point t0, double seconds) {
        // The thread uses this object through `this`, so the object must stay in place until the
        // join. That is why copying is deleted and the destructor joins.
        m_thread = std::thread([this, t0, seconds] { Run(t0, seconds); });
    }

    // Waits for the sending thread, whose last act is to store the figure. If Start() was never
    // called there is nothing to join and the result is still -1, meaning not measured.
    double Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_msPerSecond;
    }

private:
    void Run(std::chrono::steady_clock::time_point t0, double seconds) {
        std::vector<std::string> docs;
        // Without `render` the documents are made here, before the first CPU reading, so that
        // floor counts sending only.
        if (!m_render) {
            for (auto& record : m_records) {
                docs.push_back(Ours(record));
            }
        }
        std::string doc;
        // One buffer serves all updates. Reserving it before the CPU reading keeps its growth up
        // to 12 KiB out of the figure.
        doc.reserve(12 * 1024);
        const double cpu0 = ThreadCpu();
        const auto period = std::chrono::duration<double>(1.0 / kCalls);
        int k = 0;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
            // Update 0 takes record 0, update 9 record 9 and update 10 record 0 again. After this
            // line k is already the number of the next update, which the sleep at the end relies
            // on.
            const int i = k++ % kCalls;
            if (m_render) {
                auto& record = m_records[i];
                // The same change that RunBoth makes to the service's calls, so each document has
                // to be rendered afresh with new figures. The record must have an audio stream.
                record->rtpInfo->row(zor::medialib::MEDIA_STREAM_AUDIO)
                    .front()
                    ->totalReceiving->packets += 50;
                stats::CallStatsSerializer::render(record, doc);
            }
            const std::string& text = m_render ? doc : docs[i];
            // An unmasked WebSocket header: a final text frame, the marker for a 16-bit length,
            // then the length with the high byte first. A document of 9000 bytes (0x2328) gets the
            // length bytes 0x23 and 0x28. This form covers payloads from 126 to 65535 bytes.
            char header[4] = {'\x81', '\x7e', static_cast<char>(text.size() >> 8),
                              static_cast<char>(text.size() & 0xff)};
            for (const int s : m_sockets) {
                // The parts are set up again for each socket because the loop below moves their
                // pointers and lengths as data goes out.
                iovec parts[2] = {{header, sizeof header},
                                  {const_cast<char*>(text.data()), text.size()}};
                msghdr message{};
                message.msg_iov = parts;
                message.msg_iovlen = 2;
                // The header goes out before the text, so the frame is complete when the text part
                // is empty.
                while (parts[1].iov_len > 0) {
                    // MSG_NOSIGNAL turns a closed reader into an error return where SIGPIPE would
                    // end the program. On an error the rest of this frame is dropped and the next
                    // socket is served.
                    const ssize_t n = ::sendmsg(s, &message, MSG_NOSIGNAL);
                    if (n <= 0) {
                        break;
                    }
                    auto done = static_cast<std::size_t>(n);
                    // Takes what was sent off the parts in order. If 1004 bytes of a 4-byte header
                    // and a 9000-byte document went out, the header uses 4, the text 1000, and the
                    // next sendmsg() starts with the remaining 8000.
                    for (iovec& part : parts) {
                        const std::size_t used = std::min(done, part.iov_len);
                        part.iov_base = static_cast<char*>(part.iov_base) + used;
                        part.iov_len -= used;
                        done -= used;
                    }
                }
            }
            // The wait is for a fixed point counted from t0, not for a length of time, so the time
            // spent sending does not add up to a slower rate. After a late update the sleep
            // returns at once and the loop catches up.
            std::this_thread::sleep_until(
                t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * k));
        }
        // CPU seconds over the run become milliseconds per second: 0.045 s in a 30 s run gives
        // 1.5.
        m_msPerSecond = 1000.0 * (ThreadCpu() - cpu0) / seconds;
    }

    const bool m_render;
    std::vector<std::shared_ptr<CallInfo>> m_records;
    std::vector<int> m_sockets;
    std::optional<zor::sip::test::PeerProcess> m_readers;
    std::thread m_thread;
    // Written by the sending thread at its end and read after the join; -1 until then.
    double m_msPerSecond = -1;
};

// A figure of -1 means that part was not measured, and ServiceHalf tests for it before comparing.
// The client strings stay empty if their side never ran.
struct ServiceRun {
    double engineMsPerSecond = -1;
    double referenceMsPerSecond = -1;
    int updates = 0;
    std::string clients;
    std::string referenceClients;
    double floorMsPerSecond = -1;
    double documentFloorMsPerSecond = -1;
};

// Ours, the reference and the two floors side by side: all up, each with its
// own clients, then all send over the same `seconds`.
ServiceRun RunBoth(const zor::test::TempDir& dir, double seconds) {
    ServiceRun result;
    // The engine thread of the measurement. The handler, calls and service are created, used and
    // released on it through SyncCall and Post, while this thread only sets the pace and waits.
    auto dispatcher = zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<HardwareHandler> handler;
    std::unique_ptr<endpoint::test::TestEndpoint> owner;
    std::vector<std::shared_ptr<endpoint::test::TestCall>> calls;
    std::vector<std::string> docs;
    std::shared_ptr<stats::CallStatsService> service;
    unsigned short port = 0;
    dispatcher->SyncCall([&] {
        handler = std::make_unique<HardwareHandler>(
            "bench.stats.handler", zor::base::SettingsIO::CreateDummySettingsIO("hw"));
        owner = std::make_unique<endpoint::test::TestEndpoint>(
            "stats", zor::base::SettingsIO::CreateDummySettingsIO("stats"));
        for (int i = 0; i < kCalls; ++i) {
            auto call = std::make_shared<endpoint::test::TestCall>(
                *owner, "call-" + std::to_string(i) + "@bench", zor::sip::SIP_STANDARD);
            // CopyTo brings the sample's own call id along, so the distinct id is set after it.
            // The document is rendered now, before any update, and becomes one of the fixed texts
            // that the reference server broadcasts.
            stats::test::MakeSampleCall()->CopyTo(*call->GetCallInfoPtr());
            call->GetCallInfoPtr()->callId = "call-" + std::to_string(i) + "@bench";
            docs.push_back(Ours(call->GetCallInfoPtr()));
            calls.push_back(std::move(call));
        }
        stats::CallStatsOptions options;
        options.token = kToken;
        service = std::make_shared<stats::CallStatsService>(*dispatcher, options);
        // Port 0 asks for a free port, which is read back from the running service. If run()
        // fails, `port` stays 0 and the function returns early with nothing measured.
        if (service->run(handler.get(), "127.0.0.1", 0)) {
            port = service->local_port();
        }
    });
    // Runs on the engine thread and releases users before what they use: first the service, which
    // was given the handler, then the calls, which were built on the owner, then the owner and the
    // handler. Both ways out of the function go through here.
    const auto teardown = [&] {
        dispatcher->SyncCall([&] {
            if (service) {
                service->stop();
            }
            service.reset();
            calls.clear();
            owner.reset();
            handler.reset();
        });
    };
    if (port == 0) {
        teardown();
        return result;
    }

    for (std::size_t i = 0; i < docs.size(); ++i) {
        dir.Write("docs/doc-" + std::to_string(i), docs[i]);
    }
    const std::string script = dir.Write("client.py", kClientScript);
    const std::string server = dir.Write("server.py", kServerScript);
    const std::string portFile = dir.Path("server.port");
    const std::string serverOut = dir.Path("server.json");
    const int limit = static_cast<int>(seconds) + 60;
    // The reference server starts before its clients because it chooses its own port and publishes
    // it in portFile. It then holds back until all clients are connected and the "go" file
    // appears.
    zor::sip::test::PeerProcess broadcaster(
        {kPython, server, portFile, dir.Path("docs"), std::to_string(kClients),
         std::to_string(seconds), serverOut},
        limit, "", dir.Path("server.err"));
    const std::string out = dir.Path("ours.json");
    zor::sip::test::PeerProcess clients(
        {kPython, script, "ws://127.0.0.1:" + std::to_string(port) + "/", kToken,
         std::to_string(kClients), out},
        limit, "", dir.Path("ours-clients.err"));
    const bool referenceUp = WaitForFile(portFile, 30s);
    const std::string theirsOut = dir.Path("theirs.json");
    std::optional<zor::sip::test::PeerProcess> theirs;
    // Without a port file the reference has no clients and its figure stays -1; our service and
    // the floors are measured all the same.
    if (referenceUp) {
        theirs.emplace(
            std::vector<std::string>{kPython, script,
                                     "ws://127.0.0.1:" + zor::test::ReadWholeFile(portFile) + "/",
                                     kToken, std::to_string(kClients), theirsOut},
            limit, "", dir.Path("theirs-clients.err"));
    }
    // The session count is read on the engine thread every 10 ms for up to 30 s. Running out of
    // time does not stop the run; the connection count in the final note shows how many clients
    // took part.
    const auto end = std::chrono::steady_clock::now() + 30s;
    std::size_t known = 0;
    while (known < kClients && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        dispatcher->SyncCall([&] { known = service->session_count(); });
    }
    if (referenceUp) {
        WaitForFile(dir.Path("docs/ready"), 30s);
    }
    SendFloor floor(false);
    SendFloor documentFloor(true);
    // If the first floor cannot connect, the second is not tried. Neither is started then, and
    // both figures stay -1.
    const bool floorsUp = floor.Connect(dir, "floor", seconds) &&
                          documentFloor.Connect(dir, "document-floor", seconds);
    std::this_thread::sleep_for(200ms);  // the last handshakes finish
    // The reference server looks for this file every 5 ms, so it starts broadcasting within a few
    // milliseconds of the loops below.
    dir.Write("docs/go", "");
    // Read on the engine thread itself, after all connections are up, so that handshakes are not
    // part of the figure.
    const double cpu0 = dispatcher->SyncCall([] { return ThreadCpu(); });
    // The floors and the update loop below all count from this one time point, so their updates
    // fall due together.
    const auto t0 = std::chrono::steady_clock::now();
    if (floorsUp) {
        floor.Start(t0, seconds);
        documentFloor.Start(t0, seconds);
    }
    const auto period = std::chrono::duration<double>(1.0 / kCalls);
    while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
        const int k = result.updates++;
        // The task runs later on the engine thread, when `updates` may have moved on, so the index
        // is captured by value. The records are changed only there, never on this thread.
        dispatcher->Post([&, k] {
            auto& call = calls[k % kCalls];
            const auto& info = call->GetCallInfoPtr();
            auto& audio = info->rtpInfo->row(zor::medialib::MEDIA_STREAM_AUDIO).front();
            audio->totalReceiving->packets += 50;
            // Reports the statistics of this one call as collected, which leads the service to
            // build and push its document. Rendering and sending thus fall on the engine thread
            // whose CPU is read.
            handler->statistics_collected(call.get());
        });
        std::this_thread::sleep_until(
            t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period *
                                                                                 result.updates));
    }
    // Leaves the last update time to be rendered and sent before the closing CPU reading.
    std::this_thread::sleep_for(100ms);
    const double cpu1 = dispatcher->SyncCall([] { return ThreadCpu(); });
    result.engineMsPerSecond = 1000.0 * (cpu1 - cpu0) / seconds;
    // Both floors finish before the service is stopped, so closing its connections does not
    // overlap with their measurement.
    result.floorMsPerSecond = floor.Join();
    result.documentFloorMsPerSecond = documentFloor.Join();
    // Closing the connections is what ends the client script's receive loops and makes it write
    // its counts, so this must come before the wait for it. teardown() later calls stop() a second
    // time.
    dispatcher->SyncCall([&] { service->stop(); });
    clients.Wait(30s);
    result.clients = ClientTotals(out);
    if (theirs) {
        // The reference server ends by itself after its period, writes its CPU figure and closes
        // its connections. Its clients can finish only after that, so they are waited for second.
        broadcaster.Wait(std::chrono::seconds(limit));
        theirs->Wait(30s);
        result.referenceClients = ClientTotals(theirsOut);
        const auto cpu = zor::test::RunTool("jq -r .cpu " + zor::test::ShellQuote(serverOut));
        // The figure is CPU seconds over the whole period: 0.3 s in a 30 s run becomes 10 ms per
        // second. If jq fails, the -1 stays and the comparison is reported as not measured.
        if (cpu.status == 0) {
            result.referenceMsPerSecond = 1000.0 * std::atof(cpu.output.c_str()) / seconds;
        }
    }
    teardown();
    return result;
}

void ServiceHalf(const zor::bench::RatioReporter& reporter) {
    // Both the clients and the reference server need this module. Without it the service half is
    // skipped with a note, and the document results still stand.
    if (zor::test::RunTool(std::string(kPython) + " -c 'import websockets'").status != 0) {
        reporter.PrintNote("call-stats service: not measured (python3-websockets missing)\n");
        return;
    }
    const char* env = std::getenv("VELMORA_CALL_STATS_SECONDS");
    // The length may have a fraction: "2.5" runs for two and a half seconds.
    const double seconds = env != nullptr ? std::atof(env) : 30.0;
    zor::test::TempDir dir;
    const ServiceRun run = RunBoth(dir, seconds);
    reporter.PrintNote(
        "call-stats service: %d records at 1 Hz to %d clients for %.0f s: %d updates; "
        "clients received (messages, connections): velmora %s| python3-websockets %s\n",
        kCalls, kClients, seconds, run.updates, run.clients.c_str(), run.referenceClients.c_str());
    // The lower bound in the test keeps a figure of -1 from counting as met.
    reporter.PrintNote(
        "call-stats service: engine thread %.3f ms CPU per second (target <= 2) %s\n",
        run.engineMsPerSecond,
        run.engineMsPerSecond >= 0 && run.engineMsPerSecond <= 2 ? "met" : "MISSED");
    // The reference must be above zero because it is the divisor. With 1.5 ms for ours and 4 ms
    // for the reference the ratio is 0.38, which meets the target.
    if (run.referenceMsPerSecond > 0 && run.engineMsPerSecond >= 0) {
        const double ratio = run.engineMsPerSecond / run.referenceMsPerSecond;
        reporter.PrintNote(
            "call-stats service: python3-websockets broadcast %.3f ms CPU per second; "
            "velmora/python3-websockets %.2f (target <= 0.5) %s\n",
            run.referenceMsPerSecond, ratio, ratio <= 0.5 ? "met" : "MISSED");
    } else {
        reporter.PrintNote("call-stats service: python3-websockets broadcast not measured\n");
    }
    reporter.PrintNote(
        "call-stats service: floor, the same frames by sendmsg() to as many loopback "
        "readers over the same period: %.3f ms CPU per second (velmora above it: %.3f ms/s)\n",
        run.floorMsPerSecond, run.engineMsPerSecond - run.floorMsPerSecond);
    if (run.documentFloorMsPerSecond >= 0 && run.referenceMsPerSecond > 0) {
        // No server of this service spends less than building each document
        // and sending it once per client.
        const double least = run.documentFloorMsPerSecond;
        // The last two figures set this floor against the targets themselves. A floor of 1.2 ms/s
        // is 0.60x of the 2 ms/s allowed; a value above 1.00x would mean that building and sending
        // alone already exceed that target on this machine.
        reporter.PrintNote(
            "call-stats service: floor with each document built from its record: %.3f ms CPU "
            "per second (velmora above it: %.3f ms/s); against the targets: %.2fx of 2 ms/s, "
            "%.2fx python3-websockets'\n",
            least, run.engineMsPerSecond - least, least / 2.0, least / run.referenceMsPerSecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides write the same members in the same order; RapidJSON's
    // doubles and escapes may differ in form, so only the sizes are shown.
    const std::string ours = Ours(Call());
    const std::string theirs = Rapid(Call());
    zor::bench::RatioReporter reporter("velmora", "RapidJSON");
    // The document benchmarks run first and alone; the threads and Python processes of the service
    // half start only after them and cannot disturb their times.
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    // The direct renderer and the tree are two ways to one text, so they are compared byte for
    // byte here. A difference is only printed and does not change the exit status.
    reporter.PrintNote(
        "document: velmora %zu bytes (%s the text through the tree), RapidJSON %zu bytes\n",
        ours.size(), ours == OursThroughTheTree(Call()) ? "identical to" : "DIFFERS from",
        theirs.size());
    // The target is in nanoseconds: 50000 is the 50 us named at the top.
    reporter.PrintTarget("call-stats document built and rendered", "BM_VelmoraDocument", 50000);
    // The empty optional means that the ratio to RapidJSON is shown without a target of its own.
    reporter.PrintRatio("call-stats document built and rendered", "BM_VelmoraDocument",
                        "BM_RapidJsonDocument", std::nullopt);
    ServiceHalf(reporter);
    benchmark::Shutdown();
    return 0;
}
