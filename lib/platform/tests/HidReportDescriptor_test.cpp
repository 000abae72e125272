/*
 * Tests the HID report descriptor parser, the input decoder and the bit slot helpers. The largest
 * test writes a USB capture of a headset in memory, has tshark dissect it, and compares tshark's
 * fields with our elements and its value changes with our decoder's output. The other tests use
 * short hand-written descriptors and reports with known results. tshark has to be installed for
 * the comparison. Decoders remember the previous report, so the order of reports within a test
 * matters.
 */
#include "zor/platform/HidReportDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "HidHeadsetDescriptor.h"
#include "TestFiles.h"

namespace zor::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Parsed on first use and kept until the program ends, so references to it and pointers into it
// stay good across tests. The shared descriptor has to parse, as the result is dereferenced
// straight away.
const HidReportDescriptor& Headset() {
    static const auto d = HidReportDescriptor::Parse(zor::test::kHidHeadsetDescriptor);
    return *d;
}

// Gives the first element that matches on all four keys, or nullptr. The pointer leads into d,
// which has to outlive it.
const HidElement* FindElement(const HidReportDescriptor& d, HidReportKind kind, std::uint8_t id,
                              std::uint16_t page, std::uint16_t usage) {
    for (const auto& e : d.Elements())
        if (e.kind == kind && e.reportId == id && e.usagePage == page && e.usage == usage)
            return &e;
    return nullptr;
}

// ---- usbmon capture (pcap link type 220, DLT_USB_LINUX_MMAPPED) ----------

void Put(Bytes& b, std::uint64_t v, int n) {
    // Lowest byte first: Put(b, 220, 4) appends DC 00 00 00. Past eight bytes it pads with zeros,
    // because shifting a 64-bit value by 64 or more is undefined; the 16-byte run of zeros in
    // Record depends on this.
    for (int i = 0; i < n; ++i)
        b.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
}

// Builds a capture file in memory. The constructor writes the file header, each transfer method
// appends one or two packets through Record, and Text hands over the bytes.
class UsbmonCapture {
public:
    UsbmonCapture() {
        // The pcap file header: magic number, version 2.4, zone and accuracy as zero, the largest
        // packet length and the link type. Written lowest byte first, the magic tells the reader
        // the byte order of all that follows.
        Put(m_file, 0xa1b2c3d4, 4);
        Put(m_file, 2, 2);
        Put(m_file, 4, 2);
        Put(m_file, 0, 4);
        Put(m_file, 0, 4);
        Put(m_file, 65535, 4);
        Put(m_file, 220, 4);
    }

    // A control IN transfer: submission with the setup packet, completion with data.
    void ControlIn(const Bytes& setup, const Bytes& data) {
        // The requested length sits in the last two of the eight setup bytes, low byte first: 18,
        // 0 means 18.
        const std::uint16_t wLength = static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));
        // Type 2 is a control transfer and -115 is the in-progress status (EINPROGRESS) of a
        // submission. Both records carry the same m_id, which is how tshark pairs the answer with
        // its request; the id moves on after the second.
        Record('S', 2, 0x80, &setup, {}, -115, wLength);
        Record('C', 2, 0x80, nullptr, data, 0, static_cast<std::uint32_t>(data.size()));
        ++m_id;
    }
    void InterruptIn(const Bytes& report) {
        // For an IN endpoint the data exists once the transfer completes, so the completion alone
        // is recorded.
        Record('C', 1, 0x81, nullptr, report, 0, static_cast<std::uint32_t>(report.size()));
        ++m_id;
    }
    void InterruptOut(const Bytes& report) {
        // For an OUT endpoint the data travels with the submission, so that is the record written.
        Record('S', 1, 0x02, nullptr, report, -115, static_cast<std::uint32_t>(report.size()));
        ++m_id;
    }
    std::string Text() const { return std::string(m_file.begin(), m_file.end()); }

