#pragma once

// The BFCP floor-control stream (RFC 4583): an m=application description
// with a BFCP transport carrying the floor-control role and the conference,
// user and floor identifiers.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/endpoint/ApplicationStream.h"

namespace endpoint {

class BfcpApplicationStream : public ApplicationStream {
public:
    // Roles as in a=floorctrl.
    enum FloorControlRole : std::int32_t { ROLE_NONE = 0, C_ONLY = 1, S_ONLY = 2, C_S = 3 };

    // `transport` is for example "TCP/BFCP" or "UDP/BFCP".
    BfcpApplicationStream(std::shared_ptr<StreamTransportChannels> channels,
                          const std::string& transport);

    void make_payload_list() override {}

    // The media type and a BFCP transport.
    bool match_channel(const zor::sip::SdpMediaChannel& description, const Session& session,
                       bool isOffer) const override;
    // The base's attributes, then the floor-control ones.
    void on_create_channel(zor::sip::SdpMediaChannel* description, Session& session,
                           bool isOffer) override;
    int on_process_channel(const zor::sip::SdpSession& remote,
                           const zor::sip::SdpMediaChannel& description, Session& session,
                           bool remoteIsOffer) override;
    // The TCP roles when both sides use TCP.
    int on_process_setup_connection_attr(const zor::sip::SdpSession& remote,
                                         const zor::sip::SdpMediaChannel& description,
                                         Session& session, bool remoteIsOffer) override;
    // The description carries no keys.
    void on_create_encryption_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                   bool isOffer) override;
    // Plain TCP/BFCP and UDP/BFCP only.
    int on_process_encryption_attr(const zor::sip::SdpSession& remote,
                                   const zor::sip::SdpMediaChannel& description, Session& session,
                                   bool remoteIsOffer) override;

    // a=floorctrl, a=confid and a=userid for the s-only role, a=floorid.
    void on_create_flooctrl_attr(zor::sip::SdpMediaChannel* description, Session& session,
                                 bool isOffer);
    int on_process_flooctrl_attr(const zor::sip::SdpSession& remote,
                                 const zor::sip::SdpMediaChannel& description, Session& session,
                                 bool remoteIsOffer);

    std::int32_t GetFloorControlRole() const { return m_floorControlRole; }
    void SetFloorControlRole(std::int32_t role) { m_floorControlRole = role; }
    std::int32_t GetRemoteFloorControlRole() const { return m_remoteFloorControlRole; }
    void SetRemoteFloorControlRole(std::int32_t role) { m_remoteFloorControlRole = role; }
    std::uint32_t GetConferenceId() const { return m_conferenceId; }
    void SetConferenceId(std::uint32_t id) { m_conferenceId = id; }
    std::uint32_t GetUserId() const { return m_userId; }
    void SetUserId(std::uint32_t id) { m_userId = id; }
    // -1 when there is no floor.
    std::int32_t GetFloorId() const { return m_floorId; }
    void SetFloorId(std::int32_t id) { m_floorId = id; }
    const std::string& GetFloorMediaStreamLabel() const { return m_floorMediaStreamLabel; }
    void SetFloorMediaStreamLabel(const std::string& label) { m_floorMediaStreamLabel = label; }
    const std::string& GetRemoteFloorMediaStreamLabel() const {
        return m_remoteFloorMediaStreamLabel;
    }
    void SetRemoteFloorMediaStreamLabel(const std::string& label) {
        m_remoteFloorMediaStreamLabel = label;
    }

private:
    std::int32_t m_floorControlRole = C_S;
    std::int32_t m_remoteFloorControlRole = ROLE_NONE;
    std::uint32_t m_conferenceId = 1;
    std::uint32_t m_userId = 2;
    std::int32_t m_floorId = -1;
    std::string m_floorMediaStreamLabel;
    std::string m_remoteFloorMediaStreamLabel;
};

}  // namespace endpoint
