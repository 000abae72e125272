/*
 * Checks the JSON document that CallStatsSerializer makes from a CallInfo: its member names,
 * order, types, values and exact text. Tables near the top build an expected Layout, a pre-order
 * list of dotted paths with one-letter kinds, and Walk derives the same kind of list from a
 * serialized tree so that the two compare directly. Build gives the tree and Render its text. The
 * text is then read by python3, by jq and by the engine's own reader, so the tests that use
 * RunTool need python3 or jq on the machine. Later tests cover truncation, absent records, broken
 * UTF-8, odd doubles and settings read at serialising time, and the last one holds the direct
 * renderer to the tree's text.
 */
#include "stats/CallStatsSerializer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CallStatsSampleCall.h"
#include "JsonText.h"
#include "ScopedCommaLocale.h"
#include "TestFiles.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/ValueImpl.h"
#include "zor/base/json/Writer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace {

namespace json = zor::base::json;
namespace ms = zor::medialib;
using EndpointObject::CallInfo;
using EndpointObject::RTPStatisticsInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::RTPTotalInfo;
using stats::CallStatsSerializer;

// ---- the layout of the document, from its tables

// Kinds of a member: string, unsigned, signed integer, double, boolean,
// object.
struct Member {
    // Full dotted path from the root, such as "RTPInfo.Audio.CurrentSending.Jitter". An object has
    // an entry of its own, without a trailing dot, ahead of the entries of its members.
    std::string path;
    // One of S, U, I, D, B and O, in the order of the list above. KindOf yields the same letters,
    // plus '?' for a type that no table expects.
    char kind;
    // Lets EXPECT_EQ compare whole layouts, so a wrong name, a wrong type and a wrong position
    // each make a test fail.
    bool operator==(const Member&) const = default;
};
using Layout = std::vector<Member>;

// Pairs the n-th letter of kinds with the n-th name, so "SD" with {"Codec", "Duration"} gives a
// string and a double. A new member needs its letter at the same position as its name.
void Add(Layout& layout, const std::string& prefix, std::string_view kinds,
         std::initializer_list<const char*> names) {
    // Equal lengths keep the iterator below from running past the end of kinds. A failed ASSERT
    // returns from Add alone: the caller carries on with a layout that lacks this group, which the
    // size check in the full document test also notices.
    ASSERT_EQ(kinds.size(), names.size()) << prefix;
    auto kind = kinds.begin();
    for (const char* name : names) {
        layout.push_back({prefix + name, *kind++});
    }
}

// The prefix must already end in a dot, since the names are appended to it as they are. The same
// eight members serve both directions of a stream.
void AddStatistics(Layout& layout, const std::string& prefix) {
    Add(layout, prefix, "SDDDDDDD",
        {"Codec", "WireDataRate", "PayloadDataRate", "PacketRate", "FrameRate", "Jitter",
         "PacketLossFraction", "ProtectedPayloadDataRate"});
}

// Byte, packet and frame counts are unsigned, while the duration and the average jitter at the two
// ends are doubles. These twelve members are a different set from the eight current ones, though
// both start with "Codec".
void AddTotals(Layout& layout, const std::string& prefix) {
    Add(layout, prefix, "SDUUUUUUUUUD",
        {"Codec", "Duration", "WireBytes", "PayloadBytes", "Packets", "Frames", "LostPackets",
         "LatePackets", "DroppedPackets", "DroppedFrames", "SkippedFrames", "AverageJitter"});
}

void AddStream(Layout& layout, const std::string& prefix) {
    Add(layout, prefix, "SUUSUUUU",
        {"MediaType", "LocalRTPPort", "LocalRTCPPort", "RemoteIP", "RemoteRTPPort",
         "RemoteRTCPPort", "SendingMediaTOS", "SendingControlTOS"});
    // The object's own entry has to come before its members, because Walk records an object first
    // and then descends into it.
    layout.push_back({prefix + "CurrentSending", 'O'});
    AddStatistics(layout, prefix + "CurrentSending.");
    layout.push_back({prefix + "CurrentReceiving", 'O'});
    AddStatistics(layout, prefix + "CurrentReceiving.");
    layout.push_back({prefix + "TotalSending", 'O'});
    AddTotals(layout, prefix + "TotalSending.");
    layout.push_back({prefix + "TotalReceiving", 'O'});
    AddTotals(layout, prefix + "TotalReceiving.");
}

void AddMedia(Layout& layout) {
    // The length check in Add cannot see two letters swapped within this string. Such a slip shows
    // only when the layout is compared with a real tree, so keep letters and names in step when
    // editing in the middle.
    Add(layout, "MediaInfo.", "SISISSUUIIDDDSUUIIDDUUUUSSUUIIDDDSUUIIDDUUUUSSSIDDDD",
        {"AudioCaptureDevice",
         "AudioTransmitSamplingRate",
         "AudioPlaybackDevice",
         "AudioReceiveSamplingRate",
         "VideoCaptureDevice",
         "VideoCaptureDeviceStatus",
         "VideoCaptureWidth",
         "VideoCaptureHeight",
         "VideoCapturePictureAspectRatioNum",
         "VideoCapturePictureAspectRatioDenom",
         "VideoCaptureNominalRate",
         "VideoCaptureCurrentRate",
         "VideoCaptureAverageRate",
         "VideoPlaybackMethod",
         "VideoPlaybackWidth",
         "VideoPlaybackHeight",
         "VideoPlaybackPictureAspectRatioNum",
         "VideoPlaybackPictureAspectRatioDenom",
         "VideoPlaybackCurrentRate",
         "VideoPlaybackAverageRate",
         "TransmitResolutionConstraint",
         "ReceiveResolutionConstraint",
         "VideoTransmitWidth",
         "VideoTransmitHeight",
         "PresentationVideoCaptureDevice",
         "PresentationVideoCaptureDeviceStatus",
         "PresentationVideoCaptureWidth",
         "PresentationVideoCaptureHeight",
         "PresentationVideoCapturePictureAspectRatioNum",
         "PresentationVideoCapturePictureAspectRatioDenom",
         "PresentationVideoCaptureNominalRate",
         "PresentationVideoCaptureCurrentRate",
         "PresentationVideoCaptureAverageRate",
         "PresentationVideoPlaybackMethod",
         "PresentationVideoPlaybackWidth",
         "PresentationVideoPlaybackHeight",
         "PresentationVideoPlaybackPictureAspectRatioNum",
         "PresentationVideoPlaybackPictureAspectRatioDenom",
         "PresentationVideoPlaybackCurrentRate",
         "PresentationVideoPlaybackAverageRate",
         "PresentationTransmitResolutionConstraint",
         "PresentationReceiveResolutionConstraint",
         "PresentationVideoTransmitWidth",
         "PresentationVideoTransmitHeight",
         "VideoReceptionStatus",
         "AudioReceptionStatus",
         "VideoCaptureFormat",
         "AECResets",
         "EchoAttenuation",
         "ResidualEcho",
         "EchoCoupling",
         "MicAudioLevel"});
}

