// RFC 6184 against GStreamer on loopback: x264enc + rtph264pay into our
// decoder filter, and our packetizer into rtph264depay + avdec_h264.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CodecTestSinks.h"
#include "TestFiles.h"
#include "UcAvVideoDecoder.h"
#include "zor/medialib/H264BitStream.h"
#include "zor/medialib/H264DecoderFilter.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;

namespace {

// These three are repeated as literals in the kSource caps and in the size checks of the first
// test, so a change here has to be made there too.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 60;
// I420 holds a full-size luma plane and two quarter-size chroma planes: 320 x 180 x 3 / 2 = 86400
// bytes. The raw files are cut into pictures by this size, which works because these dimensions
// need no row padding.
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3 / 2;

class PeerUdp {
public:
    PeerUdp() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Asks for 8 MiB, so that a burst from the peer waits in the kernel while this thread is
        // still storing earlier datagrams.
        int size = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        // The port stays zero from the value initialization, which makes the kernel choose a free
        // one at bind.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        // The address is read back into the same structure, because the chosen port is known only
        // after bind.
        socklen_t len = sizeof(a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // A copy would close the same descriptor a second time, so copying is disabled.
    PeerUdp(const PeerUdp&) = delete;
    PeerUdp& operator=(const PeerUdp&) = delete;
    ~PeerUdp() { ::close(m_fd); }

    // Datagrams until none came for `quiet`.
    std::vector<byte_string> ReceiveUntilQuiet(std::chrono::milliseconds quiet, int limit_ms) {
        std::vector<byte_string> out;
        // The limit is checked between polls only, so the call can run past limit_ms by up to one
        // quiet period.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            // Silence means two things here. Before the first datagram the peer may still be
            // starting, so the wait goes on until the limit; after it, one quiet period marks the
            // end of the stream.
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
                if (!out.empty()) {
                    break;
                }
                continue;
            }
            // 65536 bytes exceed the largest UDP payload over IPv4, so no datagram is cut short.
            // The buffer is then shrunk to the length received.
            byte_string d(65536);
            const ssize_t n = ::recv(m_fd, d.data(), d.size(), 0);
            if (n > 0) {
                d.resize(static_cast<std::size_t>(n));
                out.push_back(std::move(d));
            }
        }
        return out;
    }
    // Takes the port in host byte order, like the port member, and converts it here.
    void SendTo(int to_port, const byte_string& d) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(to_port));
        ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }

    // In host byte order, set by the constructor and ready to be put into a pipeline description
    // or compared with /proc text.
    int port = 0;

private:
    int m_fd = -1;
};

// A free loopback UDP port (the kernel's pick, released for the peer).
int FreePort() {
    // The number is copied into the return value before the probe's destructor closes the socket,
    // and that close is what frees the port.
    PeerUdp probe;
    return probe.port;
}

