#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/log/Priority.h"
#include "zor/msproto/E911Location.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using zor::log::Priority;
using zor::msproto::E911Location;

constexpr const char* kTag = "user-tagid";
constexpr const char* kUser = "lis-user-7";
constexpr const char* kPassword = "E911-Secr3t";

// A presence as a location service delivers it: PIDF with a civic address.
std::string Presence(const std::string& entity, const std::string& statusExtra = "") {
    return "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" + entity +
           "\"><tuple id=\"t1\"><status>" + statusExtra +
           "<geopriv xmlns=\"urn:ietf:params:xml:ns:pidf:geopriv10\"><location-info>"
           "<civicAddress xmlns=\"urn:ietf:params:xml:ns:pidf:geopriv10:civicAddr\">"
           "<country>US</country><A1>WA</A1><A3>Redmond</A3><RD>Main</RD><HNO>1</HNO>"
           "</civicAddress></location-info></geopriv></status></tuple></presence>";
}

std::string Response(const std::string& code, const std::string& presences) {
    return "<GetLocationsResponse xmlns=\"urn:schema:Microsoft.Rtc.WebComponent.Lis.2010\">"
           "<ReturnCode>" +
           code + "</ReturnCode><presenceList>" + presences +
           "</presenceList></GetLocationsResponse>";
}

std::string Soap(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body>" +
           inner + "</soap:Body></soap:Envelope>";
}

// xmllint's verdict on a document we wrote.
bool WellFormed(const std::string& text) {
    char path[] = "/tmp/e911-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return false;
    }
    {
        std::ofstream out(path);
        out << text;
    }
    const std::string command = std::string("xmllint --noout ") + path + " 2>/dev/null";
    const int status = std::system(command.c_str());
    std::remove(path);
    return status == 0;
}

class E911LocationTest : public testing::Test {
protected:
    zor::net::test::LogCapture m_log{"endpoint.e911location", Priority::Trace};
    std::unique_ptr<E911Location> m_location =
        std::make_unique<E911Location>("https://lis.example.com/", kTag);

    void TearDown() override {
        m_location.reset();
        // The credentials never reach a log line.
        for (const std::string& line : m_log.Messages()) {
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
            EXPECT_EQ(line.find(kUser), std::string::npos) << line;
        }
    }
};

