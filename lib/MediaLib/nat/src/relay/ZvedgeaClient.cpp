/*
 * Fetches media relay credentials with a SIP SERVICE request whose body is XML, checks the XML
 * answer and looks up the addresses of the relays it names. Control runs from requestCredentials
 * to requestCred, comes back through the service client into OnServiceResponse, and goes on
 * through ReadResponse and Resolve to dnsLookupDone. The list in m_relays is filled by
 * ReadResponse, completed by the DNS listeners and handed out at the end. The outcome is either
 * OnMediaRelayInfoListObtained or, through Fail, OnMediaRelayRequestFailed. Cancel only sets a
 * flag and passes the cancel on to a running request; the flag is read before a retry, before the
 * lookups and after the last of them.
 */
#include "zor/fwt/ZvedgeaClient.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include "zor/base/Ascii.h"
#include "zor/base/Base64.h"
#include "zor/base/DecimalReader.h"
#include "zor/base/SecureWipe.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/dns/AresLookupService.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/net/inet_address.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServiceClient.h"
#include "zor/sip/SipURL.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"

namespace zor::fwt {

using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;

// Forwards the SERVICE results to the client that made it.
class ZvedgeaSipServiceClient : public zor::sip::SipServiceClient {
public:
    // The owner is a plain pointer that is not kept alive from here, so the owner has to call
    // Detach before it goes; its destructor does so through ReleaseServiceRequest.
    ZvedgeaSipServiceClient(ZvedgeaClient* owner, const zor::sip::IEndpointInfo* endpoint,
                            const SipAddress& from, const SipAddress& to, const SipURL* proxy,
                            const std::shared_ptr<SipAuthentication>& authentication)
        : SipServiceClient(endpoint, from, to, proxy, authentication), m_owner(owner) {}

    // Set when the owner lets go, so a late callback reaches nobody.
    void Detach() { m_owner = nullptr; }

protected:
    // The owner detaches this object during the call, so m_owner is already null when the call
    // returns and must not be used after it.
    void OnServiceResponse(const std::shared_ptr<SipResponse>& response) override {
        if (m_owner != nullptr) {
            m_owner->OnServiceResponse(response);
        }
    }
    void OnServiceFailed() override {
        if (m_owner != nullptr) {
            m_owner->OnServiceFailed();
        }
    }
    void onConnectionError(ConnectionError error) override {
        if (m_owner != nullptr) {
            m_owner->OnConnectionError(error);
        }
    }
    void OnGenericFailure(const std::shared_ptr<SipResponse>& response) override {
        // A failure response the client did not handle itself is final too.
        OnServiceResponse(response);
    }

private:
    ZvedgeaClient* m_owner;
};

// Resolves one relay's host; destroys itself after its callback.
class ZvedgeaDNSListener : public zor::net::dns::HostNameAsyncDNSLookupListener {
public:
    // Both pointers are borrowed. `relay` points at an entry of the client's list, so that list
    // must neither change nor be released while a lookup is pending.
    ZvedgeaDNSListener(ZvedgeaClient* client, MediaRelayInfo* relay)
        : m_client(client), m_relay(relay) {}

    void OnHostNameLookupSuccessful(const std::string&,
                                    const std::vector<zor::net::inet_address>& addresses) override {
        m_relay->addresses = addresses;
        Done();
    }
    // A failed lookup leaves the relay's addresses empty but still has to be counted down, or the
    // client would wait for it without end.
    void OnHostNameLookupFailure(const std::string&, zor::net::dns::LookupError) override {
        Done();
    }

private:
    // The client pointer is copied out first, because the members are gone after `delete this`.
    // The client is told last, since that call may finish the request and release the list m_relay
    // points into.
    void Done() {
        ZvedgeaClient* client = m_client;
        delete this;
        client->dnsLookupDone();
    }

