/*
 * Checks that T140Serializer and T140Deserializator speak the same text archive as
 * Boost.Serialization, and that malformed, oversized or cut input is refused. The free templates
 * teach Boost to store a t140::message, BoostWrite and BoostRead run them, and the tests compare
 * the outcome with Serialize and Parse. The literal kExample pins the layout without relying on
 * Boost at all. The fixture near the end drives the same conversions as filters: a block enters
 * through the input pin and a recording sink on the output pin keeps what comes out.
 */
#include "zor/medialib/T140Deserializator.h"
#include "zor/medialib/T140Serializer.h"

#include "zor/medialib/mem_block.h"
#include "zor/t140/message.h"

#include "LogCapture.h"
#include "T140TestSupport.h"

#include <gtest/gtest.h>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <sstream>
#include <string>
#include <vector>

// Boost.Serialization's own form of the message: the oracle of the layout.
namespace boost::serialization {

// One function serves both saving and loading, so names() has to give access to the stored list
// itself; a list loaded into a copy would be lost. As a class type the group also puts its own
// tracking and version pair ahead of the list's.
template <class Archive>
void serialize(Archive& ar, t140::target_group& group, unsigned) {
    ar& group.names();
}

// The order of the items is the layout. It must match load() item for item, because a text archive
// carries no field names that could reveal a swap.
template <class Archive>
void save(Archive& ar, const t140::message& m, unsigned) {
    const int id = m.id();
    const int type = m.type();
    const unsigned flags = m.flags();
    ar << id << type << m.source() << m.targets() << flags << m.payload();
}

template <class Archive>
void load(Archive& ar, t140::message& m, unsigned) {
    int id = 0;
    int type = 0;
    std::string source;
    t140::target_group targets;
    unsigned flags = 0;
    std::string payload;
    ar >> id >> type >> source >> targets >> flags >> payload;
    m = t140::message(id, static_cast<t140::msg_type>(type), source, targets, std::move(payload),
                      false);
    // The flags are stored as a separate item and are not a constructor argument, so they are set
    // once the message has been rebuilt.
    m.flags(flags);
}

}  // namespace boost::serialization

// Generates the serialize() that forwards to save() or load() by archive direction. The class
// version 1 set next to it is the 1 that follows the tracking 0 in kExample.
BOOST_SERIALIZATION_SPLIT_FREE(t140::message)
BOOST_CLASS_VERSION(t140::message, 1)