private:
    void Record(char type, std::uint8_t xfer, std::uint8_t ep, const Bytes* setup,
                const Bytes& data, std::int32_t status, std::uint32_t length) {
        // The packet is collected here first, because the pcap record header in front of it has to
        // state its size.
        Bytes h;
        Put(h, m_id, 8);
        h.push_back(static_cast<std::uint8_t>(type));
        h.push_back(xfer);
        h.push_back(ep);
        h.push_back(2);  // device number
        Put(h, 1, 2);    // bus
        // In both flag bytes 0 means present. A dash says there is no setup packet; for missing
        // data the mark depends on whether this is a submission or a completion.
        h.push_back(setup ? 0 : '-');
        h.push_back(!data.empty() ? 0 : (type == 'S' ? '<' : '='));
        Put(h, 1700000000, 8);
        // The packet number serves as the microseconds, so timestamps rise by one per packet. The
        // pcap record header below repeats the same value before the counter advances.
        Put(h, m_packets, 4);
        Put(h, static_cast<std::uint32_t>(status), 4);
        // Length is what was asked for or transferred, and the next field is what the packet
        // really holds. The submission of an 18-byte control read has 18 here and 0 there.
        Put(h, length, 4);
        Put(h, data.size(), 4);
        // Eight bytes are written either way, so the header keeps its fixed size of 64.
        if (setup)
            h.insert(h.end(), setup->begin(), setup->end());
        else
            Put(h, 0, 8);
        Put(h, 0, 16);  // interval, start frame, transfer flags, descriptors
        h.insert(h.end(), data.begin(), data.end());
        Put(m_file, 1700000000, 4);
        Put(m_file, m_packets++, 4);
        Put(m_file, h.size(), 4);
        Put(m_file, h.size(), 4);
        m_file.insert(m_file.end(), h.begin(), h.end());
    }

    Bytes m_file;
    // Transfer id, shared by a submission and its completion and changed after each transfer.
    std::uint64_t m_id = 0x1000;
    std::uint32_t m_packets = 0;
};

// Records the start of a USB enumeration: device descriptor, configuration and report descriptor.
// tshark needs these packets ahead of the reports, since it learns from them that the interface is
// HID and how its fields are laid out. Returns the report descriptor bytes.
Bytes HeadsetCaptureStart(UsbmonCapture& cap) {
    const Bytes device = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x0D,
                          0x0B, 0x34, 0x12, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
    const std::size_t rdLen = sizeof zor::test::kHidHeadsetDescriptor;
    // One configuration of 41 bytes, the total given in its third byte: 9 for the configuration, 9
    // for the interface, 9 for the HID descriptor and 7 for each of the two endpoints. The HID
    // part carries rdLen, so it follows the shared descriptor if that changes.
    Bytes config = {9,
                    2,
                    41,
                    0,
                    1,
                    1,
                    0,
                    0x80,
                    50,
                    9,
                    4,
                    0,
                    0,
                    2,
                    3,
                    0,
                    0,
                    0,  // interface: 2 endpoints, class HID
                    9,
                    0x21,
                    0x11,
                    0x01,
                    0,
                    1,
                    0x22,
                    static_cast<std::uint8_t>(rdLen),
                    static_cast<std::uint8_t>(rdLen >> 8),
                    7,
                    5,
                    0x81,
                    3,
                    0x40,
                    0,
                    1,  // interrupt IN
                    7,
                    5,
                    0x02,
                    3,
                    0x40,
                    0,
                    1};  // interrupt OUT
    cap.ControlIn({0x80, 6, 0x00, 0x01, 0, 0, 18, 0}, device);
    // A host first reads the nine-byte head to learn the total length, then asks for all 41 bytes.
    cap.ControlIn({0x80, 6, 0x00, 0x02, 0, 0, 9, 0}, Bytes(config.begin(), config.begin() + 9));
    cap.ControlIn({0x80, 6, 0x00, 0x02, 0, 0, 41, 0}, config);
    Bytes rd(zor::test::kHidHeadsetDescriptor, zor::test::kHidHeadsetDescriptor + rdLen);
    // 0x81 addresses the interface instead of the device, and 0x22 is the report descriptor type.
    cap.ControlIn({0x81, 6, 0x00, 0x22, 0, 0, static_cast<std::uint8_t>(rdLen),
                   static_cast<std::uint8_t>(rdLen >> 8)},
                  rd);
    return rd;
}

// ---- tshark's PDML reading of the usbhid data fields ---------------------