// The whole document, pre-order, with the given "RTPInfo" members.
Layout DocumentLayout(const std::vector<std::string>& streams) {
    // The streams must be passed in document order, that is Audio, MainVideo, PresentationVideo,
    // because they are copied into the layout as given. An empty list leaves the "RTPInfo" entry
    // in place with nothing beneath it.
    Layout layout;
    Add(layout, "", "SSSSSSSSSSSSBB",
        {"CallID", "Type", "RemoteDisplayName", "RemoteURL", "RemoteContact", "LocalDisplayName",
         "LocalURL", "StartTime", "AcceptTime", "EndTime", "EndReasonCode", "PreviousCallID",
         "RemoteSupportsTransfer", "Secured"});
    layout.push_back({"SignalingInfo", 'O'});
    Add(layout, "SignalingInfo.", "BBSSSSUSUSS",
        {"IceIsControlling", "IceIsActive", "SIPRoute", "SIPVias", "RemoteSIPServer",
         "RemoteSIPUserAgent", "SIPInviteResponseCode", "SIPInviteResponseMessage",
         "SIPInviteWarningCode", "SIPInviteWarningHost", "SIPInviteWarningMessage"});
    layout.push_back({"RTPInfo", 'O'});
    for (const std::string& stream : streams) {
        // Three entries forms are involved for a stream: "RTPInfo.Audio" for the object here, and
        // then "RTPInfo.Audio." as the prefix of what it holds.
        layout.push_back({"RTPInfo." + stream, 'O'});
        AddStream(layout, "RTPInfo." + stream + ".");
    }
    layout.push_back({"MediaInfo", 'O'});
    AddMedia(layout);
    return layout;
}

// ---- reading the tree and the text back

char KindOf(const json::ValueImpl& node) {
    using Type = json::ValueImpl::Type;
    using Kind = json::ValueImpl::NumberKind;
    // The number kind matters as well as the type: a count stored as a signed integer gives 'I'
    // and fails against a table that says 'U', even though both would print the same digits. A
    // null or another unlisted type gives '?', which matches no table entry.
    switch (node.getType()) {
        case Type::String:
            return 'S';
        case Type::Boolean:
            return 'B';
        case Type::Object:
            return 'O';
        case Type::Number:
            return node.getNumberKind() == Kind::Double     ? 'D'
                   : node.getNumberKind() == Kind::Unsigned ? 'U'
                                                            : 'I';
        default:
            return '?';
    }
}

// Recurses depth first, passing the path so far plus a dot, so the output order is the order in
// which the members stand in the text.
void Walk(const json::ValueImpl& object, const std::string& prefix, Layout& out) {
    for (std::size_t i = 0; i < object.getNumProperties(); ++i) {
        const json::ValueImpl& value = *object.getPropertyValue(i);
        const std::string path = prefix + object.getPropertyName(i);
        out.push_back({path, KindOf(value)});
        if (value.getType() == json::ValueImpl::Type::Object) {
            Walk(value, path + ".", out);
        }
    }
}

// The root object gets no entry, which matches both DocumentLayout and the output of the two
// outside tools.
Layout TreeLayout(const json::Object& document) {
    Layout layout;
    Walk(*document.getImpl(), "", layout);
    return layout;
}

// Starts from an empty object, so what the result holds comes from the serializer alone. A null
// call is allowed and is used by the tests of missing records.
json::Object Build(const std::shared_ptr<CallInfo>& call) {
    json::Object document;
    CallStatsSerializer::serialize(call, document);
    return document;
}

std::string Render(const std::shared_ptr<CallInfo>& call) {
    json::Object document = Build(call);
    return CallStatsSerializer::to_string(document);
}

// The value at a dotted path.
json::Value At(const json::Object& document, const std::string& path) {
    // Descends one object for each part: "RTPInfo.Audio.RemoteIP" takes three steps from the
    // document. The dot can act as separator because no member name in the tables contains one.
    json::Value value = document;
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '.');) {
        value = value.asObject().get(part);
    }
    return value;
}

// python3's json reads the text in the file strictly (UTF-8, RFC 8259) and
// lists every member in document order: path, and the Python type of the
// value.
const char* const kPythonLayout = R"(
import json, sys
def walk(obj, prefix):
    for name, value in obj:
        path = prefix + name
        kind = {list: "O", str: "S", bool: "B", int: "int", float: "float"}[type(value)]
        print(path, kind)
        if isinstance(value, list):
            walk(value, path + ".")
data = open(sys.argv[1], "rb").read().decode("utf-8", "strict")
walk(json.loads(data, object_pairs_hook=lambda pairs: pairs, parse_constant=lambda c: sys.exit(3)), "")
)";