    ZvedgeaClient* m_client;
    MediaRelayInfo* m_relay;
};

// Shared by all clients in the process, so two of them running at once do not use the same request
// id. The increment comes before the read, so the first id is 1.
std::atomic<unsigned> ZvedgeaClient::s_req_serial_n{0};

namespace {

constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
// ReadResponse logs under this name too, as it is one step of OnServiceResponse.
constexpr char kFn[] = "OnServiceResponse";

// Built on first use, so it does not depend on the order in which static objects of other source
// files are initialised.
const XmlNamespace& Mras() {
    static const XmlNamespace ns("", kMrasNamespace);
    return ns;
}

// An address without a URL gives empty text, so the attribute is still written, with an empty
// value.
std::string UriText(const SipAddress& address) {
    return address.GetURL() != nullptr ? address.GetURL()->ToString() : std::string();
}

std::string TextOf(const XmlElement* element) {
    return zor::webapi::getText(element, true);
}

// Base64 text to bytes; false for malformed text.
bool DecodeBase64(const std::string& text, std::string& out) {
    // `out` is written only on success. The decoder's buffer belongs to this function, which has
    // to free it with delete[].
    std::size_t length = 0;
    unsigned char* bytes = zor::base::b64_decode(text, &length);
    if (bytes == nullptr) {
        return false;
    }
    // Copied by length and not as a C string, so zero bytes within the decoded value are kept.
    out.assign(reinterpret_cast<const char*>(bytes), length);
    // The buffer holds a user name or password in clear, so it is overwritten before it goes back
    // to the heap.
    zor::base::SecureWipe(bytes, length);
    delete[] bytes;
    return true;
}

// "1".."65535", or 0 for an absent element; nothing for anything else.
std::optional<std::uint16_t> ReadPort(const XmlElement* element) {
    if (element == nullptr) {
        return std::uint16_t{0};
    }
    const auto port = zor::base::ReadDecimal<std::uint16_t>(TextOf(element));
    // A written "0" is refused, so that 0 in a result can only mean that the element is absent.
    // "443" gives 443, while "0" gives nothing.
    if (!port || *port == 0) {
        return std::nullopt;
    }
    return port;
}

}  // namespace

ZvedgeaClient::ZvedgeaClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& from,
                             const SipAddress& to, const SipURL* outboundProxy,
                             const std::shared_ptr<SipAuthentication>& authentication)
    : m_endpoint(endpoint),
      m_from(from),
      m_to(to),
      m_outboundProxy(outboundProxy),
      m_authentication(authentication),
      m_requestTo(to),
      m_log(zor::log::Category::GetInstance("ice.fwt.zvedgea")) {}

// Detaches the service client, which may outlive this object by one dispatcher turn and would
// otherwise call into a destroyed owner.
ZvedgeaClient::~ZvedgeaClient() {
    ReleaseServiceRequest();
}

// The identity is stored because a retry with a lower version builds its body from it again.
void ZvedgeaClient::requestCredentials(const SipAddress& identity) {
    m_identity = identity;
    requestCred();
}

// Reports nothing by itself: the failure callback comes when the response arrives or the last
// lookup ends. During the lookups the service request is already released, so the flag alone takes
// effect. None of the methods here clears the flag again.
void ZvedgeaClient::Cancel() {
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    if (m_serviceRequest) {
        m_serviceRequest->Cancel();
    }
}

// Must run after requestCred has drawn the new m_requestId, since that id goes into the body twice
// and ReadResponse compares it with the answer's requestID. The version is the current m_version,
// so 2 is sent as "2.0".
std::string ZvedgeaClient::BuildRequest() const {
    using namespace zor::webapi;
    auto document = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(document, Mras(), "request");
    const std::string id = std::to_string(m_requestId);
    // Ten digits for the largest 32-bit number, ".0" and the terminator take 13 bytes, so 16 are
    // enough.
    char version[16];
    std::snprintf(version, sizeof version, "%u.0", static_cast<unsigned>(m_version));
    root->add(document->createAttribute("requestID", id));
    root->add(document->createAttribute("version", version));
    root->add(document->createAttribute("to", UriText(m_requestTo)));
    root->add(document->createAttribute("from", UriText(m_from)));
    root->add(document->getNamespace("xsi", kXsiNamespace));
    XmlElement* credentials = createChildNode(document, Mras(), root, "credentialsRequest");
    credentials->add(document->createAttribute("credentialsRequestID", id));
    appendNameValue(credentials, XmlNamespace::m_nullNamespace, "identity", UriText(m_identity));
    appendNameValue(credentials, XmlNamespace::m_nullNamespace, "duration",
                    std::to_string(kRequestedDuration));
    XmlStringWriter writer;
    writer.write(document);
    return writer.m_string;
}

void ZvedgeaClient::requestCred() {
    // A retry draws a new id as well, so an answer to the earlier attempt no longer matches in
    // ReadResponse.
    m_requestId = ++s_req_serial_n;
    m_log.Debug("%s (%s) req_id=%u", "requestCred", m_identity.ToString().c_str(), m_requestId);
    // Detaches a request that may still be running, so its callbacks cannot be taken for those of
    // the new one. On a retry OnServiceResponse has released it already and this does nothing.
    ReleaseServiceRequest();
    try {
        m_serviceRequest = std::make_shared<ZvedgeaSipServiceClient>(
            this, m_endpoint, m_from, m_to, m_outboundProxy, m_authentication);
        std::string body = BuildRequest();
        m_serviceRequest->ServiceRequest(new SipMediaRelayAuthPayload(std::move(body)), {});
    } catch (const std::bad_alloc&) {
        ReleaseServiceRequest();
    }
}

