#pragma once

// The attributes of a BFCP floor-control description (RFC 4583: floorctrl,
// confid, userid, floorid, label) and of an application-sharing description
// ([MS-SDPEXT]: x-applicationsharing-session-id, -role, -media-type).

#include <cstdint>
#include <string>
#include <utility>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpTransportAttributes.h"

class SipPrinter;

namespace zor::sip {

class SdpScanner;

namespace attr {
inline constexpr char APPSHARING_SESSION_ID[] = "x-applicationsharing-session-id";
inline constexpr char LABEL[] = "label";
}  // namespace attr

class SdpAppSharingSessionID
    : public SdpStringValueAttribute<SdpAppSharingSessionID, attr::APPSHARING_SESSION_ID,
                                     SdpAttribute::APPSHARING_SESSION_ID> {
public:
    using SdpStringValueAttribute::SdpStringValueAttribute;
    static SdpAppSharingSessionID* Scan(SdpScanner& scanner);
};

class SdpAppSharingRole : public SdpAttributeImpl<SdpAttribute::APPSHARING_ROLE> {
public:
    enum Role : int { SHARER = 0, VIEWER = 1 };
    static const char* const SharingRoles[2];

    explicit SdpAppSharingRole(int role) : m_nRole(role) {}
    static SdpAppSharingRole* Scan(SdpScanner& scanner);
    int GetRole() const { return m_nRole; }
    void SetRole(int role) { m_nRole = role; }
    // Nothing for a role outside the table.
    void Print(SipPrinter& printer) const override;

private:
    int m_nRole;
};

class SdpAppSharingMediaType : public SdpAttributeImpl<SdpAttribute::APPSHARING_MEDIA_TYPE> {
public:
    enum MediaType : int { EMPTY = 0, RDP = 1 };
    static const char* const SharingMediaTypes[2];

    explicit SdpAppSharingMediaType(int mediaType) : m_nMediaType(mediaType) {}
    static SdpAppSharingMediaType* Scan(SdpScanner& scanner);
    int GetMediaType() const { return m_nMediaType; }
    void SetMediaType(int mediaType) { m_nMediaType = mediaType; }
    // Nothing for a media type outside the table.
    void Print(SipPrinter& printer) const override;

private:
    int m_nMediaType;
};

// a=floorctrl (RFC 4583 section 4).
class SdpFloorCtrl : public SdpAttributeImpl<SdpAttribute::FLOOR_CTRL> {
public:
    enum Role : int { NONE = 0, C_ONLY = 1, S_ONLY = 2, C_S = 3 };

    explicit SdpFloorCtrl(int role = NONE) : m_nRole(role) {}
    // An unrecognised role is kept as NONE.
    static SdpFloorCtrl* Scan(SdpScanner& scanner);
    int GetRole() const { return m_nRole; }
    void SetRole(int role) { m_nRole = role; }
    // Nothing for NONE or a role outside the table.
    void Print(SipPrinter& printer) const override;

    // "c-only", "s-only", "c-s"; null otherwise.
    static const char* RoleName(int role);

private:
    int m_nRole;
};

// a=confid (RFC 4583 section 5).
class SdpConfId : public SdpAttributeImpl<SdpAttribute::CONF_ID> {
public:
    explicit SdpConfId(std::uint32_t id = 0) : m_nId(id) {}
    static SdpConfId* Scan(SdpScanner& scanner);
    std::uint32_t GetConfId() const { return m_nId; }
    void SetConfId(std::uint32_t id) { m_nId = id; }
    void Print(SipPrinter& printer) const override;

private:
    std::uint32_t m_nId;
};

// a=userid (RFC 4583 section 5).
class SdpUserId : public SdpAttributeImpl<SdpAttribute::USER_ID> {
public:
    explicit SdpUserId(std::uint32_t id = 0) : m_nId(id) {}
    static SdpUserId* Scan(SdpScanner& scanner);
    std::uint32_t GetUserId() const { return m_nId; }
    void SetUserId(std::uint32_t id) { m_nId = id; }
    void Print(SipPrinter& printer) const override;

private:
    std::uint32_t m_nId;
};

// a=floorid (RFC 4583 section 6) with at most one m-stream label.
class SdpFloorId : public SdpAttributeImpl<SdpAttribute::FLOOR_ID> {
public:
    explicit SdpFloorId(std::int32_t id = 0, std::string mediaStreamLabel = std::string())
        : m_nId(id), m_sLabel(std::move(mediaStreamLabel)) {}
    static SdpFloorId* Scan(SdpScanner& scanner);
    std::int32_t GetFloorId() const { return m_nId; }
    void SetFloorId(std::int32_t id) { m_nId = id; }
    // Empty when not given.
    const std::string& GetMediaStreamLabel() const { return m_sLabel; }
    void SetMediaStreamLabel(const std::string& label) { m_sLabel = label; }
    void Print(SipPrinter& printer) const override;

private:
    std::int32_t m_nId;
    std::string m_sLabel;
};

// a=label (RFC 4574).
class SdpLabel : public SdpStringValueAttribute<SdpLabel, attr::LABEL, SdpAttribute::LABEL> {
public:
    using SdpStringValueAttribute::SdpStringValueAttribute;
    static SdpLabel* Scan(SdpScanner& scanner);
};

}  // namespace zor::sip
