#pragma once

// Numbers of the STUN codec (RFC 5389, the legacy MS-ICE form and MS-TURN)
// and their printed names.

#include <cstdint>

namespace zor::fwt {

// Wire variant of a message: header, padding, string and integrity rules.
enum STUN_Compatibility : std::uint8_t {
    STUN_COMPAT_RFC5389 = 0,
    STUN_COMPAT_LEGACY_ICE = 1,  // MS-ICE connectivity checks
    STUN_COMPAT_MS_TURN = 2,
};

enum STUN_MsgClass : std::uint8_t {
    STUN_REQUEST = 0,
    STUN_INDICATION = 1,
    STUN_SUCCESS_RESPONSE = 2,
    STUN_ERROR_RESPONSE = 3,
};

// 12 bits on the wire. MS-TURN reuses numbers 4 to 6 for its own methods.
enum STUN_MsgMethod : std::uint16_t {
    STUN_METHOD_NONE = 0,
    STUN_METHOD_BINDING = 1,
    STUN_METHOD_SHARED_SECRET = 2,
    STUN_METHOD_ALLOCATE = 3,
    STUN_METHOD_REFRESH = 4,
    STUN_METHOD_MS_SEND = 4,
    STUN_METHOD_MS_DATA = 5,  // arrives as type 0x0115: class bits decode as 3
    STUN_METHOD_SEND = 6,
    STUN_METHOD_MS_SET_ACTIVE_DESTINATION = 6,
    STUN_METHOD_DATA = 7,
    STUN_METHOD_CREATE_PERMISSION = 8,
    STUN_METHOD_CHANNEL_BIND = 9,
};

// ERROR-CODE values (class x 100 + number) and the local results from 4096
// up, which never travel. Any other number may be held as well.
enum STUN_ErrorCode : std::uint32_t {
    STUN_ERR_SUCCESS = 0,
    STUN_ERR_DISABLE_CANDIDATE = 274,
    STUN_ERR_DISABLE_CANDIDATE_PAIR = 275,
    STUN_ERR_TRY_ALTERNATE = 300,
    STUN_ERR_BAD_REQUEST = 400,
    STUN_ERR_UNAUTHORIZED = 401,
    STUN_ERR_FORBIDDEN = 403,
    STUN_ERR_UNKNOWN_ATTRIBUTE = 420,
    STUN_ERR_STALE_CREDENTIALS = 430,
    STUN_ERR_INTEGRITY_CHECK_FAILURE = 431,
    STUN_ERR_MISSING_USERNAME = 432,
    STUN_ERR_USE_TLS = 433,
    STUN_ERR_MISSING_REALM = 434,
    STUN_ERR_MISSING_NONCE = 435,
    STUN_ERR_UNKNOWN_USERNAME = 436,
    STUN_ERR_ALLOCATION_MISMATCH = 437,
    STUN_ERR_STALE_NONCE = 438,
    STUN_ERR_TRANSITIONING = 439,
    STUN_ERR_WRONG_CREDENTIALS = 441,
    STUN_ERR_UNSUPPORTED_TRANSPORT = 442,
    STUN_ERR_TCP_ONLY = 443,
    STUN_ERR_CONNECTION_FAILED = 446,
    STUN_ERR_CONNECTION_TIMEOUT = 447,
    STUN_ERR_ALLOCATION_QUOTA = 486,
    STUN_ERR_ROLE_CONFLICT = 487,
    STUN_ERR_SERVER_ERROR = 500,
    STUN_ERR_INSUFFICIENT_CAPACITY = 508,
    STUN_ERR_GLOBAL_FAILURE = 600,
    STUN_ERR_TOO_SHORT = 4096,
    STUN_ERR_NOT_STUN = 4097,
    STUN_ERR_FINGERPRINT = 4098,
    STUN_ERR_MALFORMED_NON_REQUEST = 4099,
    STUN_ERR_NO_STUN_SERVER = 4100,
    STUN_ERR_NO_STUN_SRV = 4101,
    STUN_ERR_NO_TURN_SRV = 4102,
    STUN_ERR_CANNOT_CONNECT = 4103,
    STUN_ERR_TIMEOUT = 4104,
};

enum STUN_MsgAttrType : std::uint16_t {
    STUN_ATTR_MAPPED_ADDRESS = 0x0001,
    STUN_ATTR_RESPONSE_ADDRESS = 0x0002,
    STUN_ATTR_CHANGE_ADDRESS = 0x0003,
    STUN_ATTR_SOURCE_ADDRESS = 0x0004,
    STUN_ATTR_CHANGED_ADDRESS = 0x0005,
    STUN_ATTR_USERNAME = 0x0006,
    STUN_ATTR_PASSWORD = 0x0007,
    STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
    STUN_ATTR_ERROR_CODE = 0x0009,
    STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
    STUN_ATTR_REFLECTED_FROM = 0x000B,
    STUN_ATTR_CHANNEL_NUMBER = 0x000C,
    STUN_ATTR_LIFETIME = 0x000D,
    STUN_ATTR_MS_ALTERNATE_SERVER = 0x000E,
    STUN_ATTR_MAGIC_COOKIE = 0x000F,
    STUN_ATTR_BANDWIDTH = 0x0010,
    STUN_ATTR_DESTINATION_ADDRESS = 0x0011,
    STUN_ATTR_XOR_PEER_ADDRESS = 0x0012,
    STUN_ATTR_DATA = 0x0013,
    STUN_ATTR_REALM = 0x0014,
    STUN_ATTR_NONCE = 0x0015,
    STUN_ATTR_XOR_RELAYED_ADDRESS = 0x0016,
    STUN_ATTR_REQUESTED_ADDRESS_FAMILY = 0x0017,
    STUN_ATTR_EVEN_PORT = 0x0018,
    STUN_ATTR_REQUESTED_TRANSPORT = 0x0019,
    STUN_ATTR_DONT_FRAGMENT = 0x001A,
    STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
    STUN_ATTR_TIMER_VALUE = 0x0021,
    STUN_ATTR_RESERVATION_TOKEN = 0x0022,
    STUN_ATTR_XOR_REFLECTED_FROM = 0x0023,
    STUN_ATTR_PRIORITY = 0x0024,
    STUN_ATTR_USE_CANDIDATE = 0x0025,
    STUN_ATTR_ICMP = 0x0030,
    STUN_ATTR_MS_FROB = 0x8006,
    STUN_ATTR_MS_VERSION = 0x8008,
    STUN_ATTR_MS_XOR_MAPPED_ADDRESS = 0x8020,
    STUN_ATTR_SOFTWARE = 0x8022,
    STUN_ATTR_ALTERNATE_SERVER = 0x8023,
    STUN_ATTR_FINGERPRINT = 0x8028,
    STUN_ATTR_ICE_CONTROLLED = 0x8029,
    STUN_ATTR_ICE_CONTROLLING = 0x802A,
    STUN_ATTR_MS_SEQUENCE_NUMBER = 0x8050,
    STUN_ATTR_MS_CANDIDATE_ID = 0x8054,
    STUN_ATTR_MS_SERVICE_QUALITY = 0x8055,
    STUN_ATTR_MS_BWM_ADMISSION_CTRL = 0x8056,
    STUN_ATTR_MS_BWM_RSVP_ID = 0x8057,
    STUN_ATTR_MS_BWM_RSVP_AMOUNT = 0x8058,
    STUN_ATTR_MS_RMT_SITE_ADDRESS = 0x8059,
    STUN_ATTR_MS_RMT_RELAY_ADDRESS = 0x805A,
    STUN_ATTR_MS_LCL_SITE_ADDRESS = 0x805B,
    STUN_ATTR_MS_LCL_RELAY_ADDRESS = 0x805C,
    STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP = 0x805D,
    STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP = 0x805E,
    STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP = 0x805F,
    STUN_ATTR_MS_LCL_RELAY_ADDRESS_RESP = 0x8060,
    STUN_ATTR_MS_SIP_DIALOG = 0x8061,
    STUN_ATTR_MS_SIP_CALL_ID = 0x8062,
    STUN_ATTR_MS_LOCATION = 0x8068,
    STUN_ATTR_MS_IMPL_VERSION = 0x8070,
    STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS = 0x8090,
};

// MS-VERSION and MS-IMPL-VERSION values; 3 and up select the 32-byte
// (HMAC-SHA256) MESSAGE-INTEGRITY under MS-TURN.
enum MSVersion : std::uint32_t {
    MS_ICE = 1,
    MS_ICE2 = 2,
    MS_ICE2_SHA256 = 3,
    MS_ICE2_SHA256_IPv6 = 4,
};

// MS-SERVICE-QUALITY stream type (16 bits on the wire).
enum MsStreamType : std::uint16_t {
    MS_STREAM_AUDIO = 1,
    MS_STREAM_VIDEO = 2,
    MS_STREAM_SUPPLEMENTAL_VIDEO = 3,
    MS_STREAM_DATA = 4,
};

// MS-BWM-ADMISSION-CTRL message type (16 bits on the wire).
enum MsBWMMessageType : std::uint16_t {
    MS_BWM_RESERVATION_CHECK = 0,
    MS_BWM_RESERVATION_COMMIT = 1,
    MS_BWM_RESERVATION_UPDATE = 2,
};

// MS-LOCATION octets.
enum MsLocation : std::uint8_t {
    MS_LOCATION_UNKNOWN = 0,
    MS_LOCATION_INTERNET = 1,
    MS_LOCATION_INTRANET = 2,
};

enum MsFederation : std::uint8_t {
    MS_FEDERATION_NONE = 0,
    MS_FEDERATION_ENTERPRISE = 1,
    MS_FEDERATION_PUBLIC_CLOUD = 2,
};

// REQUESTED-ADDRESS-FAMILY octet.
enum AddressFamily : std::uint8_t {
    ADDRESS_FAMILY_IPV4 = 1,
    ADDRESS_FAMILY_IPV6 = 2,
};

// MS-BWM-RSVP-AMOUNT, in this order on the wire.
struct MsBWMReservationAmount {
    std::uint32_t minTx = 0;
    std::uint32_t maxTx = 0;
    std::uint32_t minRx = 0;
    std::uint32_t maxRx = 0;
    friend bool operator==(const MsBWMReservationAmount&, const MsBWMReservationAmount&) = default;
};

// The four MS-*-ADDRESS-RESP attributes.
struct MsRSVPResponse {
    std::uint32_t flags = 0;
    std::uint32_t tx = 0;
    std::uint32_t rx = 0;
    friend bool operator==(const MsRSVPResponse&, const MsRSVPResponse&) = default;
};

// Printed names; each returns a constant text and never fails.
const char* stun_attr2str(STUN_MsgAttrType type);
const char* stun_method2str(STUN_MsgMethod method, STUN_Compatibility compatibility);
const char* stun_class2str(STUN_MsgClass msgClass);
const char* stun_errcode2str(STUN_ErrorCode code);
const char* to_string(MSVersion version);

// The presence-mask bit of a type (1 to 60, its rank among the known
// types); 0 for a type without one.
constexpr int stun_getbit(STUN_MsgAttrType type) {
    const unsigned t = type;
    if (t >= 0x0001 && t <= 0x001A) {
        return static_cast<int>(t);
    }
    if (t >= 0x0020 && t <= 0x0025) {
        return static_cast<int>(t - 0x0020 + 27);
    }
    if (t >= 0x8054 && t <= 0x8062) {
        return static_cast<int>(t - 0x8054 + 43);
    }
    switch (t) {
        case 0x0030:
            return 33;
        case 0x8006:
            return 34;
        case 0x8008:
            return 35;
        case 0x8020:
            return 36;
        case 0x8022:
            return 37;
        case 0x8023:
            return 38;
        case 0x8028:
            return 39;
        case 0x8029:
            return 40;
        case 0x802A:
            return 41;
        case 0x8050:
            return 42;
        case 0x8068:
            return 58;
        case 0x8070:
            return 59;
        case 0x8090:
            return 60;
        default:
            return 0;
    }
}

}  // namespace zor::fwt