struct TsharkField {
    std::string name, showname, show, value;
    // Both count bytes, and pos starts from the beginning of the packet.
    int pos = 0, size = 0;
};

std::string Attr(const std::string& line, const char* key) {
    // The leading space keeps a search for name from matching inside showname. A missing attribute
    // gives an empty string.
    const std::string k = std::string(" ") + key + "=\"";
    const auto at = line.find(k);
    if (at == std::string::npos)
        return {};
    const auto start = at + k.size();
    return line.substr(start, line.find('"', start) - start);
}

// One vector of fields per "HID Data" packet, in capture order.
std::vector<std::vector<TsharkField>> ReadTsharkHidData(const std::string& pdml) {
    std::vector<std::vector<TsharkField>> packets;
    std::size_t at = 0;
    while (at < pdml.size()) {
        // The scan goes line by line, so it relies on tshark putting each field element on a line
        // of its own. A last line without a newline is still taken.
        std::size_t end = pdml.find('\n', at);
        if (end == std::string::npos)
            end = pdml.size();
        const std::string line = pdml.substr(at, end - at);
        at = end + 1;
        const std::string name = Attr(line, "name");
        // This field opens the data of a new packet; the fields after it belong to that packet
        // until the next one.
        if (name == "usbhid.data") {
            packets.emplace_back();
            continue;
        }
        if (name.rfind("usbhid.data.", 0) != 0 && name != "usbhid.item.local.usage")
            continue;
        // Fields seen before the first data packet have no place to go and are dropped.
        if (packets.empty())
            continue;
        TsharkField f;
        f.name = name;
        f.showname = Attr(line, "showname");
        f.show = Attr(line, "show");
        f.value = Attr(line, "value");
        f.pos = std::atoi(Attr(line, "pos").c_str());
        f.size = std::atoi(Attr(line, "size").c_str());
        packets.back().push_back(f);
    }
    return packets;
}

// The lowest set bit that a showname's bit mask (".... ..1. = ...") marks.
int MaskLowBit(const std::string& showname) {
    // For ".... ..1. = ..." the mask without spaces is "......1.". Counting from the right, the
    // first character that is not a dot is at position 1, so the result is 1. A mask of dots alone
    // gives 0.
    const auto eq = showname.find(" = ");
    std::string mask;
    for (char c : showname.substr(0, eq))
        if (c != ' ')
            mask.push_back(c);
    for (int i = 0; i < static_cast<int>(mask.size()); ++i)
        if (mask[mask.size() - 1 - i] != '.')
            return i;
    return 0;
}

std::int64_t LittleEndianHex(const std::string& hex) {
    std::int64_t v = 0;
    // Each pair of digits is a byte and moves up by 4 * i bits: "3412" gives 0x34 plus 0x12 << 8,
    // or 0x1234. Digits beyond the sixteenth are ignored, as they would not fit.
    for (std::size_t i = 0; i + 1 < hex.size() && i < 16; i += 2)
        v |= static_cast<std::int64_t>(std::stoul(hex.substr(i, 2), nullptr, 16)) << (4 * i);
    return v;
}

// Bytes that Record writes ahead of the data. tshark's positions count these too, so the constant
// has to change along with Record.
constexpr int kUsbmonHeader = 64;