// Waits (bounded, real time) until something listens on the loopback port.
bool WaitForUdpListener(int port) {
    char needle[32];
    std::snprintf(needle, sizeof(needle), "0100007F:%04X", port);
    // 100 tries with 50 ms between them give the listener about five seconds to appear.
    for (int i = 0; i < 100; ++i) {
        // Opened anew on each try, so every pass reads a current list of sockets.
        std::ifstream in("/proc/net/udp");
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(needle) != std::string::npos) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// One parsed packet with its numbers in host byte order. The payload is a copy without header,
// CSRC list, extension or padding, so it does not depend on the datagram.
struct Rtp {
    std::uint16_t seq;
    std::uint32_t ts;
    std::uint32_t ssrc;
    bool marker;
    byte_string payload;
};

// Fills r only after all checks have passed; on false it is left as it was. Packets shorter than
// the 12-byte fixed header or not of RTP version 2 are refused.
bool ParseRtp(const byte_string& d, Rtp& r) {
    if (d.size() < 12 || (d[0] >> 6) != 2) {
        return false;
    }
    // The low four bits of the first byte count the CSRC entries of four bytes each: 0x80 puts the
    // payload at 12, 0x82 at 20.
    std::size_t at = 12 + 4 * (d[0] & 0x0F);
    if ((d[0] & 0x10) != 0) {
        if (d.size() < at + 4) {
            return false;
        }
        // The extension length counts 32-bit words and leaves out its own four-byte header. A
        // length of 1 after a plain header moves the payload from 12 to 12 + 4 + 4 = 20.
        at += 4 + 4 * ((d[at + 2] << 8) | d[at + 3]);
    }
    std::size_t end = d.size();
    if ((d[0] & 0x20) != 0 && end > at) {
        // With the padding bit set, the last byte tells how many bytes to drop at the end, itself
        // included.
        end -= d.back();
    }
    if (at > end) {
        return false;
    }
    r.marker = (d[1] & 0x80) != 0;
    r.seq = static_cast<std::uint16_t>((d[2] << 8) | d[3]);
    // The top byte is widened to unsigned first, because shifting a promoted int by 24 would reach
    // the sign bit for values from 0x80 up.
    r.ts = (std::uint32_t{d[4]} << 24) | (d[5] << 16) | (d[6] << 8) | d[7];
    r.ssrc = (std::uint32_t{d[8]} << 24) | (d[9] << 16) | (d[10] << 8) | d[11];
    r.payload.assign(d.begin() + static_cast<std::ptrdiff_t>(at),
                     d.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

// Peak signal-to-noise ratio in dB over n bytes. Identical buffers would divide by zero, so they
// give 99.0 instead. For one picture of 86400 bytes a single difference of 1 already gives about
// 97.5, so 99.0 there means equal in every byte.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double se = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Stores each decoded picture as tightly packed I420, the layout of the raw file it is compared
// with.
class PeerPictureSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PeerPictureSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        // The cast rests on the decoder being the upstream filter here and delivering YUV420Block
        // pictures.
        const auto* p = static_cast<const YUV420Block*>(block);
        byte_string f;
        for (std::uint32_t r = 0; r < p->height; ++r) {
            // Rows are copied one by one at the visible width, because y_pitch may be larger and
            // its padding must not get into the comparison.
            f.insert(f.end(), p->y + r * p->y_pitch, p->y + r * p->y_pitch + p->width);
        }
        // U goes before V as I420 requires; with the planes swapped, the comparison would set U
        // against V.
        for (auto [plane, pitch] : {std::pair{p->u, p->u_pitch}, std::pair{p->v, p->v_pitch}}) {
            for (std::uint32_t r = 0; r < p->height / 2; ++r) {
                f.insert(f.end(), plane + r * pitch, plane + r * pitch + p->width / 2);
            }
        }
        // Only the dimensions of the latest picture are kept.
        width = p->width;
        height = p->height;
        pictures.push_back(std::move(f));
        return Error::Success;
    }
    std::vector<byte_string> pictures;
    std::uint32_t width = 0, height = 0;
};

// Both tests start their pipelines with this source, and the fixed buffer count makes each
// pipeline end by itself after 60 pictures.
const std::string kSource = "videotestsrc num-buffers=" + std::to_string(kFrames) +
                            " ! video/x-raw,format=I420,width=320,height=180,framerate=30/1";

}  // namespace

