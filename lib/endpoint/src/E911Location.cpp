/*
 * Turns a location server's answer into two stored texts: the caller's presence document as
 * received, and the same document extended with the location policy tag. A response enters at
 * on_success, is cut out of its envelope by ExtractGetLocationsResponse, and is read and extended
 * by GetPresence. CreateSoapMessage does the reverse wrapping for a request body. The object also
 * keeps the request parameters and credentials, and runs a refresh timer when it is made on a
 * dispatcher thread.
 */
#include "zor/msproto/E911Location.h"

#include <vector>

#include "zor/base/SecureWipe.h"
#include "zor/base/Timer.h"
#include "zor/webapi/lis/GetLocationsResponse.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlNamespace.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"
#include "zor/webapi/http_client_manager.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/Walker.h"
#include "zor/webapi/xmlbeansxx/XmlString.h"
#include "zor/webapi/xmlbeansxx/XmlTextTypes.h"

namespace zor::msproto {

const char* const kLisNamespace = "urn:schema:Microsoft.Rtc.WebComponent.Lis.2010";
const char* const kPidfNamespace = "urn:ietf:params:xml:ns:pidf";
const char* const kE911PidfExtnNamespace = "urn:schema:Rtc.LIS.msftE911PidfExtn.2008";
const char* const kLocationPolicyTagNamespace = "urn:schema:Rtc.Lis.LocationPolicyTagID.2008";

namespace {

namespace lis = urn::schema::Microsoft::Rtc::WebComponent::Lis::x2010;

constexpr unsigned kRefreshMilliseconds = 14'400'000;  // four hours
// The location request needs an authentication step the web client lacks.
void WarnNoAuthentication(zor::log::Category& log) {
    log.Warn("[E911Location] %s: Attempted to call http client with unsupported authentication step.",
             "RequestLocationInfo");
}

// Gives null for a parser error, for a missing document or root, and for a root that is not an
// element. Callers may therefore use asElement() on the root of a non-null result without a
// further test.
std::shared_ptr<zor::webapi::XmlDocument> Parse(const std::string& text) {
    zor::webapi::XmlParser parser;
    parser.m_skipWhitespaceText = true;
    parser.m_keepUtf8 = true;
    parser.startParsing();
    parser.continueParsing(text.data(), text.size());
    parser.stopParsing();
    if (parser.m_error || !parser.m_document || !parser.m_document->m_rootElement ||
        parser.m_document->m_rootElement->asElement() == nullptr) {
        return nullptr;
    }
    return parser.m_document;
}

std::string Write(const std::shared_ptr<zor::webapi::XmlDocument>& document) {
    zor::webapi::XmlStringWriter writer;
    writer.m_utf8 = true;
    writer.write(document);
    return std::move(writer.m_string);
}

}  // namespace

// Holds a plain pointer to its owner, which stays valid because the owner destroys the timer in
// its own destructor.
class E911Location::E911LocationRefreshTimer : public zor::base::Timer {
public:
    E911LocationRefreshTimer(boost::asio::io_context& loop, E911Location* owner)
        : zor::base::Timer(loop), m_owner(owner) {}
    // Shut down here and not left to the base destructor, because by then the OnExpired override
    // is no longer in place.
    ~E911LocationRefreshTimer() override { Shutdown(); }

private:
    void OnExpired() override { m_owner->OnLocationRefresh(); }

