#pragma once

// Media relays and their TURN credentials from the edge server of a
// Microsoft deployment: one SIP SERVICE with a media relay authentication
// request, the answer turned into a list of edge relays (type 3), their host
// names resolved. The owner derives and takes the result in one of the two
// callbacks; every attempt ends in exactly one of them, which is the last
// thing the client does (the owner may destroy it there).
//
// Runs on the engine's default dispatcher thread; not locked.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/fwt/MediaRelayInfo.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipFullClient.h"

class SipAuthentication;
class SipResponse;
class SipURL;

namespace zor::log {
class Category;
}
namespace zor::net::dns {
class IAsyncDNSLookup;
}
namespace zor::sip {
class IEndpointInfo;
}

namespace zor::fwt {

class ZvedgeaSipServiceClient;
class ZvedgeaDNSListener;

// The media relay authentication namespace of [MS-MRAS].
inline constexpr char kMrasNamespace[] = "http://schemas.microsoft.com/2006/09/sip/mrasp";

class ZvedgeaClient {
public:
    // Credentials asked for, in minutes.
    static constexpr unsigned kRequestedDuration = 480;
    static constexpr std::int32_t kMaxDuration = 10000000;

    ZvedgeaClient(const zor::sip::IEndpointInfo* endpoint, const SipAddress& from,
                  const SipAddress& to, const SipURL* outboundProxy,
                  const std::shared_ptr<SipAuthentication>& authentication);
    virtual ~ZvedgeaClient();

    ZvedgeaClient(const ZvedgeaClient&) = delete;
    ZvedgeaClient& operator=(const ZvedgeaClient&) = delete;

    void requestCredentials(const SipAddress& identity);
    // Lets an answer in flight end in failure and ends the transaction early.
    void Cancel();

    std::uint32_t GetRequestId() const { return m_requestId; }
    int GetVersion() const { return m_version; }
    bool IsCancelled() const { return m_cancelled; }

    // The next request id of the process (the first is 1).
    static std::atomic<unsigned> s_req_serial_n;

protected:
    virtual void OnMediaRelayInfoListObtained(const std::shared_ptr<MediaRelayInfoList>& list) = 0;
    virtual void OnMediaRelayRequestFailed() = 0;

private:
    friend class ZvedgeaSipServiceClient;
    friend class ZvedgeaDNSListener;

    void requestCred();
    // The document of one request, as text.
    std::string BuildRequest() const;
    void OnServiceResponse(const std::shared_ptr<SipResponse>& response);
    void OnServiceFailed();
    void OnConnectionError(zor::sip::SipFullClient::ConnectionError error);
    // Builds m_relays from a 200 answer's body; false (logged) when it fails.
    bool ReadResponse(const std::shared_ptr<SipResponse>& response);
    void Resolve();
    void dnsLookupDone();
    // The service request goes after its callback has returned.
    void ReleaseServiceRequest();
    void Fail();

    std::shared_ptr<MediaRelayInfoList> m_relays;
    const zor::sip::IEndpointInfo* m_endpoint;
    SipAddress m_from;
    SipAddress m_to;
    const SipURL* m_outboundProxy;
    std::shared_ptr<SipAuthentication> m_authentication;
    SipAddress m_requestTo;
    zor::log::Category& m_log;
    std::uint32_t m_requestId = 0;
    int m_version = 2;
    SipAddress m_identity;
    std::shared_ptr<zor::net::dns::IAsyncDNSLookup> m_lookup;
    int m_pendingLookups = 0;
    std::shared_ptr<ZvedgeaSipServiceClient> m_serviceRequest;
    bool m_cancelled = false;
};

}  // namespace zor::fwt