// Python has a single integer type, so 'U' and 'I' both become "int". Strings, booleans and
// objects keep their letters because the script prints those same letters.
std::string PythonExpected(const Layout& layout) {
    std::string lines;
    for (const Member& member : layout) {
        lines += member.path + " ";
        lines += member.kind == 'D'                         ? "number"
                 : member.kind == 'U' || member.kind == 'I' ? "int"
                                                            : std::string(1, member.kind);
        lines += "\n";
    }
    return lines;
}

// Python reads whole doubles (rendered "64") as int: both stand for "number".
std::string PythonNormalised(std::string lines, const Layout& layout) {
    // The lines and the layout are walked in step by index. A line is rewritten only where the
    // layout expects a double and Python saw a number, so a string in that place, a surplus line
    // or a float where an integer belongs stays as it is and fails the comparison.
    std::stringstream in(lines);
    std::string out;
    std::size_t index = 0;
    for (std::string line; std::getline(in, line); ++index) {
        if (index < layout.size() && layout[index].kind == 'D') {
            const auto space = line.rfind(' ');
            if (space != std::string::npos &&
                (line.substr(space + 1) == "int" || line.substr(space + 1) == "float")) {
                // With a double expected, "MediaInfo.EchoCoupling int" and "MediaInfo.EchoCoupling
                // float" both end up as "MediaInfo.EchoCoupling number".
                line = line.substr(0, space) + " number";
            }
        }
        out += line + "\n";
    }
    return out;
}

// jq is asked for paths only, so the kinds are left out here; the python3 check covers the types.
std::string JqExpected(const Layout& layout) {
    std::string lines;
    for (const Member& member : layout) {
        lines += member.path + "\n";
    }
    return lines;
}

// ---- the full document

// A call with audio, main video and presentation video: every member in the
// document's order with its type, in the tree and in the text as python3's
// json and jq read it; only the first stream of the three types appears.
TEST(CallStatsSerializerTest, FullDocumentHasEveryMemberInOrderWithItsType) {
    const auto call = stats::test::MakeSampleCall();
    json::Object document = Build(call);
    const Layout expected = DocumentLayout({"Audio", "MainVideo", "PresentationVideo"});
    // Counts the document by hand, apart from the tables: 17 top-level members, 11 for signalling,
    // 53 for each of three streams and 52 for media, 239 in all. A stream's 53 are its own entry,
    // 8 plain members, 4 nested objects, two sets of 8 and two sets of 12.
    ASSERT_EQ(expected.size(), 17u + 11 + 3 * (1 + 8 + 4 + 2 * 8 + 2 * 12) + 52);
    EXPECT_EQ(TreeLayout(document), expected);

    zor::test::TempDir dir;
    const std::string file = dir.Write("call.json", CallStatsSerializer::to_string(document));
    // With -c, the file name after the script becomes sys.argv[1]. Decoding is strict and the hook
    // for constants exits with status 3 on NaN or Infinity, so malformed text shows up as a failed
    // status before any lines are compared.
    const auto python = zor::test::RunTool("python3 -c " + zor::test::ShellQuote(kPythonLayout) +
                                           " " + zor::test::ShellQuote(file));
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(PythonNormalised(python.output, expected), PythonExpected(expected));

    // paths lists nested values in pre-order and leaves out the root itself, so its lines match
    // the layout entry for entry once each path is joined with dots.
    const auto jq = zor::test::RunTool("jq -r 'paths | map(tostring) | join(\".\")' " +
                                       zor::test::ShellQuote(file));
    ASSERT_EQ(jq.status, 0) << jq.output;
    EXPECT_EQ(jq.output, JqExpected(expected));
}

