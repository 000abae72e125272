/*
 * Checks the functions that pull an H.264 stream out of the APP4 segments of JPEG frames, find
 * where the image ends and supply missing Huffman tables. App4Segment and Frame build the input
 * byte by byte, so single fields can be spoiled for the edge cases. The usual path is to get the
 * total, find the first payload, then use its piece directly or join all pieces into a buffer. The
 * last test repeats that path with real encoder output and needs ffmpeg, ffprobe, cjpeg and djpeg
 * to be installed.
 */
#include "zor/medialib/EmbeddedStreamPayload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace esp = zor::medialib::embedded_stream_payload;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An APP4 payload segment: a 22-byte header counted from offset 4 (as UVC
// cameras send it), then S and the piece.
Bytes App4Segment(const std::string& piece, const char* type = "H264", std::uint16_t header = 22) {
    // The two zeros are the segment length L, filled in at the end when the size is known. The
    // header length at offsets 6 and 7 is little-endian, whereas L is big-endian as JPEG demands.
    Bytes s = {0xFF,
               0xE4,
               0,
               0,
               0x02,
               0x00,
               static_cast<std::uint8_t>(header & 0xFF),
               static_cast<std::uint8_t>(header >> 8)};
    // Copies exactly four characters without the terminator, so type must have at least four.
    s.insert(s.end(), type, type + 4);
    // Pads the header with zeros up to where S starts: offset 26 for the usual 22. The piece then
    // begins at offset 30.
    s.resize(4 + header, 0);
    const auto n = static_cast<std::uint32_t>(piece.size());
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    s.insert(s.end(), piece.begin(), piece.end());
    // L counts itself and all that follows, but not the two marker bytes. A piece of 100 gives 130
    // bytes in all and L = 128. With the usual header a piece can have at most 65507 bytes, since
    // L has to fit in 16 bits.
    const std::size_t l = s.size() - 2;
    s[2] = static_cast<std::uint8_t>(l >> 8);
    s[3] = static_cast<std::uint8_t>(l & 0xFF);
    return s;
}

// SOI, the segments, then the rest of a JPEG image (from behind its SOI).
Bytes Frame(const std::vector<Bytes>& segments, const Bytes& jpeg) {
    Bytes f = {0xFF, 0xD8};
    for (const auto& s : segments)
        f.insert(f.end(), s.begin(), s.end());
    // An empty image is allowed and yields a frame that stops right after its last segment; the
    // check also keeps begin() + 2 within the vector.
    if (jpeg.size() > 2)
        f.insert(f.end(), jpeg.begin() + 2, jpeg.end());
    return f;
}

// The smallest image the tests need: SOI, an SOS of length 2, scan data and EOI. The FF 00 in the
// scan is a stuffed data byte, which a search for the end must not take for a marker.
const Bytes kTinyImage = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0x00, 0xFF, 0xD9};

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
std::string ToString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Has to return void because ASSERT_EQ leaves the function with a plain return. It leaves just
// this helper; the calling test carries on with its next line.
void RunOk(const std::string& command) {
    const auto r = zor::test::RunTool(command, 60);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

}  // namespace

