#include "zor/endpoint/BfcpApplicationStream.h"

#include <memory>

#include "zor/log/Category.h"
#include "zor/sip/SdpFloorControlAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpTransportAttributes.h"

namespace endpoint {

using zor::sip::SdpAttribute;
using zor::sip::SdpMediaChannel;

BfcpApplicationStream::BfcpApplicationStream(std::shared_ptr<StreamTransportChannels> channels,
                                             const std::string& transport)
    : ApplicationStream(zor::medialib::MEDIA_STREAM_BFCP, NULL_CODEC_SETTINGS, std::move(channels),
                        KDMM_ALL, transport) {
    SetMediaName("application");
}

bool BfcpApplicationStream::match_channel(const SdpMediaChannel& description,
                                          const Session& session, bool isOffer) const {
    return ApplicationStream::match_channel(description, session, isOffer) &&
           TransportContains(description, "bfcp");
}

void BfcpApplicationStream::on_create_channel(SdpMediaChannel* description, Session& session,
                                              bool isOffer) {
    ApplicationStream::on_create_channel(description, session, isOffer);
    on_create_flooctrl_attr(description, session, isOffer);
}

void BfcpApplicationStream::on_create_flooctrl_attr(SdpMediaChannel* description,
                                                    Session& /*session*/, bool /*isOffer*/) {
    auto& attributes = description->m_Attributes;
    const bool known = m_floorControlRole >= C_ONLY && m_floorControlRole <= C_S;
    attributes.push_back(std::make_shared<zor::sip::SdpFloorCtrl>(known ? m_floorControlRole : 0));
    if (m_floorControlRole == S_ONLY) {
        attributes.push_back(std::make_shared<zor::sip::SdpConfId>(m_conferenceId));
        attributes.push_back(std::make_shared<zor::sip::SdpUserId>(m_userId));
    }
    if (m_floorId >= 0) {
        attributes.push_back(
            std::make_shared<zor::sip::SdpFloorId>(m_floorId, m_floorMediaStreamLabel));
    }
}

int BfcpApplicationStream::on_process_channel(const zor::sip::SdpSession& remote,
                                              const SdpMediaChannel& description, Session& session,
                                              bool remoteIsOffer) {
    if (!zor::sip::is_BFCP_transport_type(description.m_nTransportType) ||
        description.m_nMediaType != SdpMediaChannel::MEDIA_APPLICATION) {
        return RESULT_UNABLE_TO_MATCH_MEDIA_TYPES;
    }
    const int result =
        ApplicationStream::on_process_channel(remote, description, session, remoteIsOffer);
    if (result != RESULT_OK) {
        return result;
    }
    return on_process_flooctrl_attr(remote, description, session, remoteIsOffer);
}

int BfcpApplicationStream::on_process_flooctrl_attr(const zor::sip::SdpSession& /*remote*/,
                                                    const SdpMediaChannel& description,
                                                    Session& /*session*/, bool remoteIsOffer) {
    const auto transport = description.m_nTransportType;
    if (description.m_nMediaType != SdpMediaChannel::MEDIA_APPLICATION ||
        (transport != zor::sip::SDP_TRANSPORT_UDP_BFCP &&
         transport != zor::sip::SDP_TRANSPORT_TCP_BFCP)) {
        return RESULT_UNABLE_TO_MATCH_MEDIA_TYPES;
    }

    if (const auto* floorctrl = static_cast<const zor::sip::SdpFloorCtrl*>(
            description.FindAttribute(SdpAttribute::FLOOR_CTRL))) {
        switch (floorctrl->GetRole()) {
            case C_ONLY:
            case C_S:
                m_remoteFloorControlRole = floorctrl->GetRole();
                break;
            case S_ONLY:
                m_remoteFloorControlRole = S_ONLY;
                if (const auto* confid = static_cast<const zor::sip::SdpConfId*>(
                        description.FindAttribute(SdpAttribute::CONF_ID))) {
                    m_conferenceId = confid->GetConfId();
                }
                if (const auto* userid = static_cast<const zor::sip::SdpUserId*>(
                        description.FindAttribute(SdpAttribute::USER_ID))) {
                    m_userId = userid->GetUserId();
                }
                break;
            default:
                return RESULT_UNABLE_TO_MATCH_CHANNELS;
        }
    } else if (remoteIsOffer) {
        // An offerer that names no role is a client (RFC 4583 section 4).
        m_remoteFloorControlRole = C_ONLY;
    } else {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }

    if (const auto* floorid = static_cast<const zor::sip::SdpFloorId*>(
            description.FindAttribute(SdpAttribute::FLOOR_ID))) {
        if (m_remoteFloorControlRole == S_ONLY) {
            m_floorId = floorid->GetFloorId();
        }
        m_remoteFloorMediaStreamLabel = floorid->GetMediaStreamLabel();
    }
    return RESULT_OK;
}

int BfcpApplicationStream::on_process_setup_connection_attr(const zor::sip::SdpSession& /*remote*/,
                                                            const SdpMediaChannel& description,
                                                            Session& /*session*/,
                                                            bool /*remoteIsOffer*/) {
    using zor::sip::SdpConnection;
    using zor::sip::SdpSetup;
    if (!zor::sip::isTCPTransportType(description.m_nTransportType)) {
        return RESULT_OK;
    }
    if (!zor::sip::isTCPTransportType(GetTransport())) {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    const auto* setup =
        static_cast<const SdpSetup*>(description.FindAttribute(SdpAttribute::SETUP));
    const auto* connection =
        static_cast<const SdpConnection*>(description.FindAttribute(SdpAttribute::CONNECTION));
    if (setup == nullptr || connection == nullptr) {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    switch (setup->GetRole()) {
        case SdpSetup::ACTIVE:
        case SdpSetup::ACTPASS:
            SetSetupRole(SdpSetup::PASSIVE);
            break;
        case SdpSetup::PASSIVE:
            SetSetupRole(SdpSetup::ACTIVE);
            break;
        default:
            SetSetupRole(-1);
            break;
    }
    const int kind = connection->GetConnection();
    SetConnectionKind(kind == SdpConnection::NEW || kind == SdpConnection::EXISTING ? kind : -1);
    return RESULT_OK;
}

void BfcpApplicationStream::on_create_encryption_attr(SdpMediaChannel*, Session&, bool) {}

int BfcpApplicationStream::on_process_encryption_attr(const zor::sip::SdpSession& /*remote*/,
                                                      const SdpMediaChannel& description,
                                                      Session& /*session*/,
                                                      bool /*remoteIsOffer*/) {
    switch (description.m_nTransportType) {
        case zor::sip::SDP_TRANSPORT_TCP_BFCP:
        case zor::sip::SDP_TRANSPORT_UDP_BFCP:
            return RESULT_OK;
        case zor::sip::SDP_TRANSPORT_TCP_TLS_BFCP:
            // Declined: the description is answered disabled, the call goes on.
            GetCategory().Info("unsupported transport type");
            return RESULT_UNABLE_TO_MATCH_CHANNELS;
        default:
            GetCategory().Info("unsupported transport type");
            return RESULT_KEY_EXCHANGE_FAILURE;
    }
}

}  // namespace endpoint
