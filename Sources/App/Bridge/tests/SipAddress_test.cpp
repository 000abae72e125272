/*
 * Checks how dial strings become SIP addresses and contacts, how a missing domain is filled in
 * from a default, a registrar or the settings, and how a delayed call depends on its context. The
 * larger tests walk a table in which a row holds one input and its expected parts, with nullptr or
 * nullopt for a refusal. The formatter's registrar source and the shared settings are
 * process-wide, so the tests that set them clear them again before they end.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/DispatchAfter.h"
#include "App/Bridge/StringUtils.h"
#include "App/Bridge/ZVAddressFormatter.h"
#include "App/Bridge/ZVContact.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/ZVException.h"

namespace {

using orvo::ZVAddressFormatter;
using orvo::ZVContact;
using orvo::ZVSipAddress;

// Passed to parse() and normalize() explicitly, so their tables do not depend on stored settings.
const QString kDefault = QStringLiteral("reg.example");

// stored is the address without "sip:". In a row that refuses its text, room and roomAndPin are
// not checked.
struct ParseCase {
    const char* text;
    const char* stored;  // nullptr: no address
    const char* room;
    const char* roomAndPin;
};

// Dial strings completed with the default registrar domain "reg.example".
TEST(SipAddressTest, ParsesDialStrings) {
    const ParseCase cases[] = {
        {"1234", "1234@reg.example", "1234", "1234"},
        {"sip:1234:5678@server", "1234:5678@server", "1234", "1234:5678"},
        // Hyphenated hosts and bracketed IPv6 literals are valid domains.
        {"room@server-1", "room@server-1", "room", "room"},
        {"room@[2001:db8::1]:5061", "room@[2001:db8::1]:5061", "room", "room"},
        {"room@[::1];transport=tls", "room@[::1];transport=tls", "room", "room"},
        {"john.smith", "john.smith", "john.smith", "john.smith"},
        {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.1"},
        {"10.0.1", nullptr, "", ""},
        {"a@b@c", nullptr, "", ""},
        {"SIP:1234", "SIP:1234@reg.example", "SIP", "SIP:1234"},
        {"sip:sip:1234", "1234@reg.example", "1234", "1234"},
        {"x sip:1", "x sip:1", "x sip", "x sip:1"},
        {"sip:a sip:ssip:ip:1", "a 1", "a 1", "a 1"},
        {"1234:", "1234:@reg.example", "1234", "1234:"},
        {"5555:9999@server", "5555:9999@server", "5555", "5555:9999"},
        {"room@", nullptr, "", ""},
        {"@server", nullptr, "", ""},
        {"sip:@server", nullptr, "", ""},
        {"sip:", nullptr, "", ""},
        {"", nullptr, "", ""},
        {"12.34", nullptr, "", ""},
        {"1.2.3.", nullptr, "", ""},
        {"1.2.3.x", "1.2.3.x", "1.2.3.x", "1.2.3.x"},
        {"1.2.3.4:5060", "1.2.3.4:5060", "1.2.3.4", "1.2.3.4:5060"},
        {"+1234", nullptr, "", ""},
        {"room@server_1", nullptr, "", ""},
        {"room@srv;a=b:1.x", "room@srv;a=b:1.x", "room", "room"},
        {"room@[2001:db8::1", nullptr, "", ""},
        {"room@[zz::1]", nullptr, "", ""},
        {"room@[]", nullptr, "", ""},
        {"room@[::1]x", nullptr, "", ""},
        {"room@[::1]:50[", nullptr, "", ""},
        {"r\xc3\xbc\xc3\xb6m:12", "r\xc3\xbc\xc3\xb6m:12@reg.example", "r\xc3\xbc\xc3\xb6m",
         "r\xc3\xbc\xc3\xb6m:12"},
        // Control characters are refused anywhere (header injection).
        {"john\r\nVia: x", nullptr, "", ""},
        {"1234@server\t", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto a = ZVSipAddress::parse(QString::fromUtf8(c.text), kDefault);
        if (c.stored == nullptr) {
            EXPECT_FALSE(a.has_value());
            continue;
        }
        ASSERT_TRUE(a.has_value());
        const QString stored = QString::fromUtf8(c.stored);
        EXPECT_EQ(a->address(), stored);
        EXPECT_EQ(a->fullAddress(), "sip:" + stored);
        EXPECT_EQ(a->addressWithProtocol(), "sip:" + stored);
        EXPECT_EQ(a->description(), "sip:" + stored);
        EXPECT_EQ(a->room(), QString::fromUtf8(c.room));
        EXPECT_EQ(a->roomAndPin(), QString::fromUtf8(c.roomAndPin));
    }
}

// The default is needed only to complete a bare room. With a host, or a dotted name, the result is
// the same without it.
TEST(SipAddressTest, BareRoomFailsWithoutDefaultDomain) {
    EXPECT_FALSE(ZVSipAddress::parse("1234", std::nullopt).has_value());
    EXPECT_EQ(ZVSipAddress::parse("1234@host", std::nullopt)->address(), "1234@host");
    EXPECT_EQ(ZVSipAddress::parse("john.smith", std::nullopt)->address(), "john.smith");
}

// The constructor throws where parse() returns nothing, and it is less strict: an @ must be the
// only one and have text on both sides, but +-x is taken, although parse() refuses +1234.
TEST(SipAddressTest, AddressConstructorChecksOnlyTheAtForm) {
    for (const char* bad : {"a@b@c", "@b", "a@", "@"}) {
        SCOPED_TRACE(bad);
        try {
            ZVSipAddress a{QString(bad)};
            ADD_FAILURE() << "accepted";
        } catch (const orvo::ZVException& e) {
            EXPECT_EQ(e.name(), "SipAddressValidationException");
            EXPECT_EQ(e.reason(), "Invalid address string");
        }
    }
    ZVSipAddress a{QStringLiteral("sip:+-x")};
    EXPECT_EQ(a.address(), "+-x");
    // One prefix is taken off here, whereas parse() takes off both: sip:sip:1234 became 1234
    // above.
    a.setAddress("sip:sip:y");
    EXPECT_EQ(a.address(), "sip:y");
    ZVSipAddress empty{QString()};
    EXPECT_EQ(empty.fullAddress(), "sip:");
    EXPECT_EQ(empty.roomAndPin(), "");
    EXPECT_EQ(empty.room(), "");
    // roomAndPin() gives the part before the @ as it is; room() turns a blank one into an empty
    // string.
    ZVSipAddress blank{QStringLiteral(" \n@x")};
    EXPECT_EQ(blank.roomAndPin(), " \n");
    EXPECT_EQ(blank.room(), "");
}

TEST(SipAddressTest, IsValidIP) {
    const std::pair<const char*, bool> cases[] = {
        {"1.2.3.4", true},      {"255.255.255.255", true}, {"1.0.0.0", true},
        {"1.2.3.4:5060", true}, {"0.1.2.3", false},        {"256.1.1.1", false},
        {"1.2.3.256", false},   {"01.2.3.4", false},       {"1.2.3.04", false},
        {"1.2.3.4:", false},    {"1.2.3.4:50a", false},    {"1.2.3", false},
        {"1.2.3.4.5", false},   {"a.b.c.d", false},        {"", false},
        {"1.2.3.4:5:6", false}, {" 1.2.3.4", false},       {"1.2.3.+4", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(orvo::isValidIP(text), valid) << text;
    }
}

TEST(SipAddressTest, StringHelpers) {
    EXPECT_TRUE(orvo::IsBlankString(QString()));
    EXPECT_TRUE(orvo::IsBlankString(" \t\r\n"));
    EXPECT_FALSE(orvo::IsBlankString(" x "));
    EXPECT_EQ(orvo::removeSipPrefix("sip:sip:a"), "sip:a");
    EXPECT_EQ(orvo::removeSipPrefix("SIP:a"), "SIP:a");
    EXPECT_EQ(orvo::trimSpacesAndTabs(" \ta b\t "), "a b");
    // Line breaks at the ends are kept, though IsBlankString counts them as blank.
    EXPECT_EQ(orvo::trimSpacesAndTabs("\na\n"), "\na\n");
}

struct NormalizeCase {
    const char* text;
    std::optional<QString> registrar;  // nullopt: no SIP service or registration disabled
    std::optional<QString> full;
};

TEST(SipAddressTest, NormalizesAddresses) {
    const std::optional<QString> none;
    // The registrar completes what parse() left without a domain: john.smith becomes
    // sip:john.smith@registrar. It is not used for 1234, which already has the default domain, for
    // an IP with or without a port, for a name with a backslash, or where an @ is present. 1.2.3.x
    // is no IP and gets it. A registrar that is blank after its prefix counts as none.
    const NormalizeCase cases[] = {
        {"john.smith", "sip:registrar", "sip:john.smith@registrar"},
        {"john.smith", none, "sip:john.smith"},
        {"john.smith", "registrar", "sip:john.smith@registrar"},
        {"john.smith", " sip:registrar", "sip:john.smith@sip:registrar"},
        {"john.smith", "sip: \t", "sip:john.smith"},
        {"john.smith", "", "sip:john.smith"},
        {"1234", "sip:registrar", "sip:1234@reg.example"},
        {"10.0.0.1", "sip:registrar", "sip:10.0.0.1"},
        {"10.0.0.1:5060", "sip:registrar", "sip:10.0.0.1:5060"},
        {"1.2.3.x", "sip:registrar", "sip:1.2.3.x@registrar"},
        {"dom\\user", "sip:registrar", "sip:dom\\user"},
        {"bob@host", "sip:registrar", "sip:bob@host"},
        {"room@", "sip:registrar", none},
        {"", "sip:registrar", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZVAddressFormatter::normalize(c.text, c.registrar, kDefault), c.full);
    }
}

TEST(SipAddressTest, FormatterUsesTheInstalledRegistrar) {
    const auto contact = ZVContact::contactWithUri("john.smith");
    ASSERT_TRUE(contact);
    // An empty source, and one that returns nullopt as below, both mean no registrar.
    ZVAddressFormatter::setRegistrarSource({});
    EXPECT_EQ(ZVAddressFormatter::addressStringWithContact(*contact), "sip:john.smith");
    ZVAddressFormatter::setRegistrarSource([] { return QStringLiteral("sip:registrar"); });
    EXPECT_EQ(ZVAddressFormatter::addressStringWithContact(*contact), "sip:john.smith@registrar");
    ZVAddressFormatter::setRegistrarSource([] { return std::optional<QString>(); });
    EXPECT_EQ(ZVAddressFormatter::normalizeAddressString("john.smith"), "sip:john.smith");
    // The source is static state, so none is left behind for later tests.
    ZVAddressFormatter::setRegistrarSource({});
}

// A nullptr name marks text that gives no contact; uri is then not read.
struct LongNameCase {
    const char* text;
    const char* name;  // nullptr: no contact
    const char* uri;
};

TEST(ContactTest, ParsesLongNames) {
    // With two bracket pairs the last one holds the URI and the first stays in the name; text
    // after the closing bracket is dropped. An opening bracket with no closing one after it
    // refuses the text, but with no opening bracket the whole trimmed text is the URI, as in bob>.
    // Spaces and tabs are trimmed from both parts, and a blank name is taken from the URI.
    const LongNameCase cases[] = {
        {"Guest <sip:1234@server>", "Guest", "sip:1234@server"},
        {"   <sip:1234@server>", "1234@server", "sip:1234@server"},
        {"\t Guest \t< sip:1234@server\t>", "Guest", "sip:1234@server"},
        {"Guest <sip:1234@server", nullptr, nullptr},
        {"Guest >x< y", nullptr, nullptr},
        {"  sip:bob@host\t", "bob@host", "sip:bob@host"},
        {"bob>", "bob>", "bob>"},
        {"A <b> C <d>", "A <b> C", "d"},
        {"A <d> tail", "A", "d"},
        // A contact needs a URI: empty ones give none.
        {"Guest <>", nullptr, nullptr},
        {"Guest < \t>", nullptr, nullptr},
        {"", nullptr, nullptr},
        {" \t", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto contact = ZVContact::contactWithLongName(QString::fromUtf8(c.text));
        if (c.name == nullptr) {
            EXPECT_FALSE(contact.has_value());
            continue;
        }
        ASSERT_TRUE(contact.has_value());
        EXPECT_EQ(contact->name(), c.name);
        EXPECT_EQ(contact->displayName(), c.name);
        EXPECT_EQ(contact->uri(), c.uri);
        EXPECT_EQ(contact->url(), c.uri);
    }
    EXPECT_FALSE(ZVContact::contactWithLongName(QString()).has_value());
}

TEST(ContactTest, NamesFallBackToTheUri) {
    // The fallback drops a lower-case "sip:" but keeps SIP:. A URI that is just sip: is used
    // whole, since nothing would be left for the name.
    EXPECT_EQ(ZVContact::contactWithName("", "sip:x@h")->name(), "x@h");
    EXPECT_EQ(ZVContact::contactWithName(QString(), "SIP:x")->name(), "SIP:x");
    EXPECT_EQ(ZVContact::contactWithName("N", "sip:x")->name(), "N");
    EXPECT_FALSE(ZVContact::contactWithName("N", QString()).has_value());
    EXPECT_FALSE(ZVContact::contactWithUri("").has_value());
    EXPECT_EQ(ZVContact::contactWithUri("sip:")->name(), "sip:");
    EXPECT_EQ(ZVContact::contactWithLongName("<sip:>")->name(), "sip:");
}

// A name taken from the URI leaves out the password of its user part (a
// meeting PIN); the URI keeps it.
TEST(ContactTest, AFallbackNameLeavesOutThePassword) {
    // The password lies between the colon of the user part and the @: bob:1234@host gives
    // bob@host, and an empty password takes its colon along. The colon of a scheme does not count,
    // so sips: and SIP: stay. After the @, or with no @ at all, colons belong to the host and port
    // and are kept.
    const struct {
        const char* uri;
        const char* name;
    } rows[] = {
        {"sip:bob:1234@host", "bob@host"},
        {"bob:1234@host", "bob@host"},
        {"sips:bob:1234@host:5061", "sips:bob@host:5061"},
        {"SIP:bob:1234@host", "SIP:bob@host"},
        {"sip:bob:@host", "bob@host"},
        {"sip:bob@host:5060", "bob@host:5060"},
        {"sip:bob@[2001:db8::1]:5061", "bob@[2001:db8::1]:5061"},
        {"sip:host:5060", "host:5060"},
    };
    for (const auto& row : rows) {
        const auto contact = ZVContact::contactWithName(QString(), row.uri);
        ASSERT_TRUE(contact.has_value()) << row.uri;
        EXPECT_EQ(contact->name(), row.name) << row.uri;
        EXPECT_EQ(contact->uri(), row.uri);
    }
}

TEST(ContactTest, EqualityComparesNameAndUrl) {
    const auto a = ZVContact::contactWithName("A", "sip:x");
    const auto same = ZVContact::contactWithName("A", "sip:x");
    const auto otherName = ZVContact::contactWithName("B", "sip:x");
    const auto otherUrl = ZVContact::contactWithName("A", "sip:y");
    // Separate objects with equal text count as equal; a null pointer equals none.
    EXPECT_TRUE(a->isEqualToContact(&*same));
    EXPECT_FALSE(a->isEqualToContact(&*otherName));
    EXPECT_FALSE(a->isEqualToContact(&*otherUrl));
    EXPECT_FALSE(a->isEqualToContact(nullptr));
}

// An invalid type stores no registration type at all; typeKey lets a row store it under a
// different key, where it must not be found.
struct DomainCase {
    QVariant type;
    const char* dictionary;  // nullptr: none stored
    const char* key;
    QVariant value;
    std::optional<QString> domain;
    const char* typeKey = "AppSettingsLastRegistrationType";
};

// The product's domain is not configured in the test build.
TEST(CoreConfigTest, DefaultRegistrarDomainFollowsTheLastRegistration) {
    const char* manual = "RegistrationManualInfo";
    const char* manualKey = "RegistrationManualRegistrarKey";
    const char* prov = "RegistrationProvisionInfo";
    const char* provKey = "RegistrationProvisionRegistrarKey";
    const std::optional<QString> none;
    // Type 2 reads the registrar from the manual dictionary and type 1 from the provision one,
    // with no fallback to the other. Type 0 or a missing type, a missing dictionary or key, and an
    // empty value give no domain.
    const DomainCase cases[] = {
        {2, manual, manualKey, "manual.example", "manual.example"},
        {1, prov, provKey, "prov.example", "prov.example"},
        {2, prov, provKey, "prov.example", none},
        {1, manual, manualKey, "manual.example", none},
        {2, manual, "other", "manual.example", none},
        {2, manual, manualKey, "", none},
        {2, nullptr, nullptr, {}, none},
        {0, manual, manualKey, "manual.example", none},
        {{}, manual, manualKey, "manual.example", none},
        {2, manual, manualKey, "manual.example", none, "lastRegistrationType"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // A settings file per row (0.conf, 1.conf and so on), so values of one row cannot reach
        // the next.
        orvo::AppSettings settings(dir.filePath(QString::number(n++) + ".conf"));
        if (c.type.isValid()) {
            settings.setInt(c.type.toInt(), c.typeKey);
        }
        if (c.dictionary != nullptr) {
            settings.setMap(QVariantMap{{c.key, c.value}}, c.dictionary);
        }
        EXPECT_EQ(orvo::HVNCoreConfig::defaultRegistrarDomain(settings), c.domain);
    }
}

TEST(CoreConfigTest, AddressesAreCompletedFromTheApplicationsSettings) {
    orvo::AppSettings& shared = orvo::AppSettings::sharedInstance();
    shared.setLastRegistrationType(orvo::HVNRegistrationTypeManual);
    shared.setMap({{"RegistrationManualRegistrarKey", "manual.example"}}, "RegistrationManualInfo");
    const auto address = ZVSipAddress::parseSipAddress("1234");
    // Removed before the assertions, since a failing ASSERT_TRUE would return with the keys still
    // stored. The last check needs it too: 1234 then has no domain to be completed with.
    shared.removeKey("AppSettingsLastRegistrationType");
    shared.removeKey("RegistrationManualInfo");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->address(), "1234@manual.example");
    EXPECT_FALSE(ZVSipAddress::parseSipAddress("1234"));
}

TEST(DispatchAfterTest, RunsOnceAfterTheDelayWhileTheContextLives) {
    orvo::ManualAppClock clock;
    QObject context;
    int runs = 0;
    orvo::DispatchAfterOnMainQueue(
        clock, &context, [&] { ++runs; }, 1.5);
    // The delay of 1.5 is in seconds and time moves only through advance(): nothing at 1499 ms,
    // the call at 1500 ms, and no repeat in the 10 s after.
    clock.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(runs, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 1);
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(runs, 1);

    auto gone = std::make_unique<QObject>();
    orvo::DispatchAfterOnMainQueue(
        clock, gone.get(), [&] { ++runs; }, 0);
    // The context goes before the clock moves, so the call is dropped. Even with a delay of 0 it
    // must wait for the clock, or runs would be 2.
    gone.reset();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(runs, 1);
}

}  // namespace