// (page << 16 | usage) -> value, for every field of one report as tshark
// reads it; arrays give their selected usage with value 1. Each field is
// checked against our element at the same place as it is read.
void CheckAgainstOurs(const HidReportDescriptor& d, HidReportKind kind, const Bytes& report,
                      const std::vector<TsharkField>& fields,
                      std::map<std::uint32_t, std::int64_t>& state) {
    const std::uint8_t id = report[0];
    const std::span<const std::uint8_t> data(report.data() + 1, report.size() - 1);
    // The report id takes the first byte after the header, while our bit offsets start behind the
    // id. A field at position 66 therefore begins at bit (66 - 65) * 8 = 8.
    const int dataPos = kUsbmonHeader + 1;
    const std::regex pageUsage(R"(\(0x([0-9a-f]{4}), 0x([0-9a-f]{4})\))");
    const std::regex button(R"(Button: (\d+))");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TsharkField& f = fields[i];
        SCOPED_TRACE(f.showname);
        const std::uint32_t bitOffset = static_cast<std::uint32_t>((f.pos - dataPos) * 8);
        if (f.name == "usbhid.item.local.usage" || f.name == "usbhid.data.button") {
            std::uint16_t usage = 0;
            std::int64_t value = 0;
            if (f.name == "usbhid.data.button") {
                std::smatch m;
                ASSERT_TRUE(std::regex_search(f.showname, m, button));
                usage = static_cast<std::uint16_t>(std::stoi(m[1]));
                value = std::stoll(f.show);
            } else {
                // Here show holds the usage in hexadecimal, and the value is the number after the
                // last colon, as the 1 in "Usage: Hook Switch: 1".
                usage = static_cast<std::uint16_t>(std::stoul(f.show, nullptr, 16));
                value = std::stoll(f.showname.substr(f.showname.rfind(": ") + 2));
            }
            // The position gives the byte and the mask gives the bit in it. Button 7 lies at
            // position 67 under the second lowest bit, which makes 16 + 1 = 17.
            const std::uint32_t bit =
                bitOffset + static_cast<std::uint32_t>(MaskLowBit(f.showname));
            const HidElement* ours = nullptr;
            for (const auto& e : d.Elements())
                if (e.kind == kind && e.reportId == id && e.usage == usage && e.bitOffset == bit &&
                    !e.isArray)
                    ours = &e;
            if (ours == nullptr) {
                ADD_FAILURE() << "no element of ours at bit " << bit;
                continue;
            }
            EXPECT_EQ(ours->bitSize, 1);
            if (f.name == "usbhid.data.button") {
                EXPECT_EQ(ours->usagePage, 0x09);
            }
            EXPECT_EQ(HidReadSlot(data, ours->bitOffset, ours->bitSize, false), value);
            // Page and usage share one key, so the hook switch, page 0x0B and usage 0x20, is
            // stored under 0x000B0020.
            state[(std::uint32_t{ours->usagePage} << 16) | usage] = value;
        } else if (f.name == "usbhid.data.array") {
            ASSERT_LT(i + 1, fields.size());
            // tshark follows an array with a field naming the selected usage. Advancing i consumes
            // both, so the outer loop does not meet the second one alone.
            const TsharkField& sel = fields[++i];
            ASSERT_EQ(sel.name, "usbhid.data.array.usage");
            const std::uint32_t bit =
                bitOffset + static_cast<std::uint32_t>(MaskLowBit(sel.showname));
            const HidField* field = nullptr;
            for (const auto& x : d.Fields())
                if (x.kind == kind && x.reportId == id && !x.IsVariable() && x.bitOffset == bit)
                    field = &x;
            if (field == nullptr) {
                ADD_FAILURE() << "no array of ours at bit " << bit;
                continue;
            }
            // The slot of an array holds a selector, not a value: it picks an entry of the usage
            // list, counted from logicalMin.
            const std::int64_t v = HidReadSlot(data, field->bitOffset, field->bitSize, false);
            std::smatch m;
            if (std::regex_search(sel.showname, m, pageUsage)) {
                const std::uint32_t want =
                    (std::stoul(m[1], nullptr, 16) << 16) | std::stoul(m[2], nullptr, 16);
                // These two assertions keep the index below within the list.
                ASSERT_GE(v, field->logicalMin);
                ASSERT_LT(v - field->logicalMin, static_cast<std::int64_t>(field->usages.size()));
                EXPECT_EQ(field->usages[static_cast<std::size_t>(v - field->logicalMin)], want);
                state[want] = 1;
            } else {
                EXPECT_NE(sel.showname.find("No controls asserted"), std::string::npos);
                // With nothing selected the number has to lie outside the logical range.
                EXPECT_TRUE(v < field->logicalMin || v > field->logicalMax);
            }
        } else if (f.name == "usbhid.data.vendor") {
            const HidElement* ours = nullptr;
            // tshark does not name vendor usages, so the element is found by its place alone and
            // then checked for page, size and value.
            for (const auto& e : d.Elements())
                if (e.kind == kind && e.reportId == id && e.bitOffset == bitOffset && !e.isArray)
                    ours = &e;
            if (ours == nullptr) {
                ADD_FAILURE() << "no vendor element of ours at bit " << bitOffset;
                continue;
            }
            EXPECT_EQ(ours->usagePage, 0xFF99);
            EXPECT_EQ(ours->bitSize, f.size * 8);
            EXPECT_EQ(HidReadSlot(data, ours->bitOffset, ours->bitSize, false),
                      LittleEndianHex(f.value));
        }
    }
}