TEST_F(E911LocationTest, KnowsNoLocationAndSendsNoRequest) {
    EXPECT_FALSE(m_location->HasLocationInfo());
    EXPECT_TRUE(m_location->GetLocationInfoString().empty());
    EXPECT_TRUE(m_location->GetLocationWithExtnInfoString().empty());
    zor::msproto::E911GetLocationParams params;
    params.Entity = "sip:alice@example.com";
    params.RSSI = -4'000'000'000LL;
    EXPECT_FALSE(m_location->RequestLocationInfo(params, kUser, kPassword));
    EXPECT_EQ(m_log.Count("[E911Location] RequestLocationInfo: Attempted to call http client "
                          "with unsupported authentication step."),
              1u);
    EXPECT_FALSE(m_location->HasLocationInfo());
    m_location->SaveE911LocationParams(params, kUser, kPassword);
    EXPECT_EQ(m_location->GetSavedParams().Entity, "sip:alice@example.com");
    EXPECT_EQ(m_location->GetSavedParams().RSSI, -4'000'000'000LL);
}

TEST_F(E911LocationTest, WrapsADocumentInASoapEnvelope) {
    const std::string request =
        "<GetLocationsRequest xmlns=\"urn:schema:Microsoft.Rtc.WebComponent.Lis.2010\">"
        "<Entity>sip:alice@example.com</Entity><RSSI>0</RSSI></GetLocationsRequest>";
    const std::string soap = m_location->CreateSoapMessage(request);
    EXPECT_EQ(soap,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
              "    <soap:Body>\r\n"
              "        <GetLocationsRequest "
              "xmlns=\"urn:schema:Microsoft.Rtc.WebComponent.Lis.2010\">\r\n"
              "            <Entity>sip:alice@example.com</Entity>\r\n"
              "            <RSSI>0</RSSI>\r\n"
              "        </GetLocationsRequest>\r\n"
              "    </soap:Body>\r\n"
              "</soap:Envelope>\r\n");
    EXPECT_TRUE(WellFormed(soap)) << soap;

    EXPECT_EQ(m_location->CreateSoapMessage("<GetLocationsRequest>"), "");
    EXPECT_EQ(m_log.Count("CreateSoapMessage: XmlParser error."), 1u);
}

TEST_F(E911LocationTest, FindsTheOneGetLocationsResponse) {
    struct Case {
        const char* name;
        std::string received;
        bool found;
        const char* line;
    };
    const std::string one = Response("200", Presence("sip:alice@example.com"));
    const Case cases[] = {
        {"one", Soap(one), true, nullptr},
        {"bare", one, true, nullptr},
        {"none", Soap("<Fault/>"), false, "ExtractGetLocationsResponse: Cannot find the GetLocationsResponse."},
        {"two", Soap("<x>" + one + one + "</x>"), false,
         "ExtractGetLocationsResponse: Cannot find the GetLocationsResponse."},
        {"malformed", "<soap:Envelope", false,
         "ExtractGetLocationsResponse: Error in parsing the response data."},
        {"text", "not xml", false, "ExtractGetLocationsResponse: Error in parsing the response data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        std::string received = c.received;
        std::string out = "unchanged";
        EXPECT_EQ(m_location->ExtractGetLocationsResponse(received, out), c.found);
        if (c.found) {
            EXPECT_EQ(out.find("<GetLocationsResponse xmlns=\"urn:schema:Microsoft.Rtc.WebComponent.Lis.2010\">"),
                      out.find('\n') + 1)
                << out;
            EXPECT_EQ(zor::test::CountOf(out, "<presence "), 1u);
            EXPECT_EQ(out.find("Envelope"), std::string::npos);
            EXPECT_TRUE(WellFormed(out)) << out;
        } else {
            EXPECT_EQ(out, "unchanged");
            EXPECT_EQ(m_log.Count(c.line), 1u) << testing::PrintToString(m_log.Messages());
        }
    }
}

TEST_F(E911LocationTest, StoresTheFirstPresenceWithTheExtension) {
    std::string response =
        Response("200", Presence("sip:first@example.com") + Presence("sip:second@example.com"));
    m_location->GetPresence(response);
    ASSERT_TRUE(m_location->HasLocationInfo());
    const std::string& plain = m_location->GetLocationInfoString();
    const std::string& extended = m_location->GetLocationWithExtnInfoString();
    EXPECT_NE(plain.find("sip:first@example.com"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("sip:second@example.com"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("msftE911PidfExtn"), std::string::npos) << plain;
    EXPECT_NE(plain.find("<country>US</country>"), std::string::npos) << plain;
    EXPECT_TRUE(WellFormed(plain)) << plain;

    EXPECT_NE(extended.find("sip:first@example.com"), std::string::npos) << extended;
    EXPECT_EQ(zor::test::CountOf(extended, "<msftE911PidfExtn"), 1u) << extended;
    EXPECT_NE(extended.find("xmlns=\"urn:schema:Rtc.LIS.msftE911PidfExtn.2008\""), std::string::npos)
        << extended;
    EXPECT_NE(extended.find("<LocationPolicyTagID xmlns=\"urn:schema:Rtc.Lis.LocationPolicyTagID.2008\">"
                            "user-tagid</LocationPolicyTagID>"),
              std::string::npos)
        << extended;
    // The extension is the status's, after the location it already held.
    EXPECT_LT(extended.find("</geopriv>"), extended.find("<msftE911PidfExtn"));
    EXPECT_LT(extended.find("<msftE911PidfExtn"), extended.find("</status>"));
    EXPECT_LT(extended.find("<ConferenceUri"), extended.find("<LocationPolicyTagID"));
    EXPECT_TRUE(WellFormed(extended)) << extended;
}

TEST_F(E911LocationTest, ReplacesAnExtensionThePresenceHolds) {
    std::string response = Response(
        "200", Presence("sip:alice@example.com",
                        "<msftE911PidfExtn xmlns=\"urn:schema:Rtc.LIS.msftE911PidfExtn.2008\">"
                        "<ConferenceUri>sip:old@example.com</ConferenceUri>"
                        "<ConferenceMode>twoway</ConferenceMode></msftE911PidfExtn>"));
    m_location->GetPresence(response);
    const std::string& extended = m_location->GetLocationWithExtnInfoString();
    EXPECT_EQ(zor::test::CountOf(extended, "<msftE911PidfExtn"), 1u) << extended;
    EXPECT_EQ(extended.find("sip:old@example.com"), std::string::npos) << extended;
    EXPECT_EQ(extended.find("ConferenceMode"), std::string::npos) << extended;
    EXPECT_NE(extended.find(">user-tagid</LocationPolicyTagID>"), std::string::npos) << extended;
    // The location as delivered keeps what the service sent.
    EXPECT_NE(m_location->GetLocationInfoString().find("sip:old@example.com"), std::string::npos);
}

// Answers that carry no usable location leave the stored one as it was.
TEST_F(E911LocationTest, KeepsTheLocationOnAnswersWithoutOne) {
    std::string good = Response("200", Presence("sip:alice@example.com"));
    m_location->GetPresence(good);
    ASSERT_TRUE(m_location->HasLocationInfo());
    const std::string plain = m_location->GetLocationInfoString();
    const std::string extended = m_location->GetLocationWithExtnInfoString();
    struct Case {
        const char* name;
        std::string response;
        const char* line;
    };
    const Case cases[] = {
        {"400", Response("400", Presence("sip:x@example.com")),
         "GetPresence: GetLocationsResponse return error: 1."},
        {"404", Response("404", ""), "GetPresence: GetLocationsResponse return error: 2."},
        {"500", Response("500", ""), "GetPresence: GetLocationsResponse return error: 3."},
        {"no presence", Response("200", ""), "GetPresence: No presence information found."},
        {"no tuple",
         Response("200", "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:x@e\"/>"),
         "GetPresence: The presence has no tuple with a status."},
        {"tuple without status",
         Response("200",
                  "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"><tuple id=\"a\"/></presence>"),
         "GetPresence: The presence has no tuple with a status."},
        {"unknown code", Response("201", Presence("sip:x@example.com")), nullptr},
        {"no code",
         "<GetLocationsResponse xmlns=\"urn:schema:Microsoft.Rtc.WebComponent.Lis.2010\"/>",
         nullptr},
        {"not xml", "GetLocationsResponse", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        std::string response = c.response;
        m_location->GetPresence(response);
        EXPECT_EQ(m_location->GetLocationInfoString(), plain);
        EXPECT_EQ(m_location->GetLocationWithExtnInfoString(), extended);
        if (c.line != nullptr) {
            EXPECT_EQ(m_log.Count(c.line), 1u) << testing::PrintToString(m_log.Messages());
        } else {
            std::size_t failed = 0;
            for (const std::string& line : m_log.Messages()) {
                failed += line.rfind("GetPresence: Failed to create GetLocationsResponseDocument. "
                                     "Reason: ",
                                     0) == 0;
            }
            EXPECT_EQ(failed, 1u) << testing::PrintToString(m_log.Messages());
        }
    }
}

// The refresh comes once, four hours (test clock) after construction, on the
// dispatcher that made the client; it sends nothing.
TEST(E911LocationRefresh, RefreshesOnceAfterFourHours) {
    zor::base::test::SimulatedClock clock;
    zor::net::test::LogCapture log{"endpoint.e911location", Priority::Debug};
    auto dispatcher = zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::unique_ptr<E911Location> location;
    dispatcher->SyncCall([&] { location = std::make_unique<E911Location>("https://lis/", kTag); });
    const auto refreshes = [&] {
        std::size_t n = 0;
        dispatcher->SyncCall([&] { n = log.Count("OnLocationRefresh"); });
        return n;
    };
    clock.Advance(std::chrono::hours(4) - std::chrono::seconds(1));
    EXPECT_EQ(refreshes(), 0u);
    clock.Advance(std::chrono::seconds(1));
    for (int i = 0; i < 200 && refreshes() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(refreshes(), 1u);
    clock.Advance(std::chrono::hours(9));
    dispatcher->SyncCall([] {});
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(log.Count("[E911Location] RequestLocationInfo: Attempted to call http client with "
                        "unsupported authentication step."),
              1u);
    dispatcher->SyncCall([&] { location.reset(); });
    EXPECT_EQ(log.Count("~E911Location"), 1u);
}

}  // namespace