TEST(H264RtpRealPeer, GStreamerPacketsDecodeCleanlyThroughOurDecoder) {
    zor::test::TempDir dir;
    // The uncompressed pictures are written first and serve as the reference. The sending pipeline
    // below runs the same source again, so picture f of one run corresponds to picture f of the
    // other.
    const auto ref = zor::test::RunTool("gst-launch-1.0 -q " + kSource +
                                        " ! filesink location=" + dir.Path("ref.yuv"));
    ASSERT_EQ(ref.status, 0);
    const std::string reference = zor::test::ReadWholeFile(dir.Path("ref.yuv"));
    ASSERT_EQ(reference.size(), kFrameBytes * kFrames);

    PeerUdp udp;
    // RunTool returns the exit status of the tool, so it runs on its own thread while this one
    // empties the socket. The socket is already bound, so its port can go into the command line.
    auto sender = std::async(std::launch::async, [&] {
        return zor::test::RunTool("gst-launch-1.0 -q " + kSource +
                                  " ! x264enc tune=zerolatency key-int-max=30 ! rtph264pay "
                                  "config-interval=-1 pt=96 ! udpsink host=127.0.0.1 port=" +
                                  std::to_string(udp.port));
    });
    // A gap of 1500 ms after the first datagram ends the capture; 20 seconds bound the wait when
    // nothing arrives.
    const auto datagrams = udp.ReceiveUntilQuiet(std::chrono::milliseconds(1500), 20000);
    ASSERT_EQ(sender.get().status, 0);

    // The callback stands in for the codec factory and hands the filter the test decoder, already
    // opened with the filter's own arguments.
    H264DecoderFilter decoder(
        [](bool, const VideoDecoder::open_arg_t& arg, std::unique_ptr<VideoDecoder>& d) {
            d = std::make_unique<zor::medialib::test::UcAvVideoDecoder>();
            return d->open(arg);
        });
    PeerPictureSink sink;
    CodecConnect(decoder, sink);
    // The media has to be announced before the start; payload type 96 and the 90000 clock match
    // what rtph264pay was told to send.
    ASSERT_EQ(
        CodecIn(decoder).OnMediaChange(CompressedMedia(true, PayloadClass::H264, 96, 90000, 0)),
        Error::Success);
    ASSERT_EQ(CodecIn(decoder).OnStart(), Error::Success);
    std::vector<Rtp> packets;
    for (const auto& d : datagrams) {
        Rtp r;
        // A datagram that does not parse fails the test at once. Skipping it would look like
        // packet loss later on.
        ASSERT_TRUE(ParseRtp(d, r));
        packets.push_back(std::move(r));
    }
    // Frames: the packets of one timestamp, in arrival order (loopback keeps it).
    std::size_t refused = 0;
    for (std::size_t i = 0; i < packets.size();) {
        std::size_t j = i;
        // j stops one past the last packet with the timestamp of packet i. For timestamps A A A B
        // the first frame is 0 to 2 and the next starts at 3. The packet at i matches itself, so
        // each round moves forward.
        while (j < packets.size() && packets[j].ts == packets[i].ts) {
            ++j;
        }
        std::vector<std::unique_ptr<mem_block>> blocks;
        for (std::size_t k = i; k < j; ++k) {
            auto b = std::make_unique<mem_block>(7);
            // The block borrows the bytes held in packets, which is not changed any more once this
            // loop runs.
            b->data = packets[k].payload.data();
            b->length = static_cast<std::uint32_t>(packets[k].payload.size());
            b->sequence_number = packets[k].seq;
            b->ssrc = packets[k].ssrc;
            b->timestamp = packets[k].ts;
            b->flags = packets[k].marker ? MEMBLK_FLAG_MARKER : 0;
            if (!blocks.empty()) {
                // The next links are plain pointers; the unique_ptrs in blocks keep the chain
                // alive until OnFrame has returned.
                blocks.back()->next = b.get();
            }
            blocks.push_back(std::move(b));
        }
        // Refusals are counted instead of ending the test, so a failure shows how many frames were
        // affected.
        refused += CodecIn(decoder).OnFrame(blocks.front().get()) == Error::Success ? 0 : 1;
        i = j;
    }
    CodecIn(decoder).OnStop();
    EXPECT_EQ(refused, 0u);
    // Has to be an ASSERT, since the loop below indexes one picture per source frame.
    ASSERT_EQ(sink.pictures.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(sink.width, 320u);
    EXPECT_EQ(sink.height, 180u);
    // x264 is lossy, so each picture only has to stay above 35 dB, a mean squared error of about
    // 20.6, against the source.
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_GT(Psnr(sink.pictures[f].data(),
                       reinterpret_cast<const std::uint8_t*>(reference.data()) + f * kFrameBytes,
                       kFrameBytes),
                  35.0)
            << "frame " << f;
    }
}