struct CapturedReport {
    HidReportKind kind;
    Bytes bytes;
};

TEST(HidReportDescriptorTshark, ElementsAndValuesEqualTsharksUsbhidReading) {
    // The first byte of each report is its id. The order is part of the test: the decoder reports
    // changes, so what an input report should yield depends on the input report before it.
    const std::vector<CapturedReport> reports = {
        {HidReportKind::Input, {0x01, 0x01, 0x00, 0x00}},  // hook switch on
        {HidReportKind::Input, {0x01, 0x03, 0x00, 0x00}},  // flash
        {HidReportKind::Input, {0x01, 0x01, 0x03, 0x00}},  // phone key 2
        {HidReportKind::Input, {0x01, 0x11, 0x00, 0x02}},  // phone mute, button 7
        {HidReportKind::Input, {0x01, 0x24, 0x0C, 0x01}},  // redial, voice mail, pound, button 1
        {HidReportKind::Input, {0x01, 0x08, 0x00, 0x00}},  // drop, hook off
        {HidReportKind::Output, {0x02, 0x4B}},             // off-hook, ring, hold, send calls
        {HidReportKind::Output, {0x03, 0x05, 0x80}},       // select field 5
        {HidReportKind::Output,
         {0x04, 0x80, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00}},
        {HidReportKind::Output, {0x05, 0x01, 0x13}},  // icons
        {HidReportKind::Output, {0x06, 0x0D}},        // display control
    };
    const HidReportDescriptor& d = Headset();
    UsbmonCapture cap;
    HeadsetCaptureStart(cap);
    for (const auto& r : reports) {
        // A report of the wrong length would shift or cut fields in the capture, so this stops
        // before tshark is run.
        ASSERT_EQ(r.bytes.size(), d.ReportLength(r.kind, r.bytes[0]));
        if (r.kind == HidReportKind::Input)
            cap.InterruptIn(r.bytes);
        else
            cap.InterruptOut(r.bytes);
    }
    zor::test::TempDir dir;
    const std::string file = dir.Write("headset.pcap", cap.Text());
    // This run mixes in the error stream so that a failure shows its reason. The PDML run below
    // discards it, since stray messages would end up among the fields being parsed.
    const auto verbose =
        zor::test::RunTool("tshark -r " + zor::test::ShellQuote(file) + " -V 2>&1");
    ASSERT_EQ(verbose.status, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("Usage: Hook Switch: 1"), std::string::npos);
    EXPECT_EQ(verbose.output.find("Malformed"), std::string::npos) << verbose.output;
    const auto pdml =
        zor::test::RunTool("tshark -r " + zor::test::ShellQuote(file) + " -T pdml 2>/dev/null");
    ASSERT_EQ(pdml.status, 0);
    const auto packets = ReadTsharkHidData(pdml.output);
    // Packets and reports are matched by index from here on, which needs equal counts.
    ASSERT_EQ(packets.size(), reports.size());

    // Decoder and previous state live outside the loop, as both carry over from one input report
    // to the next.
    HidInputDecoder decoder(d);
    std::map<std::uint32_t, std::int64_t> before;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = reports[i];
        ASSERT_FALSE(packets[i].empty());
        std::map<std::uint32_t, std::int64_t> state;
        CheckAgainstOurs(d, r.kind, r.bytes, packets[i], state);
        // Output reports end here: their fields have been checked, and the decoder takes input
        // only.
        if (r.kind != HidReportKind::Input)
            continue;
        // Every one-bit variable and array of ours is one that tshark shows.
        std::size_t ours = 0;
        // A variable field has one element per count, whereas an array shows up once however many
        // slots or usages it has.
        for (const auto& f : d.Fields())
            if (f.kind == HidReportKind::Input && f.reportId == r.bytes[0])
                ours += f.IsVariable() ? f.count : 1;
        std::size_t theirs = 0;
        for (const auto& f : packets[i])
            theirs += f.name == "usbhid.item.local.usage" || f.name == "usbhid.data.button" ||
                      f.name == "usbhid.data.array";
        EXPECT_EQ(ours, theirs);
        // Our changes are the differences between tshark's readings.
        std::multiset<std::tuple<std::uint32_t, std::int64_t>> want;
        // A usage seen before counts when its value differs, a new one when it is not zero. Going
        // from data byte 0x01 to 0x03 leaves the hook switch at 1, so just the flash bit is
        // expected.
        for (const auto& [u, v] : state)
            if (before.count(u) ? before[u] != v : v != 0)
                want.insert({u, v});
        // An array usage appears in state only while it is selected. After the phone key report,
        // the next one selects nothing, so the key is expected once more with value 0.
        for (const auto& [u, v] : before)
            if (!state.count(u) && v != 0)
                want.insert({u, 0});  // array usage released
        // The old state is replaced as a whole; a released usage left in it would be expected
        // again at the next report.
        before.clear();
        for (const auto& [u, v] : state)
            before[u] = v;
        HidInputValue out[32];
        const std::size_t n = decoder.Decode(r.bytes, out);
        // A multiset compares the changes without regard to the order in which the decoder gives
        // them.
        std::multiset<std::tuple<std::uint32_t, std::int64_t>> got;
        for (std::size_t k = 0; k < n; ++k)
            got.insert({(std::uint32_t{out[k].usagePage} << 16) | out[k].usage, out[k].value});
        EXPECT_EQ(got, want);
    }
}

