// The provisioning documents: the request body the client sends, and the
// server's answer read into the record, field by field and failure by
// failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ProvisioningTestSupport.h"
#include "TestFiles.h"
#include "zor/msproto/ProvisioningDocument.h"
#include "zor/net/inet_address.h"

namespace zor::msproto {
namespace {

using test::Fields;
using test::FieldTable;

// A document of the given groups.
std::string Document(const std::string& groups) {
    // The root declares the answer's namespace as the default, so groups put inside it inherit
    // that namespace unless they carry an xmlns of their own. The groups go in verbatim, without
    // escaping, which lets a case pass deliberately odd markup.
    return R"(<provisionGroupList xmlns="http://schemas.microsoft.com/2006/09/sip/provisiongrouplist-notification">)" +
           groups + "</provisionGroupList>";
}

// The settings of this group are elements directly below it, named after the setting, unlike the
// name/value properties of the two policy groups.
std::string ServerConfiguration(const std::string& elements) {
    return R"(<provisionGroup name="ServerConfiguration">)" + elements + "</provisionGroup>";
}

// Properties must sit inside propertyEntryList: a locationPolicy group without that list makes the
// whole read fail with MissingPropertyEntryList.
std::string LocationPolicy(const std::string& properties) {
    return R"(<provisionGroup name="locationPolicy"><propertyEntryList>)" + properties +
           "</propertyEntryList></provisionGroup>";
}

// Here the properties sit in an instance element instead of a propertyEntryList; without it the
// read fails with MissingInstance.
std::string MeetingPolicy(const std::string& properties) {
    return R"(<provisionGroup name="meetingPolicy"><instance>)" + properties +
           "</instance></provisionGroup>";
}

// Neither name nor value is escaped, so a value holding an ampersand or an angle bracket would
// have to arrive already escaped.
std::string Property(const std::string& name, const std::string& value) {
    return "<property name=\"" + name + "\">" + value + "</property>";
}

// For documents that must be readable. The check is an EXPECT because gtest's fatal ASSERT macros
// cannot be used in a function returning a value; after a failed read the caller still gets the
// record and goes on comparing it.
ProvisioningData Read(const std::string& text) {
    ProvisioningData data;
    const ProvisioningReadResult result = ReadProvisioningDocument(text, data);
    EXPECT_TRUE(result.ok()) << result.kind << " " << result.message;
    return data;
}

TEST(ProvisioningDocumentTest, TheRequestNamesTheSubnetAndTheThreeGroups) {
    // Compared as exact text: attribute order, indentation and the CRLF line ends all count, so a
    // change of layout alone fails here.
    EXPECT_EQ(MakeProvisioningRequest("192.168.10.0"),
              "<provisioningGroupList subnet=\"192.168.10.0\" "
              "xmlns=\"http://schemas.microsoft.com/2006/09/sip/provisioninggrouplist\">\r\n"
              "    <provisioningGroup name=\"locationPolicy\"/>\r\n"
              "    <provisioningGroup name=\"meetingPolicy\"/>\r\n"
              "    <provisioningGroup name=\"ServerConfiguration\"/>\r\n"
              "</provisioningGroupList>\r\n");
    // An unknown subnet is an empty attribute, not a missing one.
    EXPECT_EQ(MakeProvisioningRequest("").rfind("<provisioningGroupList subnet=\"\" xmlns=", 0), 0u);
}

// xmllint reads what we write as well-formed XML of the request's namespace.
TEST(ProvisioningDocumentTest, TheRequestIsWellFormedForXmllint) {
    // A missing tool skips the test instead of failing it; which exits with a non-zero status when
    // it finds nothing.
    if (zor::test::RunTool("which xmllint", 10).status != 0) {
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    }
    zor::test::TempDir directory;
    const std::string path = directory.Path("request.xml");
    zor::test::WriteWholeFile(path, MakeProvisioningRequest("192.168.10.0"));
    // Standard error is folded into the output, so the check for empty output also catches
    // warnings that leave the exit status at 0.
    const auto lint = zor::test::RunTool("xmllint --noout " + zor::test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
    // XPath 1.0 has no way to name an element in a default namespace without a bound prefix, hence
    // local-name() and namespace-uri(). The count covers children of a correctly named root that
    // are in the namespace themselves; a wrong root would give 0, and a group outside the
    // namespace would lower the 3.
    const auto names = zor::test::RunTool(
        "xmllint --xpath 'count(/*[local-name()=\"provisioningGroupList\" and "
        "namespace-uri()=\"http://schemas.microsoft.com/2006/09/sip/provisioninggrouplist\"]/*"
        "[namespace-uri()=\"http://schemas.microsoft.com/2006/09/sip/provisioninggrouplist\"])' " +
        zor::test::ShellQuote(path));
    EXPECT_EQ(names.output, "3\n");
}

TEST(ProvisioningDocumentTest, TheSubnetIsTheLocalAddressUnderTheInterfaceMask) {
    using zor::net::inet_address;
    struct Case {
        const char* local;
        const char* mask;
        const char* subnet;
    };
    const Case cases[] = {
        {"192.168.10.7", "255.255.255.0", "192.168.10.0"},
        {"10.1.2.3", "255.255.0.0", "10.1.0.0"},
        {"127.0.0.1", "255.0.0.0", "127.0.0.0"},
        {"192.168.10.7", "0.0.0.0", "0.0.0.0"},
        {"2001:db8::7", "255.255.255.0", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SubnetText(inet_address::from_string(c.local), inet_address::from_string(c.mask)),
                  c.subnet)
            << c.local << "/" << c.mask;
    }
}

TEST(ProvisioningDocumentTest, AWholeAnswerFillsEveryField) {
    EXPECT_EQ(Fields(Read(test::kFullProvisioningDocument)), test::kFullProvisioningRecord);
}

TEST(ProvisioningDocumentTest, AServerConfigurationAloneLeavesTheOtherFieldsAtTheirDefaults) {
    // The policy groups are absent altogether, which is no failure; only a policy group that is
    // present without its inner element is one.
    const ProvisioningData data = Read(Document(ServerConfiguration(
        "<mrasUri>sip:mras@example.com</mrasUri><focusFactoryUri>sip:ff@example.com</focusFactoryUri>"
        "<ucMaxVideoRateAllowed>VGA600K</ucMaxVideoRateAllowed>")));
    // The rows are replaced by position, so this relies on the order of the table:
    // focusFactoryUri, mrasUri, ucMaxVideoRateAllowed. The document gives mrasUri first, so its
    // order differs from the table's.
    FieldTable expected = Fields(ProvisioningData());
    expected[0].second = "sip:ff@example.com";
    expected[1].second = "sip:mras@example.com";
    expected[2].second = "VGA600K";
    EXPECT_EQ(Fields(data), expected);
    // The comparison above takes its defaults from the same record and would hold whatever they
    // were; this table pins the values and the row order. Texts never received read as a question
    // mark, and the dial masks as an empty list.
    EXPECT_EQ(Fields(ProvisioningData()),
              (FieldTable{{"focusFactoryUri", "?"},
                          {"mrasUri", "?"},
                          {"ucMaxVideoRateAllowed", "?"},
                          {"ucPC2PCAVEncryption", "?"},
                          {"lisInternalUrl", "?"},
                          {"EnhancedEmergencyServicesEnabled", "false"},
                          {"LocationPolicyTagID", "?"},
                          {"UseLocationForE911Only", "false"},
                          {"EmergencyDialString", "?"},
                          {"EmergencyDialMask", ""},
                          {"enableBWPolicyCheck", "false"},
                          {"ucPortRangeEnabled", "false"},
                          {"ucMinMediaPort", "1024"},
                          {"ucMaxMediaPort", "65535"},
                          {"EnablePSTNConferencing", "false"},
                          {"AllowIPAudio", "false"},
                          {"AllowIPVideo", "false"},
                          {"MeetingSize", "0"},
                          {"ConferenceUri", "?"}}));
}

TEST(ProvisioningDocumentTest, APortRangeIsTakenOnlyWhenWholeAndSound) {
    struct Case {
        const char* name;
        std::string elements;
        bool enabled;
        std::uint32_t min;
        std::uint32_t max;
    };
    const auto range = [](const std::string& on, const std::string& min, const std::string& max) {
        return "<ucPortRangeEnabled>" + on + "</ucPortRangeEnabled><ucMinMediaPort>" + min +
               "</ucMinMediaPort><ucMaxMediaPort>" + max + "</ucMaxMediaPort>";
    };
    // The three settings are taken together or not at all, and a sound range means 1 <= min < max
    // <= 65535. One bad end puts both ports back to 1024 and 65535 with the flag off. 4294987296
    // is 2^32 + 20000, so a parser that wrapped at 32 bits would see a sound 20000 to 30000. A
    // range that is sound but switched off still stores its ports.
    const Case cases[] = {
        {"min above max", range("true", "50000", "40000"), false, 1024, 65535},
        {"min zero", range("true", "0", "40000"), false, 1024, 65535},
        {"max above 65535", range("true", "1024", "70000"), false, 1024, 65535},
        {"equal ends", range("true", "30000", "30000"), false, 1024, 65535},
        {"negative min", range("true", "-5", "40000"), false, 1024, 65535},
        {"not a number", range("true", "many", "40000"), false, 1024, 65535},
        {"trailing text", range("true", "20000abc", "30000"), false, 1024, 65535},
        {"space before", range("true", " 20000", "30000"), false, 1024, 65535},
        {"beyond 32 bits", range("true", "4294987296", "30000"), false, 1024, 65535},
        {"capitals", range("TRUE", "20000", "30000"), true, 20000, 30000},
        {"sound but off", range("no", "20000", "30000"), false, 20000, 30000},
        {"whole range", range("true", "1", "65535"), true, 1, 65535},
        {"two of three",
         "<ucPortRangeEnabled>true</ucPortRangeEnabled><ucMinMediaPort>20000</ucMinMediaPort>",
         false, 1024, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read also expects success, so a refused range must leave the document as a whole
        // readable.
        const ProvisioningData data = Read(Document(ServerConfiguration(c.elements)));
        EXPECT_EQ(data.ucPortRangeEnabled, c.enabled);
        EXPECT_EQ(data.ucMinMediaPort, c.min);
        EXPECT_EQ(data.ucMaxMediaPort, c.max);
    }
}

TEST(ProvisioningDocumentTest, FlagsAndListsReadAsTheirGroupsSay) {
    struct Case {
        const char* name;
        std::string document;
        const char* field;
        const char* value;
    };
    // Repeated values differ by field: dial masks accumulate over properties, while a second
    // ServerConfiguration overwrites mrasUri. Case handling differs too: enableBWPolicyCheck
    // accepts True, but the policy flags shown accept only lower-case true. 2147483648 is one
    // above the largest signed 32-bit value, and MeetingSize stays 0 for it as it does for text or
    // a negative number.
    const Case cases[] = {
        {"dial masks skip empty pieces",
         Document(LocationPolicy(Property("EmergencyDialMask", "911;112;;999"))),
         "EmergencyDialMask", "911|112|999"},
        {"dial masks append",
         Document(LocationPolicy(Property("EmergencyDialMask", ";911;") +
                                 Property("EmergencyDialMask", "112"))),
         "EmergencyDialMask", "911|112"},
        {"meeting flags are case-sensitive",
         Document(MeetingPolicy(Property("AllowIPVideo", "True"))), "AllowIPVideo", "false"},
        {"meeting flag true", Document(MeetingPolicy(Property("AllowIPVideo", "true"))),
         "AllowIPVideo", "true"},
        {"bandwidth check ignores case",
         Document(ServerConfiguration("<enableBWPolicyCheck>True</enableBWPolicyCheck>")),
         "enableBWPolicyCheck", "true"},
        {"location flags are case-sensitive",
         Document(LocationPolicy(Property("UseLocationForE911Only", "TRUE"))),
         "UseLocationForE911Only", "false"},
        {"meeting size not a number",
         Document(MeetingPolicy(Property("MeetingSize", "large"))), "MeetingSize", "0"},
        {"meeting size negative",
         Document(MeetingPolicy(Property("MeetingSize", "-7"))), "MeetingSize", "0"},
        {"meeting size too large",
         Document(MeetingPolicy(Property("MeetingSize", "2147483648"))), "MeetingSize", "0"},
        {"later group wins",
         Document(ServerConfiguration("<mrasUri>sip:a@x</mrasUri>") +
                  ServerConfiguration("<mrasUri>sip:b@x</mrasUri>")),
         "mrasUri", "sip:b@x"},
        {"conference URI has its own field",
         Document(ServerConfiguration("<focusFactoryUri>sip:ff@x</focusFactoryUri>") +
                  LocationPolicy(Property("ConferenceUri", "sip:conf@x"))),
         "focusFactoryUri", "sip:ff@x"},
        {"group without name skipped",
         Document("<provisionGroup><mrasUri>sip:a@x</mrasUri></provisionGroup>"), "mrasUri", "?"},
        {"group of another namespace skipped",
         Document(R"(<provisionGroup xmlns="urn:other" name="ServerConfiguration"><mrasUri>sip:a@x</mrasUri></provisionGroup>)"),
         "mrasUri", "?"},
        {"texts kept untrimmed",
         Document(ServerConfiguration("<lisInternalUrl> https://lis </lisInternalUrl>")),
         "lisInternalUrl", " https://lis "},
        {"UTF-8 kept", Document(LocationPolicy(Property("LocationPolicyTagID", "Zürich"))),
         "LocationPolicyTagID", "Zürich"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table gives every field as text, so one loop can check flags, numbers and lists; the
        // dial masks come out joined by a bar.
        const FieldTable fields = Fields(Read(c.document));
        const auto row = std::find_if(fields.begin(), fields.end(),
                                      [&](const auto& f) { return f.first == c.field; });
        // Fatal, because a field name missing from the table would otherwise make the next line
        // dereference the end iterator.
        ASSERT_NE(row, fields.end());
        EXPECT_EQ(row->second, c.value);
    }
}

TEST(ProvisioningDocumentTest, AnUnusableAnswerIsAFailureOfItsKind) {
    struct Case {
        const char* name;
        std::string text;
        ProvisioningReadResult::Kind kind;
    };
    // The wrong root is that of the request, which differs from the answer's in both name and
    // namespace. In the last two cases a good group comes first, so a readable start does not
    // rescue a document whose later policy group lacks its inner element.
    const Case cases[] = {
        {"not well formed", "<provisionGroupList><provisionGroup>", ProvisioningReadResult::NotWellFormed},
        {"empty", "", ProvisioningReadResult::NotWellFormed},
        {"wrong root", R"(<provisioningGroupList xmlns="http://schemas.microsoft.com/2006/09/sip/provisioninggrouplist"/>)",
         ProvisioningReadResult::WrongRoot},
        {"location policy without its list",
         Document(ServerConfiguration("<mrasUri>sip:a@x</mrasUri>") +
                  R"(<provisionGroup name="locationPolicy"/>)"),
         ProvisioningReadResult::MissingPropertyEntryList},
        {"meeting policy without instance",
         Document(LocationPolicy(Property("EmergencyDialString", "911")) +
                  R"(<provisionGroup name="meetingPolicy"><property name="AllowIPAudio">true</property></provisionGroup>)"),
         ProvisioningReadResult::MissingInstance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so nothing read from one document can carry over into the
        // next.
        ProvisioningData data;
        EXPECT_EQ(ReadProvisioningDocument(c.text, data).kind, c.kind);
    }
    ProvisioningData data;
    // The closing tag that does not match the open element stands after two line breaks, so the
    // reported line is 3, counted from 1.
    const ProvisioningReadResult broken =
        ReadProvisioningDocument("<provisionGroupList>\n<a>\n</b>", data);
    EXPECT_EQ(broken.line, 3);
    // Only the presence of a message is required, which leaves its wording free to change.
    EXPECT_FALSE(broken.message.empty());
}

}  // namespace
}  // namespace zor::msproto