namespace zor::medialib {
namespace {

using Parse = T140Deserializator::ParseResult;

// From the left: signature length and signature, library version 17, tracking 0 and class version
// 1 of the message, id 7, type 0, and a source of length 2. The seven zeros are tracking and
// version of the group, the same pair for the list, the target count, the item version and the
// flags. The payload follows as length 2 and its bytes, then the closing line break.
const std::string kExample = "22 serialization::archive 17 0 1 7 0 2 u1 0 0 0 0 0 0 0 2 hi\n";

t140::message Message(int id, int type, std::string source, std::list<std::string> targets,
                      std::uint32_t flags, std::string payload) {
    t140::message m(id, static_cast<t140::msg_type>(type), source,
                    t140::target_group(std::move(targets)), std::move(payload), false);
    m.flags(flags);
    return m;
}

// Uses EXPECT rather than ASSERT, so one failing sample reports every field that differs.
void ExpectEqual(const t140::message& a, const t140::message& b) {
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.type(), b.type());
    EXPECT_EQ(a.source(), b.source());
    EXPECT_EQ(a.targets(), b.targets());
    EXPECT_EQ(a.flags(), b.flags());
    EXPECT_EQ(a.payload(), b.payload());
}

std::string BoostWrite(const t140::message& m) {
    std::ostringstream os;
    {
        // The archive writes its final line break when it is destroyed. It must leave this scope
        // before os.str() is taken, or the text would lack the \n that Serialize also writes.
        boost::archive::text_oarchive archive(os);
        archive << m;
    }
    return os.str();
}

// Boost throws on an archive it cannot read, which fails the calling test, so no status is
// returned.
t140::message BoostRead(const std::string& text) {
    std::istringstream is(text);
    boost::archive::text_iarchive archive(is);
    t140::message m;
    archive >> m;
    return m;
}

// The library version token (the third) replaced.
std::string WithLibraryVersion(std::string text, unsigned version) {
    // The search starts at index 3, behind "22 ", and so finds the blank after the signature. With
    // the 22-character signature the version token starts at index 26. This relies on a two-digit
    // length prefix.
    const std::size_t at = text.find(' ', 3) + 1;
    const std::size_t end = text.find(' ', at);
    return text.replace(at, end - at, std::to_string(version));
}

// Covers the cases where a length-prefixed text format can slip: empty strings, an empty name
// between two others, a name with a blank, negative numbers, all flag bits set, and payloads with
// line breaks, double and trailing blanks.
std::vector<t140::message> Samples() {
    std::vector<t140::message> out;
    out.push_back(Message(7, 0, "u1", {}, 0, "hi"));
    out.push_back(Message(0, 0, "", {}, 0, ""));
    out.push_back(
        Message(65535, 3, "alice@example.org", {"bob", "", "carol dan"}, 1, "edited text"));
    out.push_back(Message(-12, -1, "x", {"a"}, 0xFFFFFFFFu, "two\r\nlines  and  blanks "));
    // The explicit length 6 is needed because the payload starts with a zero byte; built from the
    // bare literal, the string would be empty.
    out.push_back(Message(42, 2, "bin", {}, 0, std::string("\0\x01\xff 9 ", 6)));
    return out;
}

TEST(T140Serializer, WritesTheExampleByteForByte) {
    EXPECT_EQ(T140Serializer::Serialize(Message(7, 0, "u1", {}, 0, "hi")), kExample);
}

TEST(T140Serializer, WritesWhatBoostWritesWithLibraryVersion17) {
    for (const t140::message& m : Samples()) {
        const std::string boost = BoostWrite(m);
        // Pins the version the linked Boost writes. With another Boost release the test stops here
        // with the archive text, instead of failing in the comparison below.
        ASSERT_EQ(boost.rfind("22 serialization::archive 18 ", 0), 0u) << boost;
        EXPECT_EQ(T140Serializer::Serialize(m), WithLibraryVersion(boost, 17));
    }
}

// Boost gets library version 17 from Serialize, while Parse gets the 18 that Boost writes, so each
// reader is tried on a version other than its counterpart's.
TEST(T140Serializer, BoostReadsWhatWeWriteAndWeReadWhatBoostWrites) {
    for (const t140::message& m : Samples()) {
        SCOPED_TRACE(m.payload());
        ExpectEqual(BoostRead(T140Serializer::Serialize(m)), m);
        t140::message parsed;
        const Parse r = T140Deserializator::Parse(BoostWrite(m), parsed);
        ASSERT_TRUE(r.ok) << r.malformed;
        ExpectEqual(parsed, m);
    }
}

TEST(T140Deserializator, AcceptsLibraryVersions4To20Only) {
    const t140::message m = Message(9, 1, "s", {"t1", "t2"}, 1, "text");
    const std::string ours = T140Serializer::Serialize(m);
    // The version token is the sole change to an otherwise valid archive, so a refusal can come
    // from nothing else. The range runs past both limits: 3 and 21 are the nearest refused values.
    for (unsigned version = 0; version <= 25; ++version) {
        SCOPED_TRACE(version);
        t140::message parsed;
        const Parse r = T140Deserializator::Parse(WithLibraryVersion(ours, version), parsed);
        if (version >= 4 && version <= 20) {
            ASSERT_TRUE(r.ok);
            ExpectEqual(parsed, m);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.malformed, "unsupported version");
        }
    }
}

// The versions 5, 3 and 9 of message, group and list differ from those Serialize writes, yet the
// items are the same: one target "b", flags 0 and payload "hi".
TEST(T140Deserializator, ReadsAnyClassVersionWithTheSameItems) {
    t140::message parsed;
    const Parse r = T140Deserializator::Parse(
        "22 serialization::archive 17 0 5 7 0 2 u1 0 3 0 9 1 0 1 b 0 2 hi\n", parsed);
    ASSERT_TRUE(r.ok) << r.malformed;
    ExpectEqual(parsed, Message(7, 0, "u1", {"b"}, 0, "hi"));
}

TEST(T140Deserializator, CapsTargetsAndMessageSize) {
    // 256 targets are the largest accepted count; the name pushed below makes it 257.
    std::list<std::string> many(256, "n");
    t140::message parsed;
    EXPECT_TRUE(T140Deserializator::Parse(
                    T140Serializer::Serialize(Message(1, 0, "s", many, 0, "x")), parsed)
                    .ok);
    many.push_back("n");
    Parse r = T140Deserializator::Parse(T140Serializer::Serialize(Message(1, 0, "s", many, 0, "x")),
                                        parsed);
    EXPECT_EQ(r.malformed, "more than 256 targets");
    // A count the input cannot hold is refused before anything is read.
    r = T140Deserializator::Parse(
        "22 serialization::archive 17 0 1 7 0 2 u1 0 0 0 0 18446744073709551615 0 0 2 hi\n",
        parsed);
    EXPECT_EQ(r.malformed, "more than 256 targets");

    // Payload lengths of five digits: the archive grows one byte per byte.
    const std::size_t base =
        T140Serializer::Serialize(Message(1, 0, "s", {}, 0, std::string(10000, 'a'))).size();
    // Everything but the payload takes base - 10000 bytes. Here that is 62, so the largest payload
    // is 65536 - 62 = 65474 bytes. Its length still has five digits, as 10000 has, which keeps the
    // 62 constant.
    const std::size_t fits = T140Deserializator::kMaxMessageBytes - (base - 10000);
    const std::string atLimit =
        T140Serializer::Serialize(Message(1, 0, "s", {}, 0, std::string(fits, 'a')));
    ASSERT_EQ(atLimit.size(), T140Deserializator::kMaxMessageBytes);
    EXPECT_TRUE(T140Deserializator::Parse(atLimit, parsed).ok);
    const std::string over =
        T140Serializer::Serialize(Message(1, 0, "s", {}, 0, std::string(fits + 1, 'a')));
    r = T140Deserializator::Parse(over, parsed);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.malformed, "message over 65536 bytes");
}