// ---- parser behaviour on written descriptors ------------------------------

TEST(HidReportDescriptor, HeadsetElementsAndReportLengths) {
    const HidReportDescriptor& d = Headset();
    EXPECT_TRUE(d.UsesReportIds());
    ASSERT_EQ(d.Applications().size(), 2u);
    EXPECT_EQ(d.Applications()[0].usagePage, 0x0B);
    EXPECT_EQ(d.Applications()[0].usage, 0x05);
    EXPECT_EQ(d.Applications()[1].usagePage, 0xFF99);

    struct Row {
        HidReportKind kind;
        std::uint8_t id;
        std::uint16_t page, usage;
        std::uint32_t bit;
        std::uint16_t size;
        bool array, button;
    };
    // Bit offsets start after the report id. Members of an array share the place of their field,
    // so 0xB0 and 0xBB both sit at bit 8 with 4 bits.
    const Row rows[] = {
        {HidReportKind::Input, 1, 0x0B, 0x20, 0, 1, false, true},
        {HidReportKind::Input, 1, 0x0B, 0x70, 5, 1, false, true},
        {HidReportKind::Input, 1, 0x0B, 0xB0, 8, 4, true, true},
        {HidReportKind::Input, 1, 0x0B, 0xBB, 8, 4, true, true},
        {HidReportKind::Input, 1, 0x09, 0x07, 17, 1, false, true},
        {HidReportKind::Output, 2, 0x08, 0x17, 0, 1, false, true},
        {HidReportKind::Output, 2, 0x08, 0x24, 6, 1, false, true},
        {HidReportKind::Output, 3, 0xFF99, 0x8C, 0, 8, true, true},
        {HidReportKind::Output, 4, 0xFF99, 0xFF24, 8, 16, false, false},
        {HidReportKind::Feature, 7, 0xFF99, 0x65, 0, 8, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.usage);
        const HidElement* e = FindElement(d, r.kind, r.id, r.page, r.usage);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->bitOffset, r.bit);
        EXPECT_EQ(e->bitSize, r.size);
        EXPECT_EQ(e->isArray, r.array);
        EXPECT_EQ(e->isButton, r.button);
    }
    struct Length {
        HidReportKind kind;
        std::uint8_t id;
        std::size_t bytes;
    };
    // Lengths are in bytes and include the id, so input report 1 is the id plus three data bytes.
    // Id 2 exists as an output report alone, hence 0 for input.
    const Length lengths[] = {
        {HidReportKind::Input, 1, 4},   {HidReportKind::Output, 2, 2},
        {HidReportKind::Output, 3, 3},  {HidReportKind::Output, 4, 18},
        {HidReportKind::Output, 5, 3},  {HidReportKind::Output, 6, 2},
        {HidReportKind::Feature, 7, 5}, {HidReportKind::Input, 2, 0},
    };
    for (const auto& l : lengths)
        EXPECT_EQ(d.ReportLength(l.kind, l.id), l.bytes) << int(l.id);
    EXPECT_EQ(d.MaxInputLength(), 4u);
}