void ZvedgeaClient::ReleaseServiceRequest() {
    if (!m_serviceRequest) {
        return;
    }
    // Comes before the reference is given up, so a callback that arrives before the posted release
    // finds no owner.
    m_serviceRequest->Detach();
    // The move leaves m_serviceRequest empty, which makes a second call harmless and lets
    // requestCred store a new request straight away.
    std::shared_ptr<ZvedgeaSipServiceClient> request = std::move(m_serviceRequest);
    // Its callback may be on the stack: it goes on the next turn.
    if (auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        dispatcher->Post([request = std::move(request)]() mutable { request.reset(); });
    }
}

// The callback comes last, and the callers here return right after Fail, so nothing of this object
// is used once the failure has been reported.
void ZvedgeaClient::Fail() {
    m_relays.reset();
    OnMediaRelayRequestFailed();
}

void ZvedgeaClient::OnServiceFailed() {
    m_log.Debug("%s: req_id=%u", "OnServiceFailed", m_requestId);
    ReleaseServiceRequest();
    Fail();
}

void ZvedgeaClient::OnConnectionError(zor::sip::SipFullClient::ConnectionError error) {
    m_log.Debug("%s: req_id=%u, err=%d", "OnConnectionError", m_requestId, static_cast<int>(error));
    ReleaseServiceRequest();
    Fail();
}

void ZvedgeaClient::OnServiceResponse(const std::shared_ptr<SipResponse>& response) {
    m_log.Debug("%s: req_id=%u", kFn, m_requestId);
    ReleaseServiceRequest();
    // A missing response counts as status 0 and so takes the failure path; past the check below
    // the response is known to be non-null.
    const unsigned status = response ? response->GetStatus().GetCode() : 0;
    if (status != 200) {
        // A 501 answer makes the client try the next lower version until version 1 is reached.
        // Starting from 3, it sends "3.0", "2.0" and "1.0", and a 501 to the last one is reported
        // as a failure.
        if (status == 501 && m_version > 1) {
            --m_version;
            if (m_cancelled) {
                Fail();
            } else {
                requestCred();
            }
            return;
        }
        m_log.Notice("%s: SIP response status %u", kFn, status);
        Fail();
        return;
    }
    if (!ReadResponse(response)) {
        Fail();
        return;
    }
    // Reached only after ReadResponse returned true, which means that m_relays is set, though it
    // may be empty.
    if (m_relays->empty()) {
        m_log.Notice("%s: no valid media relays", kFn);
        Fail();
        return;
    }
    if (m_cancelled) {
        Fail();
        return;
    }
    Resolve();
}