TEST(CallStatsSerializerTest, FullDocumentCarriesTheRecordsValues) {
    const auto call = stats::test::MakeSampleCall();
    const json::Object d = Build(call);
    // The fallbacks given to get here and in the next two helpers ("?", -1 and the largest
    // unsigned value) equal none of the values expected below, so a lookup that ends in its
    // fallback fails the comparison.
    const auto text = [&](const std::string& path) { return At(d, path).asString().get("?"); };
    const auto number = [&](const std::string& path) { return At(d, path).asDouble().get(-1); };
    const auto whole = [&](const std::string& path) { return At(d, path).asUnsigned().get(~0ull); };

    EXPECT_EQ(text("CallID"), "a84b4c76e66710@pc33.example.org");
    EXPECT_EQ(text("Type"), "KDCT_Outbound");
    EXPECT_EQ(text("RemoteContact"), "<sip:room4@192.0.2.17:5060;transport=tcp>");
    EXPECT_EQ(text("StartTime"), call->startTime.string());
    EXPECT_EQ(text("AcceptTime"), call->acceptTime.string());
    // The two checks above use the same NtpTime::string that made the expected text, so they
    // cannot pin its format. This one does: hours, minutes, seconds and a fraction of exactly
    // .250.
    EXPECT_TRUE(std::regex_match(text("AcceptTime"), std::regex(R"(\d\d:\d\d:\d\d\.250)")))
        << text("AcceptTime");
    // The sample call is still active, so its end time is written as the text of a default
    // NtpTime, not as an empty or absent member.
    EXPECT_EQ(text("EndTime"), zor::base::NtpTime().string());
    EXPECT_EQ(text("EndReasonCode"), "KDCRC_StillActive");
    EXPECT_TRUE(At(d, "Secured").asBoolean().get(false));
    EXPECT_EQ(text("SignalingInfo.RemoteSIPUserAgent"), "baresip v3.0.0 (x86_64/linux)");
    EXPECT_EQ(whole("SignalingInfo.SIPInviteResponseCode"), 200u);
    EXPECT_EQ(whole("SignalingInfo.SIPInviteWarningCode"), 0u);

    EXPECT_EQ(text("RTPInfo.Audio.MediaType"), "audio");
    EXPECT_EQ(text("RTPInfo.MainVideo.MediaType"), "video");
    EXPECT_EQ(text("RTPInfo.PresentationVideo.MediaType"), "secondary video");
    EXPECT_EQ(whole("RTPInfo.MainVideo.LocalRTPPort"), 20002u);  // index 0, not 1
    EXPECT_EQ(whole("RTPInfo.MainVideo.RemoteRTCPPort"), 30003u);
    EXPECT_EQ(text("RTPInfo.Audio.RemoteIP"), "192.0.2.17");
    EXPECT_EQ(whole("RTPInfo.Audio.SendingMediaTOS"), 0u);  // no networking
    EXPECT_EQ(text("RTPInfo.Audio.CurrentReceiving.Codec"), "opus");
    EXPECT_EQ(number("RTPInfo.MainVideo.CurrentSending.WireDataRate"), 1280);
    EXPECT_EQ(number("RTPInfo.Audio.CurrentReceiving.PacketLossFraction"), 0.0125);
    EXPECT_EQ(number("RTPInfo.Audio.TotalSending.Duration"), 754.5);
    // Integer division on the expected side truncates as the document does: 6036000 / 1024 is
    // 5894.5 and gives 5894. The total of 36216000 below gives 35367 in the same way.
    EXPECT_EQ(whole("RTPInfo.Audio.TotalSending.WireBytes"), 6036000u / 1024);
    EXPECT_EQ(whole("RTPInfo.PresentationVideo.TotalReceiving.PayloadBytes"), 36216000u / 1024);
    EXPECT_EQ(whole("RTPInfo.Audio.TotalReceiving.LostPackets"), 471u);

    EXPECT_EQ(text("MediaInfo.VideoCaptureDeviceStatus"), "KDVDS_InUseByMediaEngine");
    EXPECT_EQ(text("MediaInfo.PresentationVideoCaptureDeviceStatus"), "KDVDS_ReadyToUse");
    EXPECT_EQ(text("MediaInfo.VideoReceptionStatus"), "MEVRS_HighPacketLoss");
    EXPECT_EQ(text("MediaInfo.AudioReceptionStatus"), "MEARS_GoodReception");
    // Read as a signed integer, because the sampling rates are of kind 'I' and the whole helper
    // reads unsigned values.
    EXPECT_EQ(At(d, "MediaInfo.AudioTransmitSamplingRate").asInteger().get(), 48000);
    EXPECT_EQ(At(d, "MediaInfo.ResidualEcho").asDouble().get(), -61.25);
    EXPECT_EQ(whole("MediaInfo.PresentationTransmitResolutionConstraint"), 2u);
    EXPECT_EQ(whole("MediaInfo.PresentationReceiveResolutionConstraint"), 1u);
    EXPECT_EQ(whole("MediaInfo.TransmitResolutionConstraint"), 2u);
    EXPECT_EQ(whole("MediaInfo.ReceiveResolutionConstraint"), 1u);
}

// The engine's own JSON reader reads the text back as the tree it came from
// (numbers compare by value, whatever their kind).
TEST(CallStatsSerializerTest, EngineReaderReadsTheTextBackAsTheSameTree) {
    auto call = stats::test::MakeSampleCall();
    // Mixes characters JSON has to escape (quote, backslash, newline, tab, a control byte) with a
    // two-byte UTF-8 character, so both the escaping and the plain copying have to survive the
    // round trip.
    call->remoteDisplayName = "Bob \"Q\" \\ \n\t\x01 \xC5\xBD";
    call->mediaInfo->micAudioLevel = 0.1 + 0.2;
    json::Object document = Build(call);
    const json::Object back = zor::test::ParseJson(CallStatsSerializer::to_string(document));
    EXPECT_TRUE(back == document);
    // Only the number of entries is compared. A double such as 64 is written without a fraction,
    // so its kind need not be the same after reading, and comparing whole layouts would be too
    // strict.
    EXPECT_EQ(TreeLayout(back).size(), TreeLayout(document).size());
    EXPECT_EQ(back.get("RemoteDisplayName").asString().get(), call->remoteDisplayName);
    EXPECT_EQ(At(back, "MediaInfo.MicAudioLevel").asDouble().get(), 0.1 + 0.2);
}

// The text keeps the engine writer's indented layout member for member; only
// the names are quoted (the writer leaves them bare, which is no JSON).
TEST(CallStatsSerializerTest, TextIsTheWritersLayoutWithQuotedNames) {
    json::Object document = Build(stats::test::MakeSampleCall());
    json::ErrorLog errors;
    const std::string writer = json::Writer().writeString(document, errors, true);
    // The pattern is tied to the start of a line and keeps the indent, turning a line that starts
    // with CallID: into one that starts with "CallID":. A colon inside a string value is left
    // alone, since line breaks within strings are escaped and a value therefore never starts a
    // line. Without multiline the anchor would not be sure to match after the first line.
    const std::string quoted = std::regex_replace(
        writer, std::regex(R"(^( *)([A-Za-z_$][A-Za-z0-9_$]*): )", std::regex::multiline),
        "$1\"$2\": ");
    EXPECT_EQ(CallStatsSerializer::to_string(document), quoted);
}

// Spells out the exact text: four spaces of indent, one member to a line, no comma after the last
// one and a line break at the end. The protected rate is never set, which shows that an untouched
// field is written as 0 and not left out.
TEST(CallStatsSerializerTest, TextLayoutOfOneObject) {
    auto statistics = std::make_shared<RTPStatisticsInfo>();
    statistics->codec = "opus";
    statistics->wireDataRate = 40;
    statistics->payloadDataRate = 32;
    statistics->packetRate = 50;
    statistics->frameRate = 50;
    statistics->jitter = 1.5;
    statistics->packetLossFraction = 0.25;
    json::Object object;
    CallStatsSerializer::serialize(statistics, object);
    EXPECT_EQ(CallStatsSerializer::to_string(object),
              "{\n"
              "    \"Codec\": \"opus\",\n"
              "    \"WireDataRate\": 40,\n"
              "    \"PayloadDataRate\": 32,\n"
              "    \"PacketRate\": 50,\n"
              "    \"FrameRate\": 50,\n"
              "    \"Jitter\": 1.5,\n"
              "    \"PacketLossFraction\": 0.25,\n"
              "    \"ProtectedPayloadDataRate\": 0\n"
              "}\n");
}

