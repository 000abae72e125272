/*
 * Applies server-provisioned settings to the endpoint through a host interface and decides how a
 * dialled URI is handled when it is an emergency number. SetProvisioningData keeps a copy of the
 * data, pushes encryption policy and port range to the host, and may start a location request
 * through RequestE911LocationInfo. DetectLyncEmergencyCall later reads that same copy and the
 * location object created by the request, so before any data has been accepted it works on the
 * initial m_data. The methods share this state without a lock and check m_sequence instead, which
 * means calls belong on one sequence.
 */
#include "endpoint/EndpointProvisioning.h"

#include <algorithm>

#include "zor/base/Ascii.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"

namespace endpoint {
namespace {

using zor::base::ascii::EqualsIgnoreCase;

struct RatePolicy {
    const char* name;
    std::uint32_t bandwidth;  // kbit/s
};

// Names are matched without regard to case. Each figure with a rate in its name is that rate plus
// 64, so "VGA-600K" gives 600 + 64 = 664; "default" has the same value as the VGA entry.
constexpr RatePolicy kRatePolicies[] = {
    {"default", 664},
    {"HD720P-1.5M", 1564},
    {"VGA-600K", 664},
    {"CIF-250K", 314},
};

// Offers and answers SRTP but lacks REJECT_NON_SRTP_OFFERS, so this mask does not ask for plain
// RTP offers to be refused. kRequireEncryption adds that flag and drops the best-effort one.
constexpr auto kSupportEncryption = static_cast<KDMediaEncryptionPolicy>(
    ENABLE_SRTP_OFFERS | ENABLE_SRTP_ANSWERS | USE_MS_BEST_EFFORT_SRTP);
constexpr auto kRequireEncryption = static_cast<KDMediaEncryptionPolicy>(
    ENABLE_SRTP_OFFERS | ENABLE_SRTP_ANSWERS | REJECT_NON_SRTP_OFFERS |
    ENABLE_SRTP_OFFERS_IN_200_RESPONSES);

// Bounds of the user part of a sip, sips or tel URI text: after the scheme,
// up to the "@" (or the end for a URI without a host).
bool UserPart(const std::string& url, std::size_t& begin, std::size_t& end) {
    // For "sip:+911@host" the colon is at 3, so begin is 4 and end is 8, the position of the "@".
    // For "tel:911" there is no "@" and end is the text length, 7. Without a colon the function
    // returns false and leaves both outputs untouched.
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    begin = colon + 1;
    const std::size_t at = url.find('@', begin);
    end = at == std::string::npos ? url.size() : at;
    return true;
}

}  // namespace

EndpointProvisioning::EndpointProvisioning(ProvisioningHost& host)
    : m_host(host), m_log(zor::log::Category::GetInstance("endpoint.provisioning")) {}

bool EndpointProvisioning::SetProvisioningData(const zor::msproto::ProvisioningData& data,
                                               bool overVerifiedTls) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Checked before anything is stored, so refused data leaves the earlier m_data, bandwidth and
    // host settings as they were.
    if (!overVerifiedTls) {
        m_log.Warn(
            "%s: provisioning that did not come over the registration's verified TLS "
            "connection is ignored",
            "SetProvisioningData");
        return false;
    }
    // Stored before the individual settings are applied, because emergency detection needs the
    // dial string and mask even when a later step is refused or fails.
    m_data = data;
    // Cleared first so that an unknown policy name ends with 0 and not with the bandwidth of an
    // earlier provisioning.
    m_provisionedBandwidth = 0;

    const auto rate = std::find_if(
        std::begin(kRatePolicies), std::end(kRatePolicies), [&](const RatePolicy& policy) {
            return EqualsIgnoreCase(policy.name, data.ucMaxVideoRateAllowed);
        });
    if (rate != std::end(kRatePolicies)) {
        m_provisionedBandwidth = rate->bandwidth;
        m_log.Debug("%s: setting provisioned bandwidth to %u", "SetProvisioningData",
                    m_provisionedBandwidth);
    } else {
        m_log.Info("%s: Unknown provisioned resolution & rate policy \"%s\"", "SetProvisioningData",
                   data.ucMaxVideoRateAllowed.c_str());
    }