// Needs a non-null response. It returns false at the first fault in the credentials part, before
// the new list is made; a fault in a single relay only drops that relay.
bool ZvedgeaClient::ReadResponse(const std::shared_ptr<SipResponse>& response) {
    const std::shared_ptr<SipPayload>& body = response->m_pPayload;
    if (!body || body->GetMediaType().GetType() != SipMediaType::TYPE_APPLICATION ||
        body->GetMediaType().GetSubType() != SipMediaType::SUBTYPE_MSRTC_MEDIA_RELAY_AUTH_XML) {
        m_log.Notice("%s: bad payload type", kFn);
        return false;
    }
    const std::string& text = body->GetData();
    zor::webapi::XmlParser parser;
    parser.startParsing();
    parser.continueParsing(text.data(), text.size());
    parser.stopParsing();
    if (parser.m_error || !parser.m_document) {
        m_log.Notice("%s: failed to parse XML, line %d: %s", kFn, parser.m_errorLine,
                     parser.m_errorMessage.c_str());
        return false;
    }
    const auto& rootNode = parser.m_document->m_rootElement;
    // A root node that is not an element yields null here, which the next check reports as plain
    // text.
    const XmlElement* root = rootNode ? rootNode->asElement() : nullptr;
    if (root == nullptr) {
        m_log.Notice("%s: plain text in response", kFn);
        return false;
    }
    if (!root->m_name || root->m_name->m_localName != "response") {
        m_log.Notice("%s: root element of XML is not <response>", kFn);
        return false;
    }
    // Attributes without a prefix belong to no namespace in XML, so they are looked up with the
    // null namespace, while the elements below are looked up in Mras().
    const XmlNamespace& none = XmlNamespace::m_nullNamespace;
    // An answer without reasonPhrase is accepted; only one that is present and differs from "OK"
    // ends the reading.
    if (const auto* reason = root->getAttribute(true, none, "reasonPhrase");
        reason != nullptr && reason->m_value != "OK") {
        m_log.Notice("%s: server indicated error with reasonPhrase='%s'", kFn,
                     reason->m_value.c_str());
        return false;
    }
    const auto* requestId = root->getAttribute(true, none, "requestID");
    // An absent attribute becomes empty text, so one message below covers both the missing and the
    // wrong id.
    const std::string idText = requestId != nullptr ? requestId->m_value : std::string();
    const auto id = zor::base::ReadDecimal<std::uint32_t>(idText);
    if (!id || *id != m_requestId) {
        m_log.Notice("%s: missing or mismatching request id '%s', expected '%u'", kFn,
                     idText.c_str(), m_requestId);
        return false;
    }
    const XmlElement* credentialsResponse = findChild(root, Mras(), "credentialsResponse");
    if (credentialsResponse == nullptr) {
        m_log.Notice("%s: missing <credentialsResponse>", kFn);
        return false;
    }
    const XmlElement* credentials = findChild(credentialsResponse, Mras(), "credentials");
    if (credentials == nullptr) {
        m_log.Notice("%s: missing <credentials>", kFn);
        return false;
    }
    std::string username;
    std::string password;
    const XmlElement* user = findChild(credentials, Mras(), "username");
    if (user == nullptr) {
        m_log.Notice("%s: missing <username>", kFn);
        return false;
    }
    if (!DecodeBase64(TextOf(user), username)) {
        // The text itself is kept out of the log, here and for the password.
        m_log.Notice("%s: malformed base-64 encoding in username: '%s'", kFn, "***");
        return false;
    }
    const XmlElement* pass = findChild(credentials, Mras(), "password");
    if (pass == nullptr) {
        m_log.Notice("%s: missing <password>", kFn);
        return false;
    }
    if (!DecodeBase64(TextOf(pass), password)) {
        m_log.Notice("%s: malformed base-64 encoding in password: '%s'", kFn, "***");
        return false;
    }
    const XmlElement* realmElement = findChild(credentials, Mras(), "realm");
    // The realm is optional and stays empty when absent, unlike user name, password and duration.
    const std::string realm = realmElement != nullptr ? TextOf(realmElement) : std::string();
    const XmlElement* durationElement = findChild(credentials, Mras(), "duration");
    if (durationElement == nullptr) {
        m_log.Notice("%s: missing <duration>", kFn);
        return false;
    }
    const std::string durationText = TextOf(durationElement);
    // The accepted range is 1 to kMaxDuration; a duration of 0 is refused by the second check.
    const auto duration = zor::base::ReadDecimal<std::int32_t>(durationText, kMaxDuration);
    if (!duration || *duration < 1) {
        m_log.Notice("%s: bad <duration> value '%s'", kFn, durationText.c_str());
        return false;
    }

    m_relays = std::make_shared<MediaRelayInfoList>();
    const XmlElement* list = findChild(credentialsResponse, Mras(), "mediaRelayList");
    // The step to the next relay stands in the loop header, so a `continue` in the body skips one
    // bad entry and still moves on. With no mediaRelayList the loop does not run and the empty
    // list is reported by OnServiceResponse.
    for (const XmlElement* relay = list ? findChild(list, Mras(), "mediaRelay") : nullptr;
         relay != nullptr; relay = findNext(list, relay, Mras(), "mediaRelay", false)) {
        const XmlElement* location = findChild(relay, Mras(), "location");
        if (location == nullptr) {
            m_log.Notice("%s: missing <location> in media relay", kFn);
            continue;
        }
        // The host name is preferred to the direct address. Both end up in info.hostName, and
        // Resolve tells them apart.
        const XmlElement* host = findChild(relay, Mras(), "hostName");
        if (host == nullptr) {
            host = findChild(relay, Mras(), "directIPAddress");
        }
        if (host == nullptr) {
            m_log.Notice("%s: missing <hostName> or <directIPAddress>", kFn);
            continue;
        }
        const std::string hostName = TextOf(host);
        if (hostName.empty()) {
            m_log.Notice("%s: empty host name", kFn);
            continue;
        }
        const XmlElement* udp = findChild(relay, Mras(), "udpPort");
        const auto udpPort = ReadPort(udp);
        if (!udpPort) {
            // ReadPort gives nothing only for an element that is present, so `udp` is not null
            // here; the same holds for `tcp` below.
            m_log.Notice("%s: bad UDP port number '%s'", kFn, TextOf(udp).c_str());
            continue;
        }
        const XmlElement* tcp = findChild(relay, Mras(), "tcpPort");
        const auto tcpPort = ReadPort(tcp);
        if (!tcpPort) {
            m_log.Notice("%s: bad TCP port number '%s'", kFn, TextOf(tcp).c_str());
            continue;
        }
        // One port is enough: a relay with udpPort 3478 and no tcpPort is kept with tcpPort 0, and
        // only a relay with neither is dropped.
        if (*udpPort == 0 && *tcpPort == 0) {
            m_log.Notice("%s: missing UDP or TCP port number", kFn);
            continue;
        }
        MediaRelayInfo info;
        info.hostName = hostName;
        info.udpPort = *udpPort;
        info.tcpPort = *tcpPort;
        // Anything but "intranet", in upper or lower case, counts as internet, so "Intranet" gives
        // false and an empty location gives true.
        info.isInternet = !zor::base::ascii::EqualsIgnoreCase(TextOf(location), "intranet");
        info.type = MEDIA_RELAY_MS_EDGE;
        // The answer holds one set of credentials, which is copied into each relay along with its
        // duration.
        info.realm = realm;
        info.username = username;
        info.password = password;
        info.duration = *duration;
        m_relays->push_back(std::move(info));
    }
    // The entries have their own copies by now, so the local one can be overwritten.
    zor::base::SecureWipe(password.data(), password.size());
    return true;
}