// ---- worked values

// KiB of the 64-bit byte totals, truncated: no restart after 4 GiB.
TEST(CallStatsSerializerTest, WireAndPayloadBytesAreKibibytesOfTheFullTotals) {
    const struct Case {
        // The wire total. The payload total is set to half of it, so mixing up the two members
        // would give a wrong number.
        std::uint64_t bytes;
        std::uint64_t kib;
    } cases[] = {
        {0, 0},
        {1023, 0},
        {1024, 1},
        {5000000, 4882},
        {4294967295ull, 4194303},
        {4294967296ull, 4194304},
        {17179869184ull, 16777216},  // 16 GiB = 16384 MiB
        {1ull << 62, 1ull << 52},
    };
    // Around 4 GiB, 4294967295 >> 10 is 4194303 and one byte more gives 4194304, where a 32-bit
    // total would have fallen back to 0. The last case, 2^62 bytes, must give 2^52.
    for (const Case& c : cases) {
        auto totals = std::make_shared<RTPTotalInfo>();
        totals->SetWireByteTotal(c.bytes);
        totals->SetPayloadByteTotal(c.bytes / 2);
        json::Object object;
        CallStatsSerializer::serialize(totals, object);
        EXPECT_EQ(object.get("WireBytes").asUnsigned().get(), c.kib) << c.bytes;
        EXPECT_EQ(object.get("PayloadBytes").asUnsigned().get(), (c.bytes / 2) >> 10) << c.bytes;
        // Looks in the text as well as in the tree, because a large count must be printed with its
        // full digits there. The line break and indent in front of the name tie the match to a
        // member line.
        EXPECT_NE(CallStatsSerializer::to_string(object).find(
                      "\n    \"WireBytes\": " + std::to_string(c.kib) + ",\n"),
                  std::string::npos)
            << c.bytes;
    }
}

TEST(CallStatsSerializerTest, TypeAndEndReasonFollowTheCall) {
    const zor::base::NtpTime start = zor::base::NtpTime::FromTimeT(1800000000);
    const zor::base::NtpTime later = zor::base::NtpTime::FromTimeT(1800000060);
    // An outbound call keeps its type however it ends. An inbound one becomes missed only when it
    // has ended without being accepted; while it is still ringing it is plain inbound.
    const struct Case {
        bool outbound;
        bool accepted;
        bool ended;
        // The raw code, held as an integer so that values outside the named reasons can be tried.
        // 33 has a name of its own, KDCRC_Unknown, while 34 and -1 have none and must give the
        // bare text "Unknown".
        std::int32_t reason;
        const char* type;
        const char* endReason;
    } cases[] = {
        {true, false, false, KDCRC_StillActive, "KDCT_Outbound", "KDCRC_StillActive"},
        {true, true, true, KDCRC_Success, "KDCT_Outbound", "KDCRC_Success"},
        {false, false, false, KDCRC_StillActive, "KDCT_Inbound", "KDCRC_StillActive"},
        {false, true, false, KDCRC_StillActive, "KDCT_Inbound", "KDCRC_StillActive"},
        {false, true, true, KDCRC_Success, "KDCT_Inbound", "KDCRC_Success"},
        {false, false, true, KDCRC_InviteRejected, "KDCT_Missed", "KDCRC_InviteRejected"},
        {false, false, true, 7, "KDCT_Missed", "KDCRC_CallToSelfRefused"},
        {true, true, true, 16, "KDCT_Outbound", "KDCRC_NoMediaFlow"},
        {true, true, true, 33, "KDCT_Outbound", "KDCRC_Unknown"},
        {true, true, true, 34, "KDCT_Outbound", "Unknown"},
        {true, true, true, -1, "KDCT_Outbound", "Unknown"},
    };
    for (const Case& c : cases) {
        auto call = std::make_shared<CallInfo>();
        call->outbound = c.outbound;
        call->startTime = start;
        // A default NtpTime stands for an event that has not happened, for the accept time as for
        // the end time below.
        call->acceptTime = c.accepted ? later : zor::base::NtpTime();
        call->endTime = c.ended ? later : zor::base::NtpTime();
        call->reasonCode = c.reason;
        const json::Object d = Build(call);
        EXPECT_EQ(d.get("Type").asString().get(), c.type) << c.reason;
        EXPECT_EQ(d.get("EndReasonCode").asString().get(), c.endReason) << c.reason;
        EXPECT_EQ(d.get("AcceptTime").asString().get(), call->acceptTime.string());
    }
}

// ---- absent streams

