// A stream's ICE state (RFC 5245, TCP candidates of RFC 6544): the
// credentials and candidates it writes and reads, and the host candidates it
// reports for gathering.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SdpAttributeReading.h"
#include "zor/base/SecureWipe.h"
#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

namespace endpoint {

// --- The ICE state ---

std::size_t IceStream::CredentialsKeyHash::operator()(const CredentialsKey& key) const noexcept {
    const std::size_t a = std::hash<std::string>{}(key.first);
    const std::size_t b = std::hash<std::string>{}(key.second);
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

IceStream::IceStream() {
    remoteCredentials.max_load_factor(1.0f);
}

bool IceStream::IsInUse() const {
    return !localUserFragment.empty() && !localPassword.empty() && !localCandidates.empty() &&
           state != NOT_USED;
}

IceStream::~IceStream() {
    zor::base::SecureWipe(localPassword);
}

void IceStream::ClearLocal() {
    localUserFragment.clear();
    zor::base::SecureWipe(localPassword);
    localCandidates.clear();
}

// --- The networking seam ---

namespace {

std::mutex& InstanceLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<IAllowedHostAddresses>& Instance() {
    static std::shared_ptr<IAllowedHostAddresses> instance;
    return instance;
}

}  // namespace

std::shared_ptr<IAllowedHostAddresses> IAllowedHostAddresses::getInstancePtr() {
    std::lock_guard<std::mutex> guard(InstanceLock());
    return Instance();
}

void IAllowedHostAddresses::SetInstance(std::shared_ptr<IAllowedHostAddresses> instance) {
    std::lock_guard<std::mutex> guard(InstanceLock());
    Instance().swap(instance);
}

// --- Host candidates ---

namespace {

zor::fwt::IceCandidate HostCandidate(zor::fwt::IceComponentType component,
                                     const zor::net::inet_address& host, std::uint16_t port) {
    zor::net::inet_address address = host;
    address.port(port);
    zor::fwt::IceCandidate candidate;
    candidate.component = component;
    candidate.transportType = zor::net::ITT_UDP;
    candidate.address = zor::fwt::IceInetAddress(address, false);
    candidate.type = zor::fwt::ICE_HOST_CANDIDATE;
    candidate.baseAddress = candidate.address;
    candidate.relatedAddress =
        address.is_v6() ? zor::net::inet_address::v6_any(0) : zor::net::inet_address::v4_any(0);
    candidate.carrierTransport = zor::net::ITT_UDP;
    return candidate;
}

void AddHostCandidates(zor::fwt::IceCandidateQueryHandler& handler,
                       zor::fwt::IceComponentType component,
                       const std::vector<zor::net::inet_address>& hosts, std::uint16_t v4Port,
                       std::uint16_t v6Port) {
    for (const zor::net::inet_address& host : hosts) {
        if (host.is_v4() && v4Port != 0) {
            handler.AddCandidate(HostCandidate(component, host, v4Port));
        } else if (host.is_v6() && v6Port != 0) {
            handler.AddCandidate(HostCandidate(component, host, v6Port));
        }
    }
}

}  // namespace

void Stream::QueryIceHostCandidates(zor::fwt::IceCandidateQueryHandler& handler) {
    const std::uint16_t rtpV4 = localRTPv4Port();
    const std::uint16_t rtpV6 = localRTPv6Port();
    std::vector<zor::net::inet_address> hosts;
    if (auto networking = IAllowedHostAddresses::getInstancePtr()) {
        networking->query_allowed_host_addresses(hosts);
    }
    AddHostCandidates(handler, zor::fwt::ICE_RTP, hosts, rtpV4, rtpV6);
    if (!m_rtcpMuxInUse) {
        AddHostCandidates(handler, zor::fwt::ICE_RTCP, hosts, localRTCPv4Port(), localRTCPv6Port());
    }
}

// --- Writing ---

bool Stream::IsIceInUse() const {
    return m_iceStream && m_iceStream->IsInUse();
}

namespace {

std::shared_ptr<zor::sip::IceCandidate> ToSdpCandidate(const zor::fwt::IceCandidate& local) {
    auto candidate = std::make_shared<zor::sip::IceCandidate>();
    candidate->foundation = local.foundation;
    candidate->transport = zor::net::ToString(local.transportType);
    candidate->address = local.address.to_address_string();
    candidate->component = static_cast<std::uint32_t>(local.component);
    candidate->port = local.address.port();
    candidate->priority = local.priority;
    candidate->type = local.type;
    candidate->relatedAddress = local.relatedAddress;
    return candidate;
}

}  // namespace

void Stream::on_create_ice_candidates_attr(zor::sip::SdpMediaChannel* description,
                                           Session& /*session*/, bool /*isOffer*/) {
    if (!IsIceInUse()) {
        return;
    }
    const IceStream& ice = *m_iceStream;
    auto& attributes = description->m_Attributes;
    attributes.push_back(std::make_shared<zor::sip::SdpIceUserFragment>(ice.localUserFragment));
    attributes.push_back(std::make_shared<zor::sip::SdpIcePassword>(ice.localPassword));
    for (const auto& local : ice.localCandidates) {
        if (local) {
            attributes.push_back(std::make_shared<zor::sip::SdpIceCandidate>(
                ToSdpCandidate(*local), true, m_ipv6CandidatesAsLegacy));
        }
    }

    std::shared_ptr<zor::fwt::IceCandidate> rtpDefault;
    std::shared_ptr<zor::fwt::IceCandidate> rtcpDefault;
    auto choose = [&rtpDefault, &rtcpDefault](std::int32_t component,
                                              const std::shared_ptr<zor::fwt::IceCandidate>& c) {
        if (component == zor::fwt::ICE_RTP) {
            rtpDefault = c;
        } else if (component == zor::fwt::ICE_RTCP) {
            rtcpDefault = c;
        }
    };
    if (ice.selectedPairs.empty()) {
        for (const auto& candidate : ice.defaultCandidates) {
            if (candidate) {
                choose(candidate->component, candidate);
            }
        }
    } else {
        auto remote = std::make_shared<zor::sip::SdpRemoteIceCandidates>();
        for (const IceStream::SelectedPair& pair : ice.selectedPairs) {
            if (pair.local) {
                choose(pair.component, pair.local);
            }
            auto entry = std::make_shared<zor::sip::RemoteIceCandidate>();
            entry->address = pair.remoteAddress.to_address_string();
            entry->component = static_cast<std::uint32_t>(pair.component);
            entry->port = pair.remoteAddress.port();
            remote->AddCandidate(entry);
        }
        attributes.push_back(std::move(remote));
    }

    if (rtpDefault) {
        description->m_pConnection =
            std::make_unique<zor::sip::SdpConnectionInfo>(rtpDefault->address);
        description->m_nPort = rtpDefault->address.port();
    }
    if (rtcpDefault && !m_rtcpMuxInUse) {
        // Lync takes the port alone.
        zor::net::inet_address rtcp = rtcpDefault->address;
        if (IsIceInLegacyMode()) {
            rtcp = rtcp.is_v6() ? zor::net::inet_address::v6_any(rtcp.port())
                                : zor::net::inet_address::v4_any(rtcp.port());
        }
        attributes.push_back(std::make_shared<zor::sip::SdpRtcpPort>(rtcp));
    }
}

// --- Reading ---

namespace {

// The candidate as its line reads, without "a=" and the line end.
std::string CandidateText(const std::shared_ptr<const zor::sip::IceCandidate>& candidate) {
    SipStringPrinter printer;
    zor::sip::SdpIceCandidate(std::make_shared<zor::sip::IceCandidate>(*candidate), true, false)
        .Print(printer);
    std::string text = printer.TakeText();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text.rfind("a=", 0) == 0 ? text.substr(2) : text;
}

bool ToInetTransport(const std::string& text, zor::net::InetTransportType& type) {
    if (SipUtils::EqualIgnoreCase(text, "UDP")) {
        type = zor::net::ITT_UDP;
    } else if (SipUtils::EqualIgnoreCase(text, "TCP-ACT")) {
        type = zor::net::ITT_TCP_ACTIVE;
    } else if (SipUtils::EqualIgnoreCase(text, "TCP-PASS")) {
        type = zor::net::ITT_TCP_PASSIVE;
    } else {
        return false;
    }
    return true;
}

// Keeps the list sorted by priority, highest first; a new candidate goes
// before those of equal priority.
void InsertByPriority(IceStream::CandidateList& list,
                      std::shared_ptr<zor::fwt::IceCandidate> candidate) {
    const auto at = std::find_if(list.begin(), list.end(), [&candidate](const auto& c) {
        return c->priority <= candidate->priority;
    });
    list.insert(at, std::move(candidate));
}

}  // namespace

int Stream::on_process_ice_candidates_attr(const zor::sip::SdpSession& remote,
                                           const zor::sip::SdpMediaChannel& description,
                                           Session& session, bool remoteIsOffer) {
    if (remote.HasProperty(zor::sip::ICE_LITE_PROPERTY)) {
        m_category.Notice(
            "The peer indicates it supports for 'ice-lite'.  We're going to act as if this peer "
            "does not support ICE");
        return RESULT_OK;
    }
    if (!m_iceStream) {
        return RESULT_OK;
    }
    IceStream& ice = *m_iceStream;

    const zor::sip::SdpIceUserFragment* ufrag = description.FindIceUserFragment();
    if (ufrag == nullptr) {
        ufrag = remote.FindIceUserFragment();
    }
    const zor::sip::SdpIcePassword* pwd = description.FindIcePassword();
    if (pwd == nullptr) {
        pwd = remote.FindIcePassword();
    }
    std::vector<std::shared_ptr<const zor::sip::IceCandidate>> lines;
    description.GetIceCandidates(lines);
    const zor::sip::SdpRemoteIceCandidates* remoteCandidates =
        description.FindRemoteIceCandidates();

    if (ufrag == nullptr || pwd == nullptr || lines.empty()) {
        ice.ClearLocal();
        ice.remoteCredentials.clear();
        ice.state = IceStream::NOT_USED;
        return RESULT_OK;
    }

    IceStream::CandidateList accepted;
    accepted.reserve(lines.size());
    for (const auto& line : lines) {
        if (line->component != zor::fwt::ICE_RTP && line->component != zor::fwt::ICE_RTCP) {
            m_category.Notice(
                "Rejecting an ice candidate as it specifies an unknown component-id "
                "of %u",
                line->component);
            continue;
        }
        zor::net::InetTransportType transport = zor::net::ITT_UNKNOWN;
        if (!ToInetTransport(line->transport, transport)) {
            m_category.Notice("Rejecting ICE candidate {%s} that is using transport type %s",
                              CandidateText(line).c_str(), line->transport.c_str());
            continue;
        }
        const auto address = zor::sip::detail::ParseIpLiteral(line->address);
        if (!address) {
            m_category.Notice("Could not parse the address %s used in an ice-candidate",
                              line->address.c_str());
            continue;
        }
        // The line's port is any decimal number: one that does not fit a
        // port names no address either.
        if (!address->is_address_specified() || line->port > 65535 ||
            (line->port == 0 && transport != zor::net::ITT_TCP_ACTIVE)) {
            m_category.Info("Skipping an Ice candidate since it does not point to a valid address");
            continue;
        }
        zor::net::inet_address where = *address;
        where.port(static_cast<std::uint16_t>(line->port));
        const bool tcpActive =
            transport == zor::net::ITT_TCP_ACTIVE && (line->type == zor::sip::ICE_CANDIDATE_HOST ||
                                                      line->type == zor::sip::ICE_CANDIDATE_SRFLX);
        auto candidate = std::make_shared<zor::fwt::IceCandidate>();
        candidate->component = static_cast<zor::fwt::IceComponentType>(line->component);
        candidate->type = static_cast<zor::fwt::IceCandidateType>(line->type);
        candidate->address = zor::fwt::IceInetAddress(where, tcpActive);
        candidate->priority = line->priority;
        candidate->foundation = line->foundation;
        candidate->transportType = transport;
        InsertByPriority(accepted, std::move(candidate));
    }
    if (accepted.empty()) {
        m_category.Warn(
            "The remote side indicated support for ICE, but we rejected all of the peer's "
            "candidates.");
        ice.remoteCredentials.clear();
        return RESULT_OK;
    }

    IceStream::CredentialsKey key(ufrag->GetValue(), pwd->GetValue());
    if (session.IsProvisionalIce()) {
        ice.remoteCredentials.try_emplace(
            key, IceStream::RemoteCredentials{key.first, key.second, std::move(accepted)});
    } else {
        for (auto it = ice.remoteCredentials.begin(); it != ice.remoteCredentials.end();) {
            it = it->first == key ? std::next(it) : ice.remoteCredentials.erase(it);
        }
        ice.remoteCredentials[key] =
            IceStream::RemoteCredentials{key.first, key.second, std::move(accepted)};
    }

    std::vector<IceStream::RemoteCandidate> listed;
    if (remoteCandidates != nullptr) {
        for (const auto& entry : remoteCandidates->GetCandidates()) {
            if (entry->component != zor::fwt::ICE_RTP && entry->component != zor::fwt::ICE_RTCP) {
                m_category.Warn(
                    "The remote side placed an unknown component-id in the remote-candidates "
                    "attribute");
                return RESULT_MALFORMED_SDP;
            }
            const auto address = zor::sip::detail::ParseIpLiteral(entry->address);
            if (!address) {
                m_category.Notice(
                    "Could not parse the remote-candidates connection-address field.");
                return RESULT_MALFORMED_SDP;
            }
            IceStream::RemoteCandidate parsed;
            parsed.address = *address;
            parsed.address.port(static_cast<std::uint16_t>(entry->port));
            parsed.component = static_cast<std::int32_t>(entry->component);
            listed.push_back(parsed);
        }
    }
    ice.remoteCandidates = std::move(listed);

    // A new stream answering an offer gathers fresh credentials and
    // candidates.
    if (m_channelNumber < 0 && remoteIsOffer) {
        ice.ClearLocal();
        ice.state = IceStream::FRESH;
    }
    if (!remoteIsOffer) {
        m_ipv6CandidatesAsLegacy = false;
    }
    return RESULT_OK;
}

}  // namespace endpoint