namespace {

// Keeps every packet the packetizer makes, with its marker.
class PeerPacketSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PeerPacketSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            // The bytes are copied, so the packets can still be read after the packetizer's
            // OnFrame call has ended.
            packets.emplace_back(byte_string(b->data, b->data + b->length),
                                 (b->flags & MEMBLK_FLAG_MARKER) != 0);
        }
        return Error::Success;
    }
    std::vector<std::pair<byte_string, bool>> packets;
};

// Access units of an Annex B stream with access unit delimiters.
std::vector<byte_string_list> AccessUnits(const std::string& stream) {
    std::vector<byte_string_list> units;
    const auto* cursor = reinterpret_cast<const std::uint8_t*>(stream.data());
    const auto* end = cursor + stream.size();
    byte_string nal;
    // Each call takes one NAL unit from the stream and moves the cursor on; the loop ends when the
    // splitter reports no further unit.
    while (H264::split_annexb(cursor, end, nal)) {
        if (nal.empty()) {
            continue;
        }
        // Type 9 is the access unit delimiter: it opens a new unit and is not stored itself. The
        // empty check covers a stream that starts without one. Delimiter, SPS, PPS, IDR,
        // delimiter, slice gives {SPS, PPS, IDR} and {slice}.
        if ((nal[0] & 0x1F) == 9 || units.empty()) {
            units.emplace_back();
        }
        if ((nal[0] & 0x1F) != 9) {
            units.back().push_back(nal);
        }
    }
    return units;
}

}  // namespace