TEST(CallStatsSerializerTest, RTPInfoHoldsOnlyTheFirstOfAudioMainAndPresentationVideo) {
    // The streams of "audio and presentation" are added in reverse, yet Audio is expected first:
    // the order of members is fixed by the document and not by insertion. A main video at index 1
    // does not move up when index 0 is missing, so that case expects no members.
    const struct Case {
        const char* what;
        std::vector<std::pair<ms::MediaStreamType, int>> streams;
        std::vector<std::string> members;
    } cases[] = {
        {"none", {}, {}},
        {"audio only", {{ms::MEDIA_STREAM_AUDIO, 0}}, {"Audio"}},
        {"presentation only", {{ms::MEDIA_STREAM_SECONDARY_VIDEO, 0}}, {"PresentationVideo"}},
        {"audio and presentation",
         {{ms::MEDIA_STREAM_SECONDARY_VIDEO, 0}, {ms::MEDIA_STREAM_AUDIO, 0}},
         {"Audio", "PresentationVideo"}},
        {"second main video without a first", {{ms::MEDIA_STREAM_VIDEO, 1}}, {}},
        {"other kinds",
         {{ms::MEDIA_STREAM_FECC, 0},
          {ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 0},
          {ms::MEDIA_STREAM_MULTISTREAM_VIDEO, 1},
          {ms::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, 0},
          {ms::MEDIA_STREAM_BFCP, 0},
          {ms::MEDIA_STREAM_TEXT, 0}},
         {}},
    };
    for (const Case& c : cases) {
        auto call = std::make_shared<CallInfo>();
        for (const auto& [type, index] : c.streams) {
            call->rtpInfo->SetItem(type, index, stats::test::MakeStream(type, index, 30000, 1));
        }
        const json::Object d = Build(call);
        // Compares the whole layout and not just "RTPInfo", so a stream that is left out must not
        // disturb the members around it.
        EXPECT_EQ(TreeLayout(d), DocumentLayout(c.members)) << c.what;
    }

    // A slot that exists but holds no record, and no table at all.
    auto call = std::make_shared<CallInfo>();
    // A null record counts as no stream at all. That differs from a stream that exists but lacks
    // some of its records, which keeps its full set of members in the test of missing records.
    call->rtpInfo->SetItem(ms::MEDIA_STREAM_AUDIO, 0, nullptr);
    EXPECT_EQ(TreeLayout(Build(call)), DocumentLayout({}));
    call->rtpInfo = nullptr;
    EXPECT_EQ(TreeLayout(Build(call)), DocumentLayout({}));
}

TEST(CallStatsSerializerTest, EmptyRTPInfoClosesAtItsOwnIndent) {
    // An empty object is written as an opening brace and a closing brace on its own line, not as
    // {}. The search text begins with the brace that closes "SignalingInfo" and so also fixes the
    // comma and the indent on either side.
    const std::string text = Render(std::make_shared<CallInfo>());
    EXPECT_NE(text.find("\n    },\n    \"RTPInfo\": {\n    },\n    \"MediaInfo\": {\n"),
              std::string::npos)
        << text;
}

// A call without signalling and media records, whose audio stream lacks
// its current sending and total receiving records.
std::shared_ptr<CallInfo> CallWithHoles() {
    auto call = std::make_shared<CallInfo>();
    call->signalingInfo = nullptr;
    call->mediaInfo = nullptr;
    auto stream = stats::test::MakeStream(ms::MEDIA_STREAM_AUDIO, 0, 30000, 1);
    // One current and one total record are removed, from opposite directions, while their
    // counterparts stay filled. The test can then tell that a hole reads as zero and that its
    // neighbour keeps its numbers.
    stream->currentSending = nullptr;
    stream->totalReceiving = nullptr;
    call->rtpInfo->SetItem(ms::MEDIA_STREAM_AUDIO, 0, stream);
    return call;
}

// Missing records write the members of empty ones, so the layout never
// changes.
TEST(CallStatsSerializerTest, MissingRecordsKeepTheLayout) {
    const auto call = CallWithHoles();
    const json::Object d = Build(call);
    EXPECT_EQ(TreeLayout(d), DocumentLayout({"Audio"}));
    // The fallback of 99 tells a written 0 apart from a member that is not there. The next check
    // shows that the total which was not removed still carries its value.
    EXPECT_EQ(At(d, "RTPInfo.Audio.TotalReceiving.Packets").asUnsigned().get(99), 0u);
    EXPECT_EQ(At(d, "RTPInfo.Audio.TotalSending.Packets").asUnsigned().get(), 37725u);

    // A null call gives the same layout as an empty one: the plain members, "SignalingInfo" and
    // "MediaInfo" complete, and "RTPInfo" without streams.
    EXPECT_EQ(TreeLayout(Build(nullptr)), DocumentLayout({}));
}

// The object given is normally empty; one that is not keeps a single member
// per name (as put keeps it), the call's values replacing those in place.
// Either way the object counts as modified, as after put.
TEST(CallStatsSerializerTest, SerializingIntoAFilledObjectReplacesMembersInPlace) {
    const auto call = stats::test::MakeSampleCall();
    json::Object fresh;
    // Cleared first so that the flag seen afterwards can only come from serialize.
    fresh.setModified(false);
    CallStatsSerializer::serialize(call, fresh);
    EXPECT_TRUE(fresh.isModified());

    json::Object filled;
    filled.put("Extra", json::Integer(1));
    // Names match without regard to case: "callid" is replaced at its position and takes the
    // spelling "CallID". "mediainfo" shows that a value of another type, here an integer, gives
    // way to the whole object.
    filled.put("callid", json::String("old"));
    filled.put("mediainfo", json::Integer(2));
    filled.setModified(false);
    CallStatsSerializer::serialize(call, filled);
    EXPECT_TRUE(filled.isModified());
    // The 17 top-level members of the document plus "Extra", which the serializer leaves alone.
    // Two of the 17 reuse existing positions, so "Type", the first new name, is appended at index
    // 3.
    ASSERT_EQ(filled.getNumNames(), 18u);
    EXPECT_EQ(filled.getName(0), "Extra");
    EXPECT_EQ(filled.getName(1), "CallID");
    EXPECT_EQ(filled.get("CallID").asString().get(), call->callId);
    EXPECT_EQ(filled.getName(2), "MediaInfo");
    EXPECT_EQ(At(filled, "MediaInfo.AECResets").asInteger().get(), 1);
    EXPECT_EQ(filled.getName(3), "Type");
}

// ---- strings and numbers in the text