TEST(HidReportDescriptor, GlobalStackRangesAndExtendedUsages) {
    // Three button bits and five bits of padding fill the first byte; X, Y and the pan follow with
    // a byte each, at bits 8, 16 and 24.
    const Bytes bytes = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,  // Generic Desktop, Mouse, Application
        0x15, 0x81, 0x25, 0x7F, 0x75, 0x08,  // -127..127, 8 bits
        0xA4,                                // Push
        0x05, 0x09, 0x19, 0x01, 0x29, 0x03,  // Button 1..3
        0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03,
        0x81, 0x02, 0x95, 0x05, 0x81, 0x03,              // padding
        0xB4,                                            // Pop: -127..127, 8 bits, Generic Desktop
        0x09, 0x30, 0x09, 0x31, 0x95, 0x02, 0x81, 0x06,  // X, Y relative
        0x0B, 0x38, 0x02, 0x0C, 0x00,                    // extended usage: Consumer AC Pan
        0x95, 0x01, 0x81, 0x06, 0xC0,
    };
    const auto d = HidReportDescriptor::Parse(bytes);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->UsesReportIds());
    // No report ids are used, so the four data bytes are the whole report, under id 0.
    EXPECT_EQ(d->ReportLength(HidReportKind::Input, 0), 4u);
    const HidElement* b3 = FindElement(*d, HidReportKind::Input, 0, 0x09, 0x03);
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(b3->bitOffset, 2u);
    const HidElement* y = FindElement(*d, HidReportKind::Input, 0, 0x01, 0x31);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->bitOffset, 16u);
    // The 8-bit size was set before the push and replaced by 1 for the buttons; finding it here
    // shows that the pop restored it.
    EXPECT_EQ(y->bitSize, 8);
    EXPECT_TRUE(y->isRelative);
    // A usage item with four data bytes carries its own page: 38 02 0C 00 reads as 0x000C0238. The
    // current page, Generic Desktop, does not apply to it.
    const HidElement* pan = FindElement(*d, HidReportKind::Input, 0, 0x0C, 0x0238);
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->bitOffset, 24u);

    // Relative values come when non-zero, each time; absolute ones on change.
    HidInputDecoder decoder(*d);
    HidInputValue out[8];
    struct Step {
        Bytes report;
        std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int64_t, bool>> want;
    };
    // 0xFF is -1 because the logical range starts below zero. Sending the same report twice
    // repeats X but not the held button. The last report has three bytes of the required four and
    // gives nothing.
    const Step steps[] = {
        {{0x01, 0xFF, 0x00, 0x00}, {{0x09, 1, 1, true}, {0x01, 0x30, -1, false}}},
        {{0x01, 0xFF, 0x00, 0x00}, {{0x01, 0x30, -1, false}}},
        {{0x00, 0x00, 0x05, 0x02},
         {{0x09, 1, 0, true}, {0x01, 0x31, 5, false}, {0x0C, 0x238, 2, false}}},
        {{0x00, 0x00, 0x00}, {}},  // short report
    };
    for (const auto& s : steps) {
        const std::size_t n = decoder.Decode(s.report, out);
        std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int64_t, bool>> got;
        for (std::size_t i = 0; i < n; ++i)
            got.emplace_back(out[i].usagePage, out[i].usage, out[i].value, out[i].isAbsolute);
        EXPECT_EQ(got, s.want);
    }
}