    E911Location* m_owner;
};

E911Location::E911Location(const std::string& locationServerUrl,
                           const std::string& locationPolicyTag)
    : m_log(zor::log::Category::GetInstance("endpoint.e911location")),
      m_url(locationServerUrl),
      m_tag(locationPolicyTag) {
    // Without a current dispatcher no timer is made, and the object then does no periodic refresh.
    if (auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        m_refreshTimer = std::make_unique<E911LocationRefreshTimer>(*dispatcher, this);
        m_refreshTimer->Start(kRefreshMilliseconds);
    }
}

E911Location::~E911Location() {
    m_log.Info("~E911Location");
    m_LocationInfoString.clear();
    // The timer goes first, so that no expiry reaches an object whose manager and credentials are
    // being taken down.
    m_refreshTimer.reset();
    m_manager.reset();
    zor::base::SecureWipe(m_password);
    zor::base::SecureWipe(m_user);
}

bool E911Location::RequestLocationInfo(const E911GetLocationParams& /*params*/,
                                       const std::string& /*user*/,
                                       const std::string& /*password*/) {
    WarnNoAuthentication(m_log);
    return false;
}

void E911Location::SaveE911LocationParams(const E911GetLocationParams& params,
                                          const std::string& user, const std::string& password) {
    // The old values are wiped before the assignment, which could otherwise free their buffer with
    // the text still in it. For the same reason the arguments must not refer to m_user or
    // m_password, as they would be wiped before being copied.
    zor::base::SecureWipe(m_user);
    zor::base::SecureWipe(m_password);
    m_user = user;
    m_password = password;
    m_params = params;
}

void E911Location::OnLocationRefresh() {
    m_log.Debug("OnLocationRefresh");
    WarnNoAuthentication(m_log);
}

// The body has to be XML text with a single root element, for example "<a/>", which ends up inside
// Body inside Envelope. If it does not parse, the result is an empty string.
std::string E911Location::CreateSoapMessage(const std::string& body) {
    auto document = std::make_shared<zor::webapi::XmlDocument>();
    zor::webapi::XmlElement* envelope =
        zor::webapi::createRootElement(document, zor::webapi::SOAP_NS, "Envelope");
    auto bodyNode = document->createElement("soap:Body");
    envelope->add(bodyNode);
    const auto parsed = Parse(body);
    if (!parsed) {
        m_log.Error("%s: XmlParser error.", "CreateSoapMessage");
        return {};
    }
    // The element belongs to the parsed document, so a copy is placed in the envelope's document.
    zor::webapi::appendCopy(bodyNode->asElement(), parsed->m_rootElement->asElement());
    return Write(document);
}

void E911Location::on_success(zor::webapi::http_client* client) {
    const int code = client->get_response_code();
    m_log.Debug("%s responseCode = %d", "on_success", code);
    if (code != 200) {
        // on_failure removes the client itself, hence the return: running on would remove it a
        // second time.
        on_failure(client);
        return;
    }
    std::string received = client->get_received_string();
    m_log.Trace("%s receivedData = %s", "on_success", received.c_str());
    std::string out;
    if (ExtractGetLocationsResponse(received, out)) {
        GetPresence(out);
    }
    // Removal comes last because the response code and text are read from the client before it;
    // the client should not be used after this.
    if (m_manager) {
        m_manager->RemoveHttpClient(client);
    }
}

void E911Location::on_failure(zor::webapi::http_client* client) {
    // The error text is fetched before the client is removed.
    std::string error;
    client->get_error_string(error);
    m_log.Debug("%s: Error = %s", "on_failure", error.c_str());
    if (m_manager) {
        m_manager->RemoveHttpClient(client);
    }
}

// Copies the response element into a document of its own, without the surrounding envelope. On
// failure out is left unchanged.
bool E911Location::ExtractGetLocationsResponse(std::string& received, std::string& out) {
    static constexpr const char* kName = "ExtractGetLocationsResponse";
    const auto document = Parse(received);
    if (!document) {
        m_log.Error("%s: Error in parsing the response data.", kName);
        return false;
    }
    std::vector<std::shared_ptr<zor::webapi::XmlNode>> found;
    document->getElements(found, false, zor::webapi::XmlNamespace::m_nullNamespace,
                          "GetLocationsResponse");
    // Exactly one match is accepted; none and two or more are both refused.
    if (found.size() != 1) {
        m_log.Error("%s: Cannot find the GetLocationsResponse.", kName);
        return false;
    }
    auto response = std::make_shared<zor::webapi::XmlDocument>();
    response->setRootElement(response->createCopy(found.front()->asElement()));
    out = Write(response);
    return true;
}

// Uses the first presence of the answer and the first tuple in it. Each early return, and a
// BeansException during the work, leaves the stored texts from an earlier answer in place.
void E911Location::GetPresence(std::string& response) {
    static constexpr const char* kName = "GetPresence";
    try {
        const lis::GetLocationsResponseDocument document =
            lis::GetLocationsResponseDocument::Factory::parse(response);
        const lis::GetLocationsResponseDocument_GetLocationsResponse answer =
            document.getGetLocationsResponse();
        const int code = answer.getReturnCode();
        // This is the code inside the answer's XML, separate from the HTTP status that on_success
        // has checked.
        if (code != lis::LisReturnCode::Enum::EV_200) {
            m_log.Error("%s: GetLocationsResponse return error: %d.", kName, code);
            return;
        }
        std::vector<xmlbeansxx::XmlObject> presences = answer.getPresenceList().getPresenceArray();
        if (presences.empty()) {
            m_log.Error("%s: No presence information found.", kName);
            return;
        }
        xmlbeansxx::XmlObject& presence = presences.front();
        const std::vector<xmlbeansxx::XmlObject> tuples = xmlbeansxx::Walker::getElemArray(
            presence, xmlbeansxx::QName::store(kPidfNamespace, "tuple"));
        xmlbeansxx::XmlObject status =
            tuples.empty() ? xmlbeansxx::XmlObject()
                           : xmlbeansxx::Walker::getElem(
                                 tuples.front(), xmlbeansxx::QName::store(kPidfNamespace, "status"),
                                 0);
        // Without a tuple's status there is no place for the extension, and a
        // location without it would be sent as if it carried the policy.
        if (tuples.empty() || !status.hasContents()) {
            m_log.Error("%s: The presence has no tuple with a status.", kName);
            return;
        }
        // Must be serialized before the extension is set below, because status is part of presence
        // and the change shows in the second text.
        std::string located;
        presence.serialize(located);

        xmlbeansxx::XmlObject extension;
        extension.DefaultInit(xmlbeansxx::QName::store(kE911PidfExtnNamespace, "msftE911PidfExtn"));
        xmlbeansxx::XmlAnyURI conferenceUri;
        conferenceUri.setStringValue("");
        xmlbeansxx::Walker::appendElem(
            extension, xmlbeansxx::QName::store(kE911PidfExtnNamespace, "ConferenceUri"),
            conferenceUri);
        xmlbeansxx::XmlString tag;
        tag.setStringValue(m_tag);
        xmlbeansxx::Walker::appendElem(
            extension, xmlbeansxx::QName::store(kLocationPolicyTagNamespace, "LocationPolicyTagID"),
            tag);
        // The extension goes in once both of its children are appended, and it is placed in the
        // status element, not directly under the presence.
        xmlbeansxx::Walker::setElem(
            status, xmlbeansxx::QName::store(kE911PidfExtnNamespace, "msftE911PidfExtn"), extension,
            0);
        std::string extended;
        presence.serialize(extended);

        // The members are assigned after both serializations have succeeded, so the two texts come
        // from the same answer.
        m_LocationInfoString = std::move(located);
        m_log.Debug("%s: m_LocationInfoString = %s", kName, m_LocationInfoString.c_str());
        m_LocationWithExtnInfo = std::move(extended);
        m_log.Debug("%s: m_LocationWithExtnInfo = %s", kName, m_LocationWithExtnInfo.c_str());
    } catch (const xmlbeansxx::BeansException& e) {
        m_log.Error("%s: Failed to create GetLocationsResponseDocument. Reason: %s", kName,
                    e.getMessage().c_str());
    }
}

}  // namespace zor::msproto