void ZvedgeaClient::Resolve() {
    // The count starts at 1 for the loop itself, so a lookup that answers before the loop ends
    // cannot bring it to 0 and release the list in use here. With two named hosts it rises to 3,
    // and the two answers and the call after the loop take it back to 0.
    m_pendingLookups = 1;
    for (MediaRelayInfo& relay : *m_relays) {
        bool error = false;
        const auto numeric = zor::net::inet_address::from_string(relay.hostName, error);
        // A numeric address needs no lookup. One that parses but is unspecified is not used and
        // goes to the lookup like a name.
        if (!error && numeric && numeric->is_address_specified()) {
            relay.addresses.push_back(*numeric);
            continue;
        }
        try {
            // Made for the first relay that needs it and shared by the rest. If that throws, only
            // this relay is left without addresses; it has not been counted yet, so the count
            // stays right.
            if (!m_lookup) {
                m_lookup =
                    zor::net::dns::AresWrapper::AresLookupService::get_instance()->new_lookup(
                        true, zor::net::dns::IDNSLookupService::default_group);
            }
        } catch (const std::exception& e) {
            m_log.Notice("%s: cannot look up '%s': %s", "Resolve", relay.hostName.c_str(),
                         e.what());
            continue;
        }
        // Counted before the call, so an answer given within the call finds its lookup already
        // counted.
        ++m_pendingLookups;
        // The listener deletes itself after its callback, so no pointer to it is kept.
        m_lookup->lookup_host_name(relay.hostName, new ZvedgeaDNSListener(this, &relay), 0);
    }
    // Takes back the count held by the loop. If no lookup was started, the request finishes right
    // here.
    dnsLookupDone();
}

void ZvedgeaClient::dnsLookupDone() {
    // Called once for each lookup and once by Resolve; only the call that reaches 0 goes on.
    if (--m_pendingLookups != 0) {
        return;
    }
    m_lookup.reset();
    bool usable = false;
    for (const MediaRelayInfo& relay : *m_relays) {
        // One relay with an address is enough. Relays without any are not removed and are handed
        // out with the rest.
        usable = usable || !relay.addresses.empty();
    }
    if (m_cancelled) {
        // Nobody waits for a cancelled result.
        Fail();
        return;
    }
    if (!usable) {
        m_log.Notice("%s: no valid media relays (none have IP addresses)", "dnsLookupDone");
        Fail();
        return;
    }
    m_log.Notice("%s: got media relay(s)", "dnsLookupDone");
    // Moved to a local first, so m_relays is already empty if the receiver starts another request,
    // and the list lives on until the callback returns.
    std::shared_ptr<MediaRelayInfoList> list = std::move(m_relays);
    OnMediaRelayInfoListObtained(list);
}

}  // namespace zor::fwt