TEST(HidReportDescriptor, ArrayUsagesArePressedAndReleased) {
    const HidReportDescriptor& d = Headset();
    HidInputDecoder decoder(d);
    HidInputValue out[8];
    // The lambda shares one decoder, so each expectation below depends on the reports decoded
    // before it.
    auto decode = [&](Bytes r) {
        std::vector<std::pair<std::uint16_t, std::int64_t>> got;
        const std::size_t n = decoder.Decode(r, out);
        for (std::size_t i = 0; i < n; ++i)
            got.emplace_back(out[i].usage, out[i].value);
        return got;
    };
    using V = std::vector<std::pair<std::uint16_t, std::int64_t>>;
    // Selector 1 stands for usage 0xB0, and 0x0B, ten further on, for 0xBA. Moving straight from
    // one to the other gives the release first and then the press.
    EXPECT_EQ(decode({0x01, 0x00, 0x01, 0x00}), (V{{0xB0, 1}}));
    EXPECT_EQ(decode({0x01, 0x00, 0x01, 0x00}), V{});
    EXPECT_EQ(decode({0x01, 0x00, 0x0B, 0x00}), (V{{0xB0, 0}, {0xBA, 1}}));
    EXPECT_EQ(decode({0x01, 0x00, 0x0F, 0x00}), (V{{0xBA, 0}}));  // out of range: nothing held
    EXPECT_EQ(decode({0x09, 0x00, 0x01, 0x00}), V{});             // unknown report id
    EXPECT_EQ(decode({0x01, 0x00}), V{});                         // short
}

TEST(HidReportDescriptor, MalformedDescriptorsGiveNothing) {
    // The low two bits of an item's first byte tell how much data follows, with 3 meaning four
    // bytes. So 0x05 promises one byte that is not there, and 0x97 takes 00 00 01 00 as its count.
    const std::vector<Bytes> cases = {
        {0x05},                                                  // truncated item
        {0xB4},                                                  // pop without push
        {0x85, 0x00},                                            // report id 0
        {0xFE, 0x05, 0x00, 0x01},                                // truncated long item
        {0x19, 0x00, 0x2A, 0xFF, 0xFF},                          // usage range too large
        {0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02},  // count 65536
        {0x77, 0x00, 0x02, 0x00, 0x00, 0x95, 0x01, 0x81, 0x02},  // 512-bit field
    };
    for (const auto& c : cases)
        EXPECT_FALSE(HidReportDescriptor::Parse(c)) << c.size();
    // One push more than the stack may hold; the next check does the same for the total length.
    Bytes pushes(HidReportDescriptor::kMaxStackDepth + 1, 0xA4);
    EXPECT_FALSE(HidReportDescriptor::Parse(pushes));
    EXPECT_FALSE(
        HidReportDescriptor::Parse(Bytes(HidReportDescriptor::kMaxDescriptorBytes + 1, 0)));
    // Long items are skipped; an empty descriptor is valid and declares nothing.
    const auto skipped = HidReportDescriptor::Parse(Bytes{0xFE, 0x01, 0x00, 0x55});
    // The long item states one data byte and ends exactly with it, unlike the truncated one above,
    // which states five and has one.
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->Elements().empty());
}

TEST(HidReportDescriptor, SlotsReadAndWriteAcrossBytes) {
    struct Row {
        std::uint32_t bit;
        std::uint16_t size;
        std::int64_t value;
        bool isSigned;
        Bytes bytes;
    };
    // Slots fill from the lowest bit up. 0xAB at bit 4 puts B in the high half of the first byte
    // and A in the low half of the second. -2 in 12 bits is 0xFFE, and shifted by 3 it is 0x7FF0,
    // stored as F0 7F.
    const Row rows[] = {
        {0, 1, 1, false, {0x01, 0x00, 0x00}},     {4, 8, 0xAB, false, {0xB0, 0x0A, 0x00}},
        {3, 12, -2, true, {0xF0, 0x7F, 0x00}},    {8, 16, 0x1234, false, {0x00, 0x34, 0x12}},
        {20, 8, 0xFF, false, {0x00, 0x00, 0xF0}},  // last 4 bits fall off the end
    };
    for (const auto& r : rows) {
        Bytes data(3, 0);
        HidWriteSlot(data, r.bit, r.size, r.value);
        EXPECT_EQ(data, r.bytes) << r.bit;
        // The last row ends at bit 28 of 24, so part of its value was never stored and it cannot
        // be read back whole.
        if (r.bit + r.size <= 24) {
            EXPECT_EQ(HidReadSlot(data, r.bit, r.size, r.isSigned), r.value);
        }
    }
}

}  // namespace
}  // namespace zor::platform