    const std::string& encryption = data.ucPC2PCAVEncryption;
    if (EqualsIgnoreCase(encryption, "SupportEncryption")) {
        m_host.SetMediaEncryptionPolicy(kSupportEncryption);
    } else if (EqualsIgnoreCase(encryption, "RequireEncryption")) {
        m_host.SetMediaEncryptionPolicy(kRequireEncryption);
    } else if (EqualsIgnoreCase(encryption, "DoNotSupportEncryption")) {
        // Turning SRTP off is left to the local configuration.
        m_log.Info(
            "%s: provisioned encryption requirements \"%s\" not applied; the local media "
            "encryption policy stays",
            "SetProvisioningData", encryption.c_str());
    } else {
        // An empty or unrecognised value makes no call to the host, so the policy it already has
        // remains in force.
        m_log.Info("Unknown provisioned encryption requirements: %s", encryption.c_str());
    }

    if (data.ucPortRangeEnabled) {
        // The host judges the pair before it is set; a refused range is only logged, and the
        // remaining provisioning goes on.
        if (m_host.portRangeCheck(data.ucMinMediaPort, data.ucMaxMediaPort)) {
            m_host.SetRTPPortRange(data.ucMinMediaPort, data.ucMaxMediaPort);
        } else {
            m_log.Warn("%s: provisioned media port range %u-%u refused", "SetProvisioningData",
                       data.ucMinMediaPort, data.ucMaxMediaPort);
        }
    }

    // A failed location request does not turn the result into false: true means the data was
    // accepted, not that each part of it took effect.
    if (m_host.GetEngineRemoteMode() != 1 && !data.lisInternalUrl.empty()) {
        if (!RequestE911LocationInfo(data.lisInternalUrl, data.LocationPolicyTagID)) {
            m_log.Error("%s: RequestE911LocationInfo failed.", "SetProvisioningData");
        }
    }
    return true;
}

bool EndpointProvisioning::RequestE911LocationInfo(const std::string& lisUrl,
                                                   const std::string& locationPolicyTagId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    static constexpr const char* kName = "RequestE911LocationInfo";
    m_log.Debug("%s: lisUrl = %s", kName, lisUrl.c_str());
    if (lisUrl.empty()) {
        m_log.Error("%s: The URL for the Location Information Server is empty.", kName);
        return false;
    }
    // Server mode and registration are both tested before the credentials are fetched, since the
    // request is made with the registrar's user and password.
    if (m_host.GetSIPCompatibilityMode() != KDCM_LyncServer) {
        m_log.Error("%s: Not KDCM_LyncServer mode.", kName);
        return false;
    }
    if (!m_host.IsRegistered()) {
        m_log.Error("%s: Not registered.", kName);
        return false;
    }
    const std::string user = m_host.GetRegistrarUser();
    const std::string password = m_host.GetRegistrarPassword();
    // The assignment replaces the previous location object even when the host returns null, so
    // after such a failure no older location is left to attach to a call.
    m_e911Location = m_host.MakeE911Location(lisUrl, locationPolicyTagId);
    if (!m_e911Location) {
        return false;
    }
    // GetE911Params may return early or leave fields alone, so the member is emptied first;
    // otherwise the MAC or access point of an earlier request could be sent again.
    m_params = {};
    GetE911Params(m_params);
    return m_e911Location->RequestLocationInfo(m_params, user, password);
}