TEST(EmbeddedStreamPayload, SearchAndTotalCases) {
    const std::string piece(100, 'x');
    struct Case {
        const char* name;
        Bytes frame;
        bool found;
        std::uint64_t total;
    };
    Bytes overlong = App4Segment(piece);
    // Offset 26 is the low byte of S, so the segment claims 101 bytes while holding 100.
    overlong[4 + 22] = 101;  // S one beyond what the segment holds
    // L = 8 agrees with the bytes present, so its shortness is the sole reason to refuse it. The
    // type field ends at offset 12, which takes an L of at least 10.
    Bytes shortSeg = {0xFF, 0xE4, 0x00, 0x08, 'x', 'x', 'x', 'x', 'x', 'x'};  // L < 10
    Bytes hugeHeader = App4Segment(piece);
    // A header length of 65535 would put S far behind the end of the segment.
    hugeHeader[6] = 0xFF;
    hugeHeader[7] = 0xFF;
    // found and total are separate answers. In the MJPG case the total is 7, as the skipped piece
    // of 100 doesn't count. When the chain ends at the frame end, the segment is still found, but
    // the total is 0 because no image follows it.
    const std::vector<Case> cases = {
        {"one segment", Frame({App4Segment(piece)}, kTinyImage), true, 100},
        {"lower-case type", Frame({App4Segment(piece, "h264")}, kTinyImage), true, 100},
        {"MJPG skipped, next found",
         Frame({App4Segment(piece, "MJPG"), App4Segment(std::string(7, 'y'))}, kTinyImage), true,
         7},
        {"EOI before APP4",
         [&] {
             // EOI comes straight after SOI, so the intact segment appended behind it must not be
             // found.
             Bytes f = {0xFF, 0xD8, 0xFF, 0xD9};
             auto s = App4Segment(piece);
             f.insert(f.end(), s.begin(), s.end());
             f.insert(f.end(), kTinyImage.begin(), kTinyImage.end());
             return f;
         }(),
         false, 0},
        {"chain ends at frame end", Frame({App4Segment(piece)}, {}), true, 0},
        {"announces more than it holds", Frame({overlong}, kTinyImage), false, 0},
        {"L below 10", Frame({shortSeg}, kTinyImage), false, 0},
        {"header beyond segment", Frame({hugeHeader}, kTinyImage), false, 0},
        {"one byte", {0xFF}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes in as the frame size and comes back as the number of bytes from the found segment
        // to the frame end.
        std::size_t left = c.frame.size();
        const std::uint8_t* seg = esp::FindNextH264Payload(c.frame.data(), left);
        EXPECT_EQ(seg != nullptr, c.found);
        if (seg) {
            EXPECT_EQ(left, c.frame.size() - static_cast<std::size_t>(seg - c.frame.data()));
        }
        EXPECT_EQ(esp::FindTotalSizeOfH264Payload(c.frame.data(), c.frame.size()), c.total);
    }
}

TEST(EmbeddedStreamPayload, ThreePiecesJoinIntoGrownBuffer) {
    // The first two pieces nearly fill a segment each. Together the three make 65000 + 65000 +
    // 1000 = 131000 bytes.
    const std::string a(65000, 'a'), b(65000, 'b'), c(1000, 'c');
    const Bytes frame = Frame({App4Segment(a), App4Segment(b), App4Segment(c)}, kTinyImage);
    const auto total = esp::FindTotalSizeOfH264Payload(frame.data(), frame.size());
    ASSERT_EQ(total, 131000u);
    std::size_t left = frame.size();
    const auto* first = esp::FindNextH264Payload(frame.data(), left);
    ASSERT_NE(first, nullptr);
    // A first piece smaller than the total is how a caller knows that it has to join.
    EXPECT_NE(esp::PieceOf(first).size, total);
    Bytes buffer;
    EXPECT_EQ(esp::JoinH264Payload(frame.data(), frame.size(), first, total, buffer), 131000u);
    // 170300 is 1.3 times 131000: the buffer grows with room to spare. Its size says nothing about
    // the payload, so callers must use the returned count.
    EXPECT_GE(buffer.size(), 170300u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 131000), a + b + c);
    // A smaller frame later leaves the buffer as long as it was.
    const Bytes small = Frame({App4Segment("zz"), App4Segment("q")}, kTinyImage);
    // left was changed by the earlier search and must be set anew for each frame.
    left = small.size();
    first = esp::FindNextH264Payload(small.data(), left);
    EXPECT_EQ(esp::JoinH264Payload(small.data(), small.size(), first, 3, buffer), 3u);
    EXPECT_GE(buffer.size(), 170300u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "zzq");
}

TEST(EmbeddedStreamPayload, ReferenceTimeToNtp) {
    // The input counts units of 100 ns: 12345678901 / 10000000 gives 1234 s, and the remaining
    // 5678901 units give 567890 microseconds, losing the last tenth. No NTP epoch offset is added.
    const auto t = esp::referenceTimeToNtpTime(12345678901ull);
    EXPECT_EQ(t.seconds, 1234u);
    EXPECT_EQ(t.Microseconds(), 567890u);
}

