/*
 * Checks the lookups between payload class numbers, encoding names and display names. One table of
 * expected rows drives the tests that go from number to names and back, while separate lists cover
 * names that must not match and names that have a display form but no class. The last test
 * compares addresses to pin down how long returned strings live.
 */
#include "zor/medialib/PayloadClass.h"

#include <gtest/gtest.h>

#include <set>

namespace zor::medialib {
namespace {

// The class is held as a plain int so that rows can also carry numbers outside the table, such as
// 21 and 255.
struct ClassCase {
    int value;
    const char* encodingName;
    const char* displayName;
};

// The whole class table, with the unused slots and one past the end.
const ClassCase kClasses[] = {
    {0, "", "N/A"},
    {1, "PCMU", "G.711"},
    {2, "PCMA", "G.711"},
    {3, "G722", "G.722"},
    {4, "G7221", "G.722.1"},
    {5, "SIREN", "Siren7"},
    {6, "opus", "Opus"},
    {7, "CN", "N/A"},
    {8, "SILK", "SILK Audio"},
    {9, "telephone-event", "telephone-event"},
    {10, "N/A", ""},
    {11, "N/A", ""},
    {12, "N/A", ""},
    {13, "H264", "H.264"},
    {14, "H264", "H.264"},
    {15, "H224", "H.224"},
    {16, "x-data", "N/A"},
    {17, "X-H264UC", "H.264-UC"},
    {18, "x-ulpfecuc", "N/A"},
    {19, "t140", "N/A"},
    {20, "MJPG", "N/A"},
    {21, "N/A", "N/A"},
    {255, "N/A", "N/A"},
};

TEST(PayloadClass, NamesOfEveryClassValue) {
    for (const ClassCase& c : kClasses) {
        // The cast brings unused and out-of-range numbers to the getters too. Slots 10 to 12
        // expect "N/A" and an empty display name, slot 0 has it the other way round, and 21 and
        // 255 expect "N/A" for both.
        auto pc = static_cast<PayloadClass>(c.value);
        EXPECT_EQ(get_encoding_name(pc), c.encodingName) << c.value;
        EXPECT_EQ(get_encoding_friendly_name(pc), c.displayName) << c.value;
    }
}

TEST(PayloadClass, EncodingNameRoundTripsForUniqueNames) {
    for (const ClassCase& c : kClasses) {
        auto pc = static_cast<PayloadClass>(c.value);
        std::string name = c.encodingName;
        // Skips names that can't lead back to one class: the empty name of slot 0, the "N/A" of
        // unused slots, and "H264", which 13 and 14 share. Fifteen rows remain.
        if (name.empty() || name == "N/A" || name == "H264") {
            continue;
        }
        EXPECT_EQ(to_payload_class(name), pc) << name;
    }
}

TEST(PayloadClass, LookupByNameIsExactAndCaseSensitive) {
    struct {
        const char* name;
        PayloadClass expected;
    } const cases[] = {
        {"PCMU", PayloadClass::PCMU},     {"pcmu", PayloadClass::NONE},
        {"opus", PayloadClass::OPUS},     {"OPUS", PayloadClass::NONE},
        {"", PayloadClass::NONE},         {"N/A", PayloadClass::NONE},
        {"PCMU ", PayloadClass::NONE},    {"x-h264uc", PayloadClass::NONE},
        {"H264-SVC", PayloadClass::NONE}, {"VP8", PayloadClass::NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_payload_class(c.name), c.expected) << '"' << c.name << '"';
    }
    // Two classes carry this name, so either is accepted and the table's search order stays free.
    PayloadClass h264 = to_payload_class("H264");
    EXPECT_TRUE(h264 == PayloadClass::H264 || h264 == PayloadClass::H264_SVC);
}

TEST(PayloadClass, DisplayNamesOfEncodingNamesWithoutClass) {
    struct {
        const char* name;
        const char* display;
    } const cases[] = {
        {"MP4A-LATM", "AAC-LC"},
        {"x-msrta", "RT Audio"},
        {"H263", "H.263"},
        {"H263-1998", "H.263-1998"},
        {"H263-2000", "H.263-2000"},
        {"H264-SVC", "H.264-SVC"},
        {"VP8", "VP8"},
        {"vp8", "N/A"},
        {"", "N/A"},
        {"CN", "N/A"},
        {"t140", "N/A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoding_friendly_name(c.name), c.display) << c.name;
    }
}

TEST(PayloadClass, ReturnedReferencesStayValid) {
    // Callers keep the references; they must point at the tables, not temporaries.
    const std::string& a = get_encoding_name(PayloadClass::OPUS);
    const std::string& b = get_encoding_name(PayloadClass::OPUS);
    EXPECT_EQ(&a, &b);
    // Slot 11 and the out-of-range 30 must yield the very same "N/A" object, across both getters;
    // equal text in two strings would fail.
    EXPECT_EQ(&get_encoding_name(static_cast<PayloadClass>(11)),
              &get_encoding_friendly_name(static_cast<PayloadClass>(30)));
}

}  // namespace
}  // namespace zor::medialib