void EndpointProvisioning::GetE911Params(zor::msproto::E911GetLocationParams& params) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Without a registration there is no local address to match, and params stays as the caller
    // passed it.
    if (!m_host.IsRegistered()) {
        return;
    }
    const std::string localAddress = m_host.GetRegistrationLocalAddress();
    m_log.Debug("%s: localAddress = %s", "GetE911Params", localAddress.c_str());
    params.Entity = m_host.GetRegistrationAor();
    // Without an interface holding the address, the address is all there is.
    params.IP = localAddress;
    for (const auto& info : m_host.GetCurrentNetworkInterfaces()) {
        if (!info) {
            continue;
        }
        for (const zor::net::inet_address& address : info->addresses) {
            // The interface is found by comparing address text with the address used for
            // registration. The first match fills the parameters and ends the search.
            if (address.to_address_string() != localAddress) {
                continue;
            }
            params.MAC = info->hardwareAddress;
            params.IP = address.to_address_string();
            params.SubnetID.clear();
            // The subnet is computed for IPv4 only; for other addresses SubnetID stays empty. Both
            // operands are in network byte order, so they can be combined directly: a last octet
            // of 37 under a mask octet of 0 becomes 0.
            if (address.is_v4() && info->netmask.is_v4()) {
                const std::uint32_t subnet = address.ipv4_address().sin_addr.s_addr &
                                             info->netmask.ipv4_address().sin_addr.s_addr;
                params.SubnetID =
                    zor::net::inet_address::net_addr_to_ipv4(subnet, 0).to_address_string();
            }
            // Wired interfaces get an empty access point and a signal of 0, so no wireless values
            // survive from the caller's structure.
            if (info->wireless) {
                params.WAPBSSID = info->accessPoint;
                params.RSSI = static_cast<std::int64_t>(info->signalQuality);
            } else {
                params.WAPBSSID.clear();
                params.RSSI = 0;
            }
            return;
        }
    }
}

void EndpointProvisioning::Destroy() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Afterwards DetectLyncEmergencyCall still recognises numbers but has no location to attach.
    m_e911Location.reset();
}

EmergencyCallDecision EndpointProvisioning::DetectLyncEmergencyCall(
    const std::string& requestUrl) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    EmergencyCallDecision decision;
    if (!m_data.EnhancedEmergencyServicesEnabled) {
        return decision;
    }
    std::size_t begin = 0;
    std::size_t end = 0;
    if (UserPart(requestUrl, begin, end)) {
        // The plus sign is stripped so that "+911" and "911" compare equal, then anything from the
        // first ";" is cut: "911;phone-context=x" becomes "911". Without a ";" find returns npos
        // and substr keeps the whole text.
        std::string number = zor::base::trim(requestUrl.substr(begin, end - begin), "+");
        number = number.substr(0, number.find(';'));
        bool replaced = false;
        // An empty user part is no number.
        if (!number.empty()) {
            if (number == m_data.EmergencyDialString) {
                decision.emergency = true;
            } else if (std::find(m_data.EmergencyDialMask.begin(), m_data.EmergencyDialMask.end(),
                                 number) != m_data.EmergencyDialMask.end()) {
                // A number from the mask is exchanged for the dial string. With dial string "911"
                // and "112" in the mask, "sip:112@host" becomes "sip:+911@host" and the display
                // name becomes "+911".
                decision.emergency = true;
                number = m_data.EmergencyDialString;
                replaced = true;
            }
        }
        if (decision.emergency) {
            number = "+" + number;
        }
        if (replaced || decision.emergency) {
            decision.rewrite = true;
            decision.remoteUri = requestUrl.substr(0, begin) + number + requestUrl.substr(end);
            decision.displayName = number;
        }
    }
    // An emergency call gets the location whenever one is held; other calls get it only if
    // UseLocationForE911Only is off. Remote mode 1 excludes it in both cases, matching the test
    // that skips the request.
    if ((decision.emergency || !m_data.UseLocationForE911Only) &&
        m_host.GetEngineRemoteMode() != 1 && m_e911Location && m_e911Location->HasLocationInfo()) {
        decision.location = m_e911Location->GetLocationWithExtnInfoString();
    }
    // A missing location is only logged; the decision still marks the call as an emergency.
    if (decision.emergency && decision.location.empty()) {
        m_log.Warn("%s: Emergency call without location information.", "DetectLyncEmergencyCall");
    }
    return decision;
}

}  // namespace endpoint