TEST(EmbeddedStreamPayload, EndOfImageCases) {
    Bytes trailing = Frame({App4Segment("abc")}, kTinyImage);
    // Taken before the extra bytes go in: 2 + 33 + 10 = 45. Those bytes contain a second EOI, so a
    // search from the back would give 49.
    const std::size_t imageLength = trailing.size();
    trailing.insert(trailing.end(), {0x00, 0x11, 0xFF, 0xD9});
    struct Case {
        const char* name;
        Bytes frame;
        esp::JpegEndStatus status;
        std::size_t length;
    };
    // The end is found by following segment lengths. In "segment past end" L is 0x4000, far beyond
    // the 8 bytes, so the FF D9 at the end doesn't count. The lone FF in the last byte must not
    // cause a read past the frame.
    const std::vector<Case> cases = {
        {"trailing bytes cut", trailing, esp::JpegEndStatus::Found, imageLength},
        {"EOI at 0", {0xFF, 0xD9, 0xFF, 0xD9}, esp::JpegEndStatus::NotFound, 0},
        {"no EOI", {0xFF, 0xD8, 0x00, 0x00}, esp::JpegEndStatus::NotFound, 0},
        {"segment past end",
         {0xFF, 0xD8, 0xFF, 0xE4, 0x40, 0x00, 0xFF, 0xD9},
         esp::JpegEndStatus::NotFound,
         0},
        {"EOI in the last byte", {0xFF, 0xD8, 0x00, 0xFF}, esp::JpegEndStatus::NotFound, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = esp::FindEndOfImage(c.frame.data(), c.frame.size());
        EXPECT_EQ(end.status, c.status);
        // The length 0 in the other rows is a filler and isn't compared.
        if (c.status == esp::JpegEndStatus::Found) {
            EXPECT_EQ(end.length, c.length);
        }
    }
}

namespace {
// The DHT tables of a JPEG header keyed by class/id, each as counts + values.
std::map<int, Bytes> HuffmanTables(const Bytes& jpeg) {
    std::map<int, Bytes> tables;
    // Starts behind SOI and stops at SOS, where segments with lengths give way to scan data.
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const std::size_t len = jpeg[pos + 2] << 8 | jpeg[pos + 3];
        // One DHT segment may hold several tables, hence the inner loop. Each has a class/id byte,
        // 16 counts and as many values as the counts add up to: 12 values make 17 + 12 = 29 bytes.
        if (jpeg[pos + 1] == 0xC4) {
            std::size_t p = pos + 4;
            while (p < pos + 2 + len) {
                std::size_t n = 0;
                for (int i = 1; i <= 16; ++i)
                    n += jpeg[p + i];
                // Keyed by the class/id byte, so two headers compare equal however their tables
                // are ordered or spread over DHT segments.
                tables[jpeg[p]] = Bytes(jpeg.begin() + p + 1, jpeg.begin() + p + 17 + n);
                p += 17 + n;
            }
        }
        pos += 2 + len;
    }
    return tables;
}

Bytes WithoutDht(const Bytes& jpeg) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos + 1] != 0xDA) {
        const std::size_t len = jpeg[pos + 2] << 8 | jpeg[pos + 3];
        if (jpeg[pos + 1] != 0xC4)
            out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    // From SOS on everything is copied unread, because scan data can't be walked by segment
    // lengths.
    out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
    return out;
}
}  // namespace