TEST(T140Deserializator, RefusesEveryTruncation) {
    const std::string full = T140Serializer::Serialize(Message(3, 0, "ab", {"cd"}, 1, "hello"));
    // Without its closing line break the archive still holds every item.
    for (std::size_t n = 0; n + 1 < full.size(); ++n) {
        // The longest prefix tried lacks the line break and the last payload byte, so it ends in
        // "hell" against a stored length of 5.
        SCOPED_TRACE(full.substr(0, n));
        t140::message parsed;
        const Parse r = T140Deserializator::Parse(std::string_view(full).substr(0, n), parsed);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(!r.malformed.empty() || r.eof);
    }
    // Ending inside the payload: end of file and failure.
    t140::message parsed;
    // Dropping three bytes leaves "hel" of "hello". The layout itself is in order, so malformed
    // stays empty and the stream state alone reports the failure.
    const Parse r = T140Deserializator::Parse(full.substr(0, full.size() - 3), parsed);
    EXPECT_TRUE(r.malformed.empty());
    EXPECT_TRUE(r.eof);
    EXPECT_TRUE(r.fail);
    // A string length beyond the input allocates nothing and fails.
    EXPECT_TRUE(
        T140Deserializator::Parse("22 serialization::archive 17 0 1 7 0 99999999999 u1", parsed)
            .fail);
}

// Apart from the greeting, each text departs from kExample in one respect. The second signature
// has a correct length of 21 and is still refused, 2147483648 is one above the largest 32-bit int,
// and -1 stands in the place of the unsigned flags.
TEST(T140Deserializator, RefusesForeignLayouts) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"22 serialization::archivX 17 0 1 7 0 2 u1 0 0 0 0 0 0 0 2 hi\n", "invalid signature"},
        {"21 serialization::archiv 17 0 1 7 0 2 u1 0 0 0 0 0 0 0 2 hi\n", "invalid signature"},
        {"hello world\n", "input stream error"},
        {"22 serialization::archive 17 1 1 7 0 2 u1 0 0 0 0 0 0 0 2 hi\n",
         "tracked objects are not of this layout"},
        {"22 serialization::archive 17 0 1 x 0 2 u1 0 0 0 0 0 0 0 2 hi\n", "input stream error"},
        {"22 serialization::archive 17 0 1 2147483648 0 2 u1 0 0 0 0 0 0 0 2 hi\n",
         "input stream error"},
        {"22 serialization::archive 17 0 1 7 0 2 u1 0 0 0 0 0 0 -1 2 hi\n", "input stream error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        t140::message parsed;
        EXPECT_EQ(T140Deserializator::Parse(c.text, parsed).malformed, c.reason);
    }
}

// The filters around the functions.
class T140SerializationFilters : public ::testing::Test {
protected:
    T140Serializer m_serializer;
    T140Deserializator m_deserializator;
    test::CopyingSink m_sink;
    struct Seen {
        std::uint16_t type;
        std::uint32_t flags;
        std::uint32_t length;
        t140::message message;
    };
    // Records the message blocks the deserializator pushes.
    class MessageSink : public Filter, public IPutBufferPinOwner {
    public:
        MessageSink() : in(this) {}
        const char* GetFilterName() const override { return "MessageSink"; }
        Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
        Error OnStart(IMediaPin*) override { return Error::Success; }
        void OnStop(IMediaPin*) override {}
        Error OnFrame(IPutBufferPin*, mem_block* block) override {
            Seen s{block->type, block->flags, block->length, {}};
            // The data pointer of such a block leads to a t140::message object, not to bytes. The
            // message is copied, so that the record does not depend on the object living on after
            // the call.
            s.message = *reinterpret_cast<const t140::message*>(block->data);
            seen.push_back(std::move(s));
            return Error::Success;
        }
        PutBufferPin in;
        std::vector<Seen> seen;
    } m_messages;

