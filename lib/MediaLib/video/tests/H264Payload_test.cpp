// STAP-A, FU-A, PACSI and the UC SEI messages: byte layouts, fragment sizes
// and malformed inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "RecordingAppender.h"
#include "zor/log/Category.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"

using namespace zor::medialib;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

namespace {

namespace {

// Captures what the depacketizer's log category emits while the object lives. The category is
// shared, so the constructor changes it and the destructor puts it back to no appenders and no
// priority of its own.
class H264PayloadLog {
public:
    H264PayloadLog() : m_category(zor::log::Category::GetInstance("medialib.H264Depacketizer")) {
        auto appender = std::make_unique<RecordingAppender>();
        // The pointer is taken before ownership moves to the category. It stays usable until the
        // destructor removes the appenders.
        m_appender = appender.get();
        m_category.SetPriority(Priority::Trace);
        m_category.AddAppender(std::move(appender));
    }
    // Removes every appender of the category, not just this one, so two of these objects should
    // not overlap in time.
    ~H264PayloadLog() {
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }
    std::vector<std::string> Lines() const { return m_appender->Messages(); }

private:
    zor::log::Category& m_category;
    RecordingAppender* m_appender;
};

// A unit with a chosen header byte and a predictable body: bytes 1 and 2 are 0x0A and 0x11, and
// values wrap at 256. The size must be at least 1, since the header is written without a check.
byte_string Unit(std::uint8_t header, std::size_t size) {
    byte_string u(size);
    u[0] = header;
    for (std::size_t i = 1; i < size; ++i) {
        u[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return u;
}

// Fields without a parameter, such as dependency_id and output_flag, stay zero through the value
// initialization.
H264::nalu_header_svc_extension_t Extension(unsigned tid, unsigned d, unsigned idr, unsigned prid,
                                            unsigned n) {
    H264::nalu_header_svc_extension_t e{};
    e.temporal_id = tid;
    e.discardable_flag = d;
    e.idr_flag = idr;
    e.priority_id = prid;
    e.no_inter_layer_pred_flag = n;
    return e;
}

}  // namespace

struct StapHeaderCase {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t header;
};

// The aggregate header is built from its units: 0x06 and 0x41 have NRI 0 and 2, so the larger
// gives 0x40 | 24 = 0x58, whichever comes first. With 0x01 and 0x81 one F bit is enough to give
// 0x98.
TEST(H264Payload, StapAHeaderTakesOrOfFAndLargestNri) {
    const StapHeaderCase cases[] = {
        {0x67, 0x68, 0x78}, {0x06, 0x41, 0x58}, {0x41, 0x06, 0x58},
        {0x01, 0x81, 0x98}, {0xE1, 0x01, 0xF8}, {0x06, 0x06, 0x18},
    };
    for (const auto& c : cases) {
        byte_string out;
        RFC6184::create_stap_a(out, Unit(c.first, 3));
        RFC6184::add_to_stap_a(out, Unit(c.second, 2));
        ASSERT_EQ(out.size(), 1u + 2 + 3 + 2 + 2);
        EXPECT_EQ(out[0], c.header) << std::hex << int(c.first) << " " << int(c.second);
        EXPECT_EQ((byte_string{out[1], out[2]}), (byte_string{0x00, 0x03}));
        // The second size field starts at 6, after the header, the first two-byte size and the
        // three-byte first unit.
        EXPECT_EQ(out[6], 0x00);
        EXPECT_EQ(out[7], 0x02);
        byte_string_list units;
        ASSERT_TRUE(RFC6184::split_stap_a(out, units));
        EXPECT_EQ(units, (byte_string_list{Unit(c.first, 3), Unit(c.second, 2)}));
    }
}

// The units are compared on failure as well: split_stap_a keeps those read before the bad size, as
// in "second size past end", where {0x68} is left in the list although the result is false.
struct SplitCase {
    const char* name;
    byte_string payload;
    bool ok;
    byte_string_list units;
    bool length_warning;
};

// Success needs at least one unit, so a payload of zero sizes alone is refused without a warning.
// The warning is expected just where a size reaches past the end; a single trailing byte, too
// short for a size field, does no harm.
TEST(H264Payload, SplitStapATable) {
    const SplitCase cases[] = {
        {"zero size skipped",
         {0x18, 0x00, 0x02, 0x67, 0x42, 0x00, 0x00, 0x00, 0x01, 0x68},
         true,
         {{0x67, 0x42}, {0x68}},
         false},
        {"size past end", {0x18, 0x00, 0x05, 0x67, 0x42}, false, {}, true},
        {"second size past end", {0x18, 0x00, 0x01, 0x68, 0x00, 0x09, 0x41}, false, {{0x68}}, true},
        {"empty", {}, false, {}, false},
        {"header only", {0x18}, false, {}, false},
        {"one trailing byte ignored", {0x18, 0x00, 0x01, 0x68, 0x00}, true, {{0x68}}, false},
        {"only zero sizes", {0x18, 0x00, 0x00, 0x00, 0x00}, false, {}, false},
        {"exact fit", {0x18, 0x00, 0x03, 0x65, 0x88, 0x84}, true, {{0x65, 0x88, 0x84}}, false},
    };
    for (const auto& c : cases) {
        // A new log for each row keeps a warning from one case out of the next.
        H264PayloadLog log;
        byte_string_list units;
        EXPECT_EQ(RFC6184::split_stap_a(c.payload, units), c.ok) << c.name;
        EXPECT_EQ(units, c.units) << c.name;
        const auto lines = log.Lines();
        const bool warned =
            std::find(lines.begin(), lines.end(),
                      "indicated NALU length exceed available length") != lines.end();
        EXPECT_EQ(warned, c.length_warning) << c.name;
    }
}

// An empty sizes list means that no fragments are produced, either because the unit fits the limit
// or because the limit leaves no room for payload.
struct FuSizeCase {
    std::size_t length;
    std::uint16_t limit;
    std::vector<std::size_t> sizes;
};

// Each fragment spends two bytes on headers, and the unit's own header is not sent as payload. For
// 3000 bytes and limit 1380, 2999 bytes at up to 1378 each need three fragments, which are then
// evened out to 1000, 1000 and 999 plus two. With limit 2 nothing is left for payload, so there is
// no split.
TEST(H264Payload, FuAFragmentSizes) {
    const FuSizeCase cases[] = {
        {3000, 1380, {1002, 1002, 1001}},
        {3000, 3000, {}},
        {3000, 4000, {}},
        {3001, 3000, {1502, 1502}},
        {1381, 1380, {692, 692}},
        {10, 3, {3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {10, 2, {}},
        {100, 1200, {}},
    };
    for (const auto& c : cases) {
        const byte_string unit = Unit(0x65, c.length);
        // The marker entry shows how the output list is treated: it survives when nothing is
        // split, and is gone when fragments are produced, since the sizes compared below have no 1
        // in front.
        byte_string_list fragments{{0xAA}};
        RFC6184::split_to_fu_a(unit, c.limit, fragments);
        if (c.sizes.empty()) {
            EXPECT_EQ(fragments, (byte_string_list{{0xAA}})) << c.length << "/" << c.limit;
            continue;
        }
        std::vector<std::size_t> sizes;
        for (const auto& f : fragments) {
            sizes.push_back(f.size());
        }
        EXPECT_EQ(sizes, c.sizes) << c.length << "/" << c.limit;
        // 0x7C keeps the NRI bits of 0x65 and takes type 28. The second byte has type 5 with the
        // start bit in the first fragment (0x85) and the end bit in the last (0x45).
        EXPECT_EQ(fragments.front()[0], 0x7C);
        EXPECT_EQ(fragments.front()[1], 0x85);
        EXPECT_EQ(fragments.back()[1], 0x45);
    }
}

// Round trip over small sizes, where rounding in the split is most likely to go wrong. Limit 3 is
// the smallest that carries a payload byte, and lengths start one above the limit so that a split
// is required each time.
TEST(H264Payload, FuAFragmentsReassembleWithinLimit) {
    for (std::uint16_t limit = 3; limit <= 40; ++limit) {
        for (std::size_t length = limit + 1u; length <= 300; ++length) {
            const byte_string unit = Unit(0x41, length);
            byte_string_list fragments;
            RFC6184::split_to_fu_a(unit, limit, fragments);
            ASSERT_FALSE(fragments.empty());
            // The accumulator must start empty, as that is how combine_fu_a tells a first fragment
            // from a continuation. It is then passed on unchanged from call to call.
            byte_string acc;
            bool complete = false;
            for (std::size_t i = 0; i < fragments.size(); ++i) {
                ASSERT_LE(fragments[i].size(), limit);
                ASSERT_EQ(RFC6184::is_fu_a_start(fragments[i]), i == 0);
                ASSERT_EQ(RFC6184::is_fu_a_end(fragments[i]), i + 1 == fragments.size());
                ASSERT_TRUE(RFC6184::combine_fu_a(fragments[i], acc, complete))
                    << length << "/" << limit << " #" << i;
                ASSERT_EQ(complete, i + 1 == fragments.size());
            }
            ASSERT_EQ(acc, unit) << length << "/" << limit;
        }
    }
}

// The unit header is not in the payload and has to be put together again: the top three bits of
// 0x7C give 0x60, the low five of 0x85 give 5, hence 0x65. The flag starts as true to prove that
// the first fragment clears it.
TEST(H264Payload, CombineFuARebuildsHeader) {
    byte_string acc;
    bool complete = true;
    ASSERT_TRUE(RFC6184::combine_fu_a({0x7C, 0x85, 0x11, 0x22}, acc, complete));
    EXPECT_FALSE(complete);
    EXPECT_EQ(acc, (byte_string{0x65, 0x11, 0x22}));
    ASSERT_TRUE(RFC6184::combine_fu_a({0x7C, 0x45, 0x33}, acc, complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(acc, (byte_string{0x65, 0x11, 0x22, 0x33}));
}

// An empty accumulator makes the fragment the first of its sequence; a filled one makes it a
// continuation, whose type must match the low five bits of the accumulator's first byte.
struct CombineRefusal {
    const char* name;
    byte_string accumulator;
    byte_string fragment;
    const char* warning;
};

// A refused fragment leaves the accumulator as it was, clears the complete flag and logs exactly
// one warning. In "type changes" the accumulator holds type 5 and the fragment says type 1.
TEST(H264Payload, CombineFuARefusals) {
    const CombineRefusal cases[] = {
        {"too short",
         {},
         {0x7C, 0x85},
         "FU-A cannot be less than FU-A header and cannot have empty content"},
        {"too short continuation",
         {0x65},
         {0x7C},
         "FU-A cannot be less than FU-A header and cannot have empty content"},
        {"start without S",
         {},
         {0x7C, 0x05, 0x01},
         "first FU-A in a sequence have start bit reset"},
        {"start with S and E", {}, {0x7C, 0xC5, 0x01}, "first FU-A in a sequence have end bit set"},
        {"continuation with S",
         {0x65, 0x01},
         {0x7C, 0x85, 0x02},
         "FU-A continuation has start bit set"},
        {"type changes",
         {0x65, 0x01},
         {0x7C, 0x01, 0x02},
         "all FU-A in a sequence should have same NALU type"},
    };
    for (const auto& c : cases) {
        H264PayloadLog log;
        byte_string acc = c.accumulator;
        bool complete = true;
        EXPECT_FALSE(RFC6184::combine_fu_a(c.fragment, acc, complete)) << c.name;
        EXPECT_FALSE(complete) << c.name;
        EXPECT_EQ(acc, c.accumulator) << c.name;
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{c.warning})) << c.name;
    }
}

struct PacsiCase {
    unsigned tid, d, idr, prid, n;
    std::uint16_t donc;
    byte_string bytes;
};

// Byte 1 is 0x80 plus the IDR flag at 0x40 and the priority, so priority 5 without IDR gives 0x85.
// Byte 2 holds the no_inter_layer_pred_flag in its top bit. Byte 3 has the temporal id in its top
// three bits and the discardable flag at 0x08; its low three bits are set in all rows, even though
// output_flag is zero in the input.
TEST(H264Payload, CreatePacsiLayout) {
    const PacsiCase cases[] = {
        {1, 1, 0, 0, 1, 0x0102, {0x1E, 0x80, 0x80, 0x2F, 0x22, 0x01, 0x02}},
        {0, 0, 1, 0, 1, 0x0000, {0x1E, 0xC0, 0x80, 0x07, 0x22, 0x00, 0x00}},
        {7, 0, 1, 63, 0, 0xFFFF, {0x1E, 0xFF, 0x00, 0xE7, 0x22, 0xFF, 0xFF}},
        {2, 1, 0, 5, 0, 0x8001, {0x1E, 0x85, 0x00, 0x4F, 0x22, 0x80, 0x01}},
    };
    for (const auto& c : cases) {
        byte_string pacsi;
        RFC6190::create_pacsi(pacsi, Extension(c.tid, c.d, c.idr, c.prid, c.n), c.donc);
        EXPECT_EQ(pacsi, c.bytes);
        std::uint16_t donc = 0;
        byte_string_list units;
        // A PACSI without units is reported as false, yet its DONC is still delivered.
        EXPECT_FALSE(RFC6190::split_pacsi(pacsi, donc, units));
        EXPECT_EQ(donc, c.donc);
    }
}

// Bit-field placement is up to the compiler, so the test copies the structure into a word and
// checks the positions. The fields set here give 0x11857F: IDR at bit 0, priority from bit 1,
// dependency from 8, temporal from 15 and output at 20.
TEST(H264Payload, ExtensionWordBitPositions) {
    H264::nalu_header_svc_extension_t e{};
    e.idr_flag = 1;
    e.priority_id = 0x3F;
    e.dependency_id = 5;
    e.temporal_id = 3;
    e.output_flag = 1;
    std::uint32_t word = 0;
    static_assert(sizeof word == sizeof e);
    std::memcpy(&word, &e, sizeof word);
    EXPECT_EQ(word, 1u | (0x3Fu << 1) | (5u << 8) | (3u << 15) | (1u << 20));
}

// Adding a unit can raise the NRI of the PACSI header. The SEI 0x06 has NRI 0 and leaves 0x1E
// alone, while 0x65 has NRI 3 and turns it into 0x7E.
TEST(H264Payload, PacsiCarriesUnitsAndRaisesHeader) {
    byte_string pacsi;
    RFC6190::create_pacsi(pacsi, Extension(0, 0, 1, 0, 1), 7);
    RFC6190::add_sei_to_pacsi(pacsi, {0x06, 0x05});
    EXPECT_EQ(pacsi[0], 0x1E);
    RFC6190::add_sei_to_pacsi(pacsi, {0x65, 0x88});
    EXPECT_EQ(pacsi[0], 0x7E);
    std::uint16_t donc = 0;
    byte_string_list units;
    ASSERT_TRUE(RFC6190::split_pacsi(pacsi, donc, units));
    EXPECT_EQ(donc, 7);
    EXPECT_EQ(units, (byte_string_list{{0x06, 0x05}, {0x65, 0x88}}));
}

struct SplitPacsiCase {
    const char* name;
    byte_string pacsi;
    bool ok;
    std::uint16_t donc;
    byte_string_list units;
};

// Bits of byte 4 decide where the units begin. 0x40 adds three bytes and 0x20 adds the two-byte
// DONC after them, so with both set DONC sits at 8 and the first size at 10. With neither, the
// sizes start at 5 and DONC comes back as 0.
TEST(H264Payload, SplitPacsiTable) {
    const SplitPacsiCase cases[] = {
        {"T only",
         {0x1E, 0x80, 0x80, 0x2F, 0x22, 0x01, 0x02, 0x00, 0x01, 0x06},
         true,
         0x0102,
         {{0x06}}},
        {"Y and T",
         {0x1E, 0, 0, 0, 0x62, 9, 9, 9, 0x12, 0x34, 0x00, 0x01, 0x06},
         true,
         0x1234,
         {{0x06}}},
        {"Y only", {0x1E, 0, 0, 0, 0x40, 9, 9, 9, 0x00, 0x01, 0x06}, true, 0, {{0x06}}},
        {"neither", {0x1E, 0, 0, 0, 0x00, 0x00, 0x01, 0x06}, true, 0, {{0x06}}},
        {"four bytes", {0x1E, 0, 0, 0}, false, 0, {}},
        {"empty", {}, false, 0, {}},
        {"DONC cut", {0x1E, 0, 0, 0, 0x20, 0x01}, false, 0, {}},
        {"Y fields cut", {0x1E, 0, 0, 0, 0x40, 9, 9}, false, 0, {}},
        {"Y and T, DONC cut", {0x1E, 0, 0, 0, 0x60, 9, 9, 9, 0x01}, false, 0, {}},
        {"unit past end", {0x1E, 0, 0, 0, 0x20, 0x00, 0x05, 0x00, 0x04, 0x06}, false, 5, {}},
        {"zero size skipped", {0x1E, 0, 0, 0, 0x20, 0, 1, 0, 0, 0, 1, 0x06}, true, 1, {{0x06}}},
    };
    for (const auto& c : cases) {
        // A value that no row expects, so a successful split that forgets to set DONC, even to 0,
        // is noticed.
        std::uint16_t donc = 0xEEEE;
        byte_string_list units;
        EXPECT_EQ(RFC6190::split_pacsi(c.pacsi, donc, units), c.ok) << c.name;
        // After a failure DONC is checked only where the row expects a nonzero value, as in "unit
        // past end", where 5 was read before the bad size. The other failing rows leave it open.
        if (c.ok || c.donc != 0) {
            EXPECT_EQ(donc, c.donc) << c.name;
        }
        EXPECT_EQ(units, c.units) << c.name;
    }
}

// In the layout message the UUID takes bytes 3 to 18, the layer mask 19 to 26, a flag 27 and the
// description size (16) 28. The description starts at 29 with width and height, each given twice,
// then the bitrate, 1500000 as 0x0016E360. The edits in IsNewStreamTable rely on these offsets.
TEST(H264Payload, StreamLayoutAndBitstreamInfoLayouts) {
    byte_string sei;
    H264UC::create_ms_stream_single_layout(sei, 1280, 720, 1500000);
    const byte_string expected = {
        0x06, 0x05, 0x2A, 0x13, 0x9F, 0xB1, 0xA9, 0x44, 0x6A, 0x4D, 0xEC, 0x8C, 0xBF, 0x65, 0xB1,
        0xE1, 0x2D, 0x2C, 0xFD, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x05,
        0x00, 0x02, 0xD0, 0x05, 0x00, 0x02, 0xD0, 0x00, 0x16, 0xE3, 0x60, 0x10, 0x00, 0x00, 0x00};
    EXPECT_EQ(sei, expected);

    byte_string info;
    H264UC::create_ms_bitstream_info(info);
    byte_string expected_info = {0x06, 0x05, 0x15, 0x05, 0xFB, 0xC6, 0xB9, 0x5A,
                                 0x80, 0x40, 0xE5, 0xA2, 0x2A, 0xAB, 0x40, 0x20,
                                 0x26, 0x7E, 0x26, 0x00, 0x00, 0x02, 0x1F, 0x71};
    EXPECT_EQ(info, expected_info);
    // The update works in place on bytes 19 and 20, directly after the UUID, and must leave the
    // rest of the message as created.
    H264UC::update_ms_bitstream_info(info, 9, 4);
    expected_info[19] = 9;
    expected_info[20] = 4;
    EXPECT_EQ(info, expected_info);
}

// The last two checks reach the top bit, so a count limited to 32 bits would fail.
TEST(H264Payload, NumberOfBitsSet) {
    EXPECT_EQ(numberof_bits_set(0), 0u);
    EXPECT_EQ(numberof_bits_set(3), 2u);
    EXPECT_EQ(numberof_bits_set(~std::uint64_t{0}), 64u);
    EXPECT_EQ(numberof_bits_set(std::uint64_t{1} << 63), 1u);
}

namespace {

// Wraps a message in a PACSI with DONC 0. The SEI is added as given, which lets the table below
// feed in damaged ones. With the 45-byte layout the result is 7 + 2 + 45 = 54 bytes.
byte_string LayoutPacsi(const byte_string& sei) {
    byte_string pacsi;
    RFC6190::create_pacsi(pacsi, Extension(0, 0, 1, 0, 1), 0);
    RFC6190::add_sei_to_pacsi(pacsi, sei);
    return pacsi;
}

// Returns a fresh message on each call, so every variant below starts from intact bytes and
// differs only by its own edit.
byte_string SingleLayout() {
    byte_string sei;
    H264UC::create_ms_stream_single_layout(sei, 320, 180, 256000);
    return sei;
}

}  // namespace

struct NewStreamCase {
    const char* name;
    byte_string payload;
    bool expected;
};

// A payload starts a new stream when its PACSI, alone or as the first unit of a STAP-A, holds a
// layout message whose descriptions cover the layer mask. Each variant below breaks one of these
// conditions, apart from the few that are meant to be accepted.
TEST(H264Payload, IsNewStreamTable) {
    byte_string two_layers = SingleLayout();
    // Mask 0x03 announces two layers while one description follows, so the layout is incomplete.
    two_layers[19] = 0x03;
    byte_string wrong_bit = SingleLayout();
    // 1 << 2 ties the description to mask bit 1, which the mask 0x01 does not contain. The same
    // value is accepted for the second description further down, where the mask is 0x03.
    wrong_bit[42] = 1 << 2;
    byte_string second_layer = SingleLayout();
    second_layer[19] = 0x03;
    second_layer.insert(second_layer.end(), second_layer.begin() + 29, second_layer.begin() + 45);
    // Byte 58 is byte 13 of the second description, which starts at 45, just as byte 42 is of the
    // first, which starts at 29.
    second_layer[58] = 1 << 2;
    byte_string mask_only = SingleLayout();
    // 27 bytes end right after the mask, before the flag and the description size.
    mask_only.resize(27);
    byte_string no_descriptions = SingleLayout();
    no_descriptions[27] = 0;
    byte_string zero_mask = SingleLayout();
    zero_mask[19] = 0;
    byte_string zero_size = SingleLayout();
    zero_size[28] = 0;
    byte_string short_description = SingleLayout();
    short_description.pop_back();
    byte_string wrong_uuid = SingleLayout();
    // One flipped bit within the UUID is enough for the message not to count as a layout.
    wrong_uuid[5] ^= 1;

    byte_string stap;
    RFC6184::create_stap_a(stap, LayoutPacsi(SingleLayout()));
    RFC6184::add_to_stap_a(stap, {0x67, 0x42});
    byte_string stap_sps_first;
    RFC6184::create_stap_a(stap_sps_first, {0x67, 0x42});
    RFC6184::add_to_stap_a(stap_sps_first, LayoutPacsi(SingleLayout()));
    byte_string stap_cut = stap;
    // The first size goes from 54 to 55, so the next size is read one byte late, as 0x0267 with
    // one byte left. The whole STAP-A is then refused, although its first unit still begins with a
    // complete layout.
    stap_cut[2] += 1;
    // The first message has no descriptions and the second is complete; the expected result is
    // true, so the search must go on past an unusable layout.
    byte_string mask_only_then_full = LayoutPacsi(mask_only);
    RFC6190::add_sei_to_pacsi(mask_only_then_full, SingleLayout());

    const NewStreamCase cases[] = {
        {"single layout", LayoutPacsi(SingleLayout()), true},
        {"two layers one description", LayoutPacsi(two_layers), false},
        {"two layers two descriptions", LayoutPacsi(second_layer), true},
        {"description bit not in mask", LayoutPacsi(wrong_bit), false},
        {"mask only", LayoutPacsi(mask_only), false},
        {"mask only then full", mask_only_then_full, true},
        {"no descriptions flag", LayoutPacsi(no_descriptions), false},
        {"zero mask", LayoutPacsi(zero_mask), false},
        {"zero description size", LayoutPacsi(zero_size), false},
        {"description cut", LayoutPacsi(short_description), false},
        {"other uuid", LayoutPacsi(wrong_uuid), false},
        {"stap-a led by pacsi", stap, true},
        {"stap-a led by sps", stap_sps_first, false},
        {"stap-a cut", stap_cut, false},
        {"bare sei", SingleLayout(), false},
        {"empty", {}, false},
        {"pacsi header only", {0x1E}, false},
        {"stap-a header only", {0x18}, false},
        {"stap-a with empty pacsi", {0x18, 0x00, 0x01, 0x1E}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(H264UC::is_new_stream(c.payload), c.expected) << c.name;
    }
}

}  // namespace