// Whatever bytes a string holds, the text is valid UTF-8 JSON: python3 reads
// back the same text, with U+FFFD for each broken UTF-8 sequence.
TEST(CallStatsSerializerTest, StringsNeedingEscapesStayValidJson) {
    using namespace std::string_literals;
    // The number of U+FFFD depends on where decoding has to stop. The cut E6 97 is the start of a
    // valid character and gives one. C0 can never start a character, so C0 AF gives two. ED A0 80
    // and F4 90 80 80 fail at their second byte, so each byte is replaced by itself, giving three
    // and four.
    const struct Case {
        // A std::string, so that the literal with the s suffix keeps its zero byte; a plain C
        // string would end at "zero".
        std::string name;
        std::string readBack;
    } cases[] = {
        {"Bob \"The Builder\"", "Bob \"The Builder\""},
        {"back\\slash / slash", "back\\slash / slash"},
        {"two\nlines\r\n\ttab\b\f", "two\nlines\r\n\ttab\b\f"},
        {"ctl \x01\x1f\x7f end", "ctl \x01\x1f\x7f end"},
        {"zero\0byte"s, "zero\0byte"s},
        {"\xC5\xBD"
         "ofia \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
         "\xC5\xBD"
         "ofia \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"\xE2\x80\xA8line separator", "\xE2\x80\xA8line separator"},
        {"latin1 caf\xE9!", "latin1 caf\xEF\xBF\xBD!"},
        {"cut \xE6\x97", "cut \xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"too high \xF4\x90\x80\x80", "too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lone \x80 continuation", "lone \xEF\xBF\xBD continuation"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    zor::test::TempDir dir;
    std::string files;
    std::string expected;
    int index = 0;
    for (const Case& c : cases) {
        auto call = std::make_shared<CallInfo>();
        call->remoteDisplayName = c.name;
        // The same bytes go into a top-level member and into a nested one, so both places are
        // checked for each case.
        call->signalingInfo->remoteSipUserAgent = c.name;
        const std::string text = Render(call);
        EXPECT_NE(text.find("\"RemoteDisplayName\": \""), std::string::npos);
        // The file list and the expected lines grow in the same pass, which keeps the script's
        // output in the order of the cases.
        files += " " + zor::test::ShellQuote(dir.Write(std::to_string(index++) + ".json", text));
        std::string hex;
        // Comparing in hex keeps line breaks, zero bytes and control characters from breaking up
        // the line-based output. The loop variable is unsigned so that bytes from 0x80 up index
        // the digit table correctly.
        for (unsigned char byte : c.readBack) {
            static constexpr char kHex[] = "0123456789abcdef";
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
        // Twice on one line because the script prints both members, separated by the space that
        // print puts between its arguments.
        expected += hex + " " + hex + "\n";
    }
    const char* const script = R"(
import json, sys
for name in sys.argv[1:]:
    d = json.loads(open(name, "rb").read().decode("utf-8", "strict"))
    print(d["RemoteDisplayName"].encode("utf-8").hex(),
          d["SignalingInfo"]["RemoteSIPUserAgent"].encode("utf-8").hex())
)";
    const auto python = zor::test::RunTool("python3 -c " + zor::test::ShellQuote(script) + files);
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, expected);
    // jq is a second, separate parser. With -e its status would also be non-zero for a last result
    // of null or false, and here each file holds an object.
    const auto jq = zor::test::RunTool("jq -e . " + files + " > /dev/null");
    EXPECT_EQ(jq.status, 0) << jq.output;
}

// Cuts the number out of the rendered text, from behind the key to the next comma. This relies on
// "Jitter" not being the last member. It also exposes a decimal comma: 0,1 would be cut to 0 and
// fail against "0.1".
std::string JitterText(double value) {
    auto statistics = std::make_shared<RTPStatisticsInfo>();
    statistics->jitter = value;
    json::Object object;
    CallStatsSerializer::serialize(statistics, object);
    const std::string text = CallStatsSerializer::to_string(object);
    const std::string key = "\"Jitter\": ";
    const auto start = text.find(key) + key.size();
    return text.substr(start, text.find(',', start) - start);
}

// Doubles in the shortest text that reads back as the same value, whatever
// the locale; non-finite values, which JSON cannot hold, as null.
TEST(CallStatsSerializerTest, DoublesInShortestRoundTripForm) {
    // Whole values carry no ".0", so 64 stays "64", and an exponent appears where it is shorter,
    // as in "1e+21". The sum 0.1 + 0.2 needs 17 digits because "0.3" reads back as a different
    // double.
    const struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {64, "64"},
        {0.1, "0.1"},
        {29.97, "29.97"},
        {-61.25, "-61.25"},
        {1234567, "1234567"},
        {1234567.125, "1234567.125"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {1e21, "1e+21"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    const auto check = [&] {
        for (const Case& c : cases) {
            const std::string text = JitterText(c.value);
            EXPECT_EQ(text, c.text) << c.value;
            // The non-finite cases are written as null, which has no number to read back.
            // from_chars ignores the locale, so the second pass tests the writing and not the
            // reading.
            if (std::isfinite(c.value)) {
                double back = 0;
                std::from_chars(text.data(), text.data() + text.size(), back);
                EXPECT_EQ(back, c.value) << text;
            }
        }
    };
    check();
    zor::test::ScopedCommaLocale comma;
    // The cases have already run once under the starting locale, so the skip gives up the second
    // pass only. The locale object must stay alive until that pass is over.
    if (!comma.Active()) {
        GTEST_SKIP() << "no locale with a decimal comma";
    }
    check();
}

// "SendingMediaTOS" and "SendingControlTOS" are the process networking's
// values at the time of serialising.
TEST(CallStatsSerializerTest, TosBytesAreAskedAtEachDocument) {
    auto call = std::make_shared<CallInfo>();
    for (const auto type :
         {ms::MEDIA_STREAM_AUDIO, ms::MEDIA_STREAM_VIDEO, ms::MEDIA_STREAM_SECONDARY_VIDEO}) {
        call->rtpInfo->SetItem(type, 0, stats::test::MakeStream(type, 0, 30000, 1));
    }
    // The networking object is process-wide. One left behind by another test would supply its own
    // values and spoil the zeros expected at the end.
    ASSERT_EQ(endpoint::NetworkingImpl::getInstancePtr(), nullptr);
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    {
        // The settings are stored before the networking is created from the same store, and this
        // block ends the writing object first. Three different values are used so that a mix-up of
        // audio, video and control would be noticed.
        NetworkingSettings stored(store.CreateSubkeySettingsIO(NW_SUBKEY), true);
        ASSERT_TRUE(stored.SetAudioTOS(0xB8));
        ASSERT_TRUE(stored.SetVideoTOS(0x88));
        ASSERT_TRUE(stored.SetRtcpTOS(0x68));
    }
    const auto dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    // The call is synchronous, so the lambda may capture locals by reference. An ASSERT that fails
    // inside it leaves the lambda only, and the checks after SyncCall still run.
    dispatcher->SyncCall([&] {
        ASSERT_NE(endpoint::NetworkingImpl::Create(store, nullptr, nullptr), nullptr);
        const json::Object d = Build(call);
        const auto tos = [&](const std::string& path) {
            // 999 does not fit in a byte, so the fallback cannot be mistaken for a real value.
            return At(d, "RTPInfo." + path).asUnsigned().get(999);
        };
        EXPECT_EQ(tos("Audio.SendingMediaTOS"), 0xB8u);
        EXPECT_EQ(tos("MainVideo.SendingMediaTOS"), 0x88u);
        // Both kinds of video share the video setting, and the control value is the same for audio
        // and presentation.
        EXPECT_EQ(tos("PresentationVideo.SendingMediaTOS"), 0x88u);
        EXPECT_EQ(tos("Audio.SendingControlTOS"), 0x68u);
        EXPECT_EQ(tos("PresentationVideo.SendingControlTOS"), 0x68u);
        endpoint::NetworkingImpl::Release();
        // The core is deleted and its global pointer cleared, so that code running later in the
        // process does not find a dangling pointer.
        delete ::SipCore::g_pCore;
        ::SipCore::g_pCore = nullptr;
    });
    // The same call object now gives zeros, which shows that the values are looked up while
    // serializing and are not kept in the call's records.
    const json::Object after = Build(call);
    EXPECT_EQ(At(after, "RTPInfo.Audio.SendingMediaTOS").asUnsigned().get(999), 0u);
    EXPECT_EQ(At(after, "RTPInfo.Audio.SendingControlTOS").asUnsigned().get(999), 0u);
}

// The service's text, written without the tree, is the tree's text byte for
// byte: full, empty and missing records, escapes, odd numbers.
TEST(CallStatsSerializerTest, DirectTextIsTheTreesText) {
    using namespace std::string_literals;
    const auto odd = [] {
        auto call = stats::test::MakeSampleCall();
        // The s suffix keeps the text going past its zero byte, so the overlong sequence, the
        // valid character and the cut-off Latin-1 byte behind it are really part of the name.
        call->remoteDisplayName = "q\"b\\\n\x01\0\xC0\xAF \xE6\x97\xA5 caf\xE9"s;
        // A negative code in a member that the layout lists as unsigned: both ways of writing must
        // convert it alike.
        call->signalingInfo->warningCode = -1;
        call->mediaInfo->audioTransmitSamplingRate = std::numeric_limits<std::int64_t>::min();
        call->mediaInfo->echoAttenuation = std::numeric_limits<double>::quiet_NaN();
        call->mediaInfo->residualEcho = -std::numeric_limits<double>::infinity();
        call->mediaInfo->echoCoupling = 0.1 + 0.2;
        call->mediaInfo->micAudioLevel = -0.0;
        auto& audio = call->rtpInfo->row(ms::MEDIA_STREAM_AUDIO).front();
        // Shifted down to KiB, the largest 64-bit total is 18014398509481983, which must appear
        // with its full digits in both texts.
        audio->totalSending->wireByteTotal = std::numeric_limits<std::uint64_t>::max();
        audio->currentReceiving->jitter = 1e-300;
        // Around where the shortest form of whole values turns to exponents.
        const double wholes[] = {0.0,     1.0,         -7.0,        64.0,     9999.0,
                                 10000.0, 99999.0,     100000.0,    -99999.0, -100000.0,
                                 1e6,     123456789.0, 4294967296.0};
        // One slot for each whole value. The receiving jitter is left out because it already holds
        // 1e-300. The boundary lies between 10000, which at five characters is as long as 1e+04,
        // and 100000, which needs six against the five of 1e+05.
        double* slots[] = {&audio->currentSending->wireDataRate,
                           &audio->currentSending->payloadDataRate,
                           &audio->currentSending->packetRate,
                           &audio->currentSending->frameRate,
                           &audio->currentSending->jitter,
                           &audio->currentSending->packetLossFraction,
                           &audio->currentSending->protectedPayloadDataRate,
                           &audio->currentReceiving->wireDataRate,
                           &audio->currentReceiving->payloadDataRate,
                           &audio->currentReceiving->packetRate,
                           &audio->currentReceiving->frameRate,
                           &audio->currentReceiving->packetLossFraction,
                           &audio->currentReceiving->protectedPayloadDataRate};
        // Keeps the loop below within wholes; a value added to one array without a partner in the
        // other stops the build.
        static_assert(std::size(wholes) == std::size(slots));
        for (std::size_t i = 0; i < std::size(slots); ++i) {
            *slots[i] = wholes[i];
        }
        return call;
    };
    const auto noRtp = [] {
        auto call = stats::test::MakeSampleCall();
        call->rtpInfo = nullptr;
        return call;
    };
    const struct Case {
        const char* name;
        std::shared_ptr<CallInfo> call;
    } cases[] = {
        {"sample call", stats::test::MakeSampleCall()},
        {"no call", nullptr},
        {"empty call", std::make_shared<CallInfo>()},
        {"missing records", CallWithHoles()},
        {"no RTP info", noRtp()},
        {"escapes and odd numbers", odd()},
    };
    for (const Case& c : cases) {
        // The two names differ in case only: render writes the text directly, while the local
        // Render goes through the tree and to_string. A change to the output of one has to be made
        // in the other too.
        EXPECT_EQ(CallStatsSerializer::render(c.call), Render(c.call)) << c.name;
    }
}

}  // namespace