    void SetUp() override {
        // Both outputs end in sinks by default, so a test can push into either filter on its own.
        m_serializer.find_pin(OUT_PIN_NAME)->connect(&m_sink.in);
        m_deserializator.find_pin(OUT_PIN_NAME)->connect(&m_messages.in);
    }
    Error Serialize(mem_block* block) { return test::PushInto(m_serializer, block); }
    Error Deserialize(mem_block* block) { return test::PushInto(m_deserializator, block); }
};

TEST_F(T140SerializationFilters, SerializerPushesTheArchiveWithTheUserFlags) {
    t140::message m = Message(7, 0, "u1", {}, 0, "hi");
    // The constructor argument is the block's type. No length is set, as data points at a message
    // object; the block pushed on carries kTextBlockType and keeps time, timestamp and marker
    // flag.
    mem_block block(8);
    block.data = reinterpret_cast<std::uint8_t*>(&m);
    block.time = 123456789;
    block.flags = MEMBLK_FLAG_MARKER;
    block.timestamp = 777;
    EXPECT_EQ(Serialize(&block), Error::Success);
    ASSERT_EQ(m_sink.chains.size(), 1u);
    const auto& b = m_sink.chains[0][0];
    EXPECT_EQ(b.bytes, kExample);
    EXPECT_EQ(b.type, T140Serializer::kTextBlockType);
    EXPECT_EQ(b.time, 123456789);
    EXPECT_EQ(b.timestamp, 777u);
    EXPECT_EQ(b.flags, MEMBLK_FLAG_MARKER);
}

// A block with null data is not an error for the serializer: it goes downstream with its type 5.
// The deserializator, by contrast, accepts such a block and pushes nothing.
TEST_F(T140SerializationFilters, SerializerPassesABlockWithoutData) {
    mem_block empty(5);
    EXPECT_EQ(Serialize(&empty), Error::Success);
    ASSERT_EQ(m_sink.chains.size(), 1u);
    EXPECT_FALSE(m_sink.chains[0][0].has_data);
    EXPECT_EQ(m_sink.chains[0][0].type, 5u);
}

TEST_F(T140SerializationFilters, DeserializatorPushesTheMessageOrRefusesWith87) {
    zor::net::test::LogCapture log("medialib.t140.deserializator");
    mem_block empty(3);
    EXPECT_EQ(Deserialize(&empty), Error::Success);
    EXPECT_TRUE(m_messages.seen.empty());

    std::string text = kExample;
    mem_block block(3);
    block.data = reinterpret_cast<std::uint8_t*>(text.data());
    block.length = static_cast<std::uint32_t>(text.size());
    block.flags = MEMBLK_FLAG_MARKER;
    EXPECT_EQ(Deserialize(&block), Error::Success);
    ASSERT_EQ(m_messages.seen.size(), 1u);
    EXPECT_EQ(m_messages.seen[0].type, 3u);
    // The input had the marker set and a length, but the pushed block has neither; its type 3 is
    // kept.
    EXPECT_EQ(m_messages.seen[0].flags, 0u);
    EXPECT_EQ(m_messages.seen[0].length, 0u);
    ExpectEqual(m_messages.seen[0].message, Message(7, 0, "u1", {}, 0, "hi"));

    // Cutting two bytes leaves "h" of "hi", which is reported through the stream state. The
    // changed signature below takes the other path and is logged with its reason. Neither pushes a
    // message, so the count stays at 1.
    block.length = static_cast<std::uint32_t>(text.size() - 2);  // inside the payload
    EXPECT_EQ(Deserialize(&block), Error::DeserializationFailed);
    EXPECT_EQ(log.Count("de-serialization has been done, but an error has occured. eof 1, bad 0, "
                        "fail 1"),
              1u);
    text[3] = 'X';
    block.length = static_cast<std::uint32_t>(text.size());
    EXPECT_EQ(Deserialize(&block), Error::DeserializationFailed);
    EXPECT_EQ(log.Count("An exception occurred during t140 deserialization process: invalid "
                        "signature"),
              1u);
    EXPECT_EQ(m_messages.seen.size(), 1u);
}

TEST_F(T140SerializationFilters, AnEditKeepsItsFlagThroughBothFilters) {
    // SetUp wired this output to m_sink, so it is released first and then joined to the
    // deserializator. One push now runs through both filters into m_messages.
    m_serializer.find_pin(OUT_PIN_NAME)->connect(nullptr);
    m_serializer.find_pin(OUT_PIN_NAME)->connect(m_deserializator.find_pin(IN_PIN_NAME));
    t140::message m = Message(11, 0, "me", {"you"}, t140::message::edit_flag, "fixed");
    mem_block block(8);
    block.data = reinterpret_cast<std::uint8_t*>(&m);
    EXPECT_EQ(Serialize(&block), Error::Success);
    ASSERT_EQ(m_messages.seen.size(), 1u);
    ExpectEqual(m_messages.seen[0].message, m);
}

}  // namespace
}  // namespace zor::medialib