TEST(H264RtpRealPeer, OurPacketsDecodeCleanlyInGStreamer) {
    zor::test::TempDir dir;
    const auto made = zor::test::RunTool("gst-launch-1.0 -q " + kSource +
                                         " ! x264enc tune=zerolatency key-int-max=30 bitrate=500 ! "
                                         "video/x-h264,stream-format=byte-stream,"
                                         "alignment=au ! filesink location=" +
                                         dir.Path("in.h264"));
    ASSERT_EQ(made.status, 0);
    const std::string stream = zor::test::ReadWholeFile(dir.Path("in.h264"));
    const auto aus = AccessUnits(stream);
    // One access unit per source picture is needed, because f below also sets the RTP timestamp.
    ASSERT_EQ(aus.size(), static_cast<std::size_t>(kFrames));

    H264PacketizationFilter packetizer(H264PacketizationFilter::packetize);
    PeerPacketSink sink;
    CodecConnect(packetizer, sink);
    packetizer.packetizing = true;
    packetizer.max_payload_size = 1000;
    ASSERT_EQ(CodecIn(packetizer).OnStart(), Error::Success);
    std::vector<byte_string> datagrams;
    std::uint16_t seq = 1000;
    for (std::size_t f = 0; f < aus.size(); ++f) {
        // Sized once before linking, so the addresses stored in next stay valid. The blocks point
        // straight into aus, and only the last of a frame carries the marker.
        std::vector<mem_block> blocks(aus[f].size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            blocks[i].data = const_cast<std::uint8_t*>(aus[f][i].data());
            blocks[i].length = static_cast<std::uint32_t>(aus[f][i].size());
            blocks[i].flags = i + 1 == blocks.size() ? MEMBLK_FLAG_MARKER : 0;
            blocks[i].next = i + 1 < blocks.size() ? &blocks[i + 1] : nullptr;
        }
        // Emptied per frame, so that the last entry is the last packet of this very frame.
        sink.packets.clear();
        ASSERT_EQ(CodecIn(packetizer).OnFrame(blocks.data()), Error::Success);
        ASSERT_FALSE(sink.packets.empty());
        // 90000 ticks at 30 pictures a second are 3000 per picture, so frame 2 gets 6000.
        const std::uint32_t ts = static_cast<std::uint32_t>(f * 3000);
        for (std::size_t k = 0; k < sink.packets.size(); ++k) {
            ASSERT_LE(sink.packets[k].first.size(), 1000u);
            // The marker is derived from the position in the frame; the flag recorded by the sink
            // is not used here.
            const bool marker = k + 1 == sink.packets.size();
            // A 12-byte header in network byte order: version 2 without padding, extension or
            // CSRC, then payload type 96, which becomes 0xE0 with the marker. The last four bytes
            // are one constant SSRC, so the peer sees a single stream.
            byte_string d = {0x80,
                             static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                             static_cast<std::uint8_t>(seq >> 8),
                             static_cast<std::uint8_t>(seq),
                             static_cast<std::uint8_t>(ts >> 24),
                             static_cast<std::uint8_t>(ts >> 16),
                             static_cast<std::uint8_t>(ts >> 8),
                             static_cast<std::uint8_t>(ts),
                             0x11,
                             0x22,
                             0x33,
                             0x44};
            // Runs on across frames, as a jump would look like loss to the depayloader.
            ++seq;
            d.insert(d.end(), sink.packets[k].first.begin(), sink.packets[k].first.end());
            datagrams.push_back(std::move(d));
        }
    }

    const int port = FreePort();
    // num-buffers equals the datagram count, so the pipeline ends by itself after the last one
    // arrives. The lambda refers to local variables, which stay alive until get() below.
    auto receiver = std::async(std::launch::async, [&] {
        return zor::test::RunTool(
            "gst-launch-1.0 -q udpsrc address=127.0.0.1 port=" + std::to_string(port) +
                " buffer-size=4194304 num-buffers=" + std::to_string(datagrams.size()) +
                " caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,"
                "payload=96\" ! rtph264depay ! h264parse ! avdec_h264 ! videoconvert ! "
                "video/x-raw,format=I420 ! filesink location=" +
                dir.Path("out.yuv"),
            30);
    });
    // Datagrams sent before the peer has bound its port would be lost, and it would then wait for
    // buffers that never come.
    ASSERT_TRUE(WaitForUdpListener(port));
    PeerUdp udp;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        udp.SendTo(port, datagrams[i]);
        // A frame at a time, so the peer's socket buffer never overflows.
        if ((datagrams[i][1] & 0x80) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    ASSERT_EQ(receiver.get().status, 0);

    // The same access units decoded without RTP form the reference. The loss from encoding is on
    // both sides, so any difference left comes from the packet path or the decoding.
    zor::medialib::test::UcAvDecoder direct;
    for (const auto& au : aus) {
        direct.DecodeUnits(au);
    }
    // Flushed before counting, so pictures still held by the decoder are included.
    direct.Flush();
    ASSERT_EQ(direct.pictures.size(), static_cast<std::size_t>(kFrames));
    const std::string out = zor::test::ReadWholeFile(dir.Path("out.yuv"));
    ASSERT_EQ(out.size(), kFrameBytes * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        // The planes are joined in Y, U, V order to match the I420 file written by the peer.
        byte_string expected = direct.pictures[f].y;
        expected.insert(expected.end(), direct.pictures[f].u.begin(), direct.pictures[f].u.end());
        expected.insert(expected.end(), direct.pictures[f].v.begin(), direct.pictures[f].v.end());
        // Equality with 99.0 demands identical bytes, unlike the threshold in the other direction.
        EXPECT_EQ(
            Psnr(expected.data(),
                 reinterpret_cast<const std::uint8_t*>(out.data()) + f * kFrameBytes, kFrameBytes),
            99.0)
            << "frame " << f;
    }
}