// Frames as a dual-stream camera sends them: cjpeg images carrying pieces of
// an x264 stream, split over APP4 segments of at most 60000 bytes.
TEST(EmbeddedStreamPayload, CameraFramesFromRealEncoders) {
    zor::test::TempDir dir;
    RunOk("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30 -frames:v 1 -y " +
          dir.Path("in.ppm"));
    // Without -optimize, cjpeg writes the standard Huffman tables. The comparison with the
    // inserted tables further down depends on that.
    RunOk("cjpeg -quality 80 -outfile " + dir.Path("in.jpg") + " " + dir.Path("in.ppm"));
    // The pixels of the untouched image. Later images differ in their bytes, so they are decoded
    // and compared with this.
    RunOk("djpeg -pnm -outfile " + dir.Path("ref.ppm") + " " + dir.Path("in.jpg"));
    RunOk(
        "ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v 20 -c:v libx264 "
        "-preset ultrafast -g 10 -f h264 -y " +
        dir.Path("src.h264"));
    const Bytes jpeg = ToBytes(zor::test::ReadWholeFile(dir.Path("in.jpg")));
    const std::string source = zor::test::ReadWholeFile(dir.Path("src.h264"));
    ASSERT_GT(jpeg.size(), 100u);
    ASSERT_GT(source.size(), 130000u);

    // Ten frames, each with a slice of the stream; pieces of up to 60000.
    std::string joined;
    Bytes buffer;
    // The + 1 keeps it to ten frames: 130005 bytes cut into slices of 13000 would leave 5 over for
    // an eleventh.
    const std::size_t per = source.size() / 10 + 1;
    for (std::size_t off = 0, i = 0; off < source.size(); off += per, ++i) {
        const std::string chunk = source.substr(off, per);
        std::vector<Bytes> segs;
        for (std::size_t p = 0; p < chunk.size(); p += 60000)
            segs.push_back(App4Segment(chunk.substr(p, 60000)));
        Bytes frame = Frame(segs, jpeg);
        frame.insert(frame.end(), {0x12, 0x34});  // bytes behind EOI
        const auto total = esp::FindTotalSizeOfH264Payload(frame.data(), frame.size());
        ASSERT_EQ(total, chunk.size());
        std::size_t left = frame.size();
        const auto* first = esp::FindNextH264Payload(frame.data(), left);
        ASSERT_NE(first, nullptr);
        // A single piece that covers the total is read in place; several pieces lie apart in the
        // frame and need the buffer.
        if (esp::PieceOf(first).size == total) {
            joined.append(reinterpret_cast<const char*>(esp::PieceOf(first).data), total);
        } else {
            const auto n = esp::JoinH264Payload(frame.data(), frame.size(), first, total, buffer);
            ASSERT_EQ(n, total);
            joined.append(buffer.begin(), buffer.begin() + n);
        }
        // All frames carry the same image, so checking one is enough.
        if (i == 0) {
            const auto end = esp::FindEndOfImage(frame.data(), frame.size());
            ASSERT_EQ(end.status, esp::JpegEndStatus::Found);
            EXPECT_EQ(end.length, frame.size() - 2);
            zor::test::WriteWholeFile(dir.Path("trimmed.jpg"),
                                      std::string(frame.begin(), frame.begin() + end.length));
        }
    }
    // EXPECT_TRUE keeps the whole binary stream out of the failure message, which EXPECT_EQ would
    // print.
    EXPECT_TRUE(joined == source);
    zor::test::WriteWholeFile(dir.Path("joined.h264"), joined);
    // With -count_frames ffprobe decodes the stream, so the 20 at the end must equal the -frames:v
    // 20 given to the encoder.
    const auto probe = zor::test::RunTool(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
        dir.Path("joined.h264"));
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "h264,640,480,20\n");

    RunOk("djpeg -pnm -outfile " + dir.Path("trimmed.ppm") + " " + dir.Path("trimmed.jpg"));
    EXPECT_TRUE(zor::test::ReadWholeFile(dir.Path("trimmed.ppm")) ==
                zor::test::ReadWholeFile(dir.Path("ref.ppm")));

    // Without DHT the standard table goes in before SOS.
    const Bytes bare = WithoutDht(Frame({App4Segment("abc")}, jpeg));
    EXPECT_FALSE(esp::HasHuffmanTable(bare.data(), bare.size()));
    EXPECT_TRUE(esp::HasHuffmanTable(jpeg.data(), jpeg.size()));
    Bytes fixed;
    ASSERT_TRUE(esp::InsertStandardHuffmanTable(bare.data(), bare.size(), fixed));
    // 420 is one DHT segment with all four standard tables: 4 bytes of marker and length, 4 x 17
    // of ids and counts, and 12 + 12 + 162 + 162 values.
    EXPECT_EQ(fixed.size(), bare.size() + 420);
    EXPECT_EQ(HuffmanTables(fixed), HuffmanTables(jpeg));
    // Guards the line above, which would also hold if both maps were empty.
    EXPECT_EQ(HuffmanTables(fixed).size(), 4u);
    zor::test::WriteWholeFile(dir.Path("fixed.jpg"), ToString(fixed));
    RunOk("djpeg -pnm -outfile " + dir.Path("fixed.ppm") + " " + dir.Path("fixed.jpg"));
    EXPECT_TRUE(zor::test::ReadWholeFile(dir.Path("fixed.ppm")) ==
                zor::test::ReadWholeFile(dir.Path("ref.ppm")));
}
