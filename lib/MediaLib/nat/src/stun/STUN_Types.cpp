#include "zor/fwt/stun/STUN_Types.h"

namespace zor::fwt {

const char* stun_attr2str(STUN_MsgAttrType type) {
    switch (type) {
        case STUN_ATTR_MAPPED_ADDRESS:
            return "MAPPED-ADDRESS";
        case STUN_ATTR_RESPONSE_ADDRESS:
            return "RESPONSE-ADDRESS";
        case STUN_ATTR_CHANGE_ADDRESS:
            return "CHANGE-ADDRESS";
        case STUN_ATTR_SOURCE_ADDRESS:
            return "SOURCE-ADDRESS";
        case STUN_ATTR_CHANGED_ADDRESS:
            return "CHANGED-ADDRESS";
        case STUN_ATTR_USERNAME:
            return "USERNAME";
        case STUN_ATTR_PASSWORD:
            return "PASSWORD";
        case STUN_ATTR_MESSAGE_INTEGRITY:
            return "MESSAGE-INTEGRITY";
        case STUN_ATTR_ERROR_CODE:
            return "ERROR-CODE";
        case STUN_ATTR_UNKNOWN_ATTRIBUTES:
            return "UNKNOWN-ATTRIBUTES";
        case STUN_ATTR_REFLECTED_FROM:
            return "REFLECTED-FROM";
        case STUN_ATTR_CHANNEL_NUMBER:
            return "CHANNEL-NUMBER";
        case STUN_ATTR_LIFETIME:
            return "LIFETIME";
        case STUN_ATTR_MS_ALTERNATE_SERVER:
            return "MS-ALTERNATE-SERVER";
        case STUN_ATTR_MAGIC_COOKIE:
            return "MAGIC-COOKIE";
        case STUN_ATTR_BANDWIDTH:
            return "BANDWIDTH";
        case STUN_ATTR_DESTINATION_ADDRESS:
            return "DESTINATION-ADDRESS";
        case STUN_ATTR_XOR_PEER_ADDRESS:
            return "XOR-PEER-ADDRESS";
        case STUN_ATTR_DATA:
            return "DATA";
        case STUN_ATTR_REALM:
            return "REALM";
        case STUN_ATTR_NONCE:
            return "NONCE";
        case STUN_ATTR_XOR_RELAYED_ADDRESS:
            return "XOR-RELAYED-ADDRESS";
        case STUN_ATTR_REQUESTED_ADDRESS_FAMILY:
            return "STUN_REQ_ADDR_FAMILY";
        case STUN_ATTR_EVEN_PORT:
            return "EVEN-PORT";
        case STUN_ATTR_REQUESTED_TRANSPORT:
            return "REQUESTED-TRANSPORT";
        case STUN_ATTR_DONT_FRAGMENT:
            return "DONT-FRAGMENT";
        case STUN_ATTR_XOR_MAPPED_ADDRESS:
            return "XOR-MAPPED-ADDRESS";
        case STUN_ATTR_TIMER_VALUE:
            return "TIMER-VALUE";
        case STUN_ATTR_RESERVATION_TOKEN:
            return "RESERVATION-TOKEN";
        case STUN_ATTR_XOR_REFLECTED_FROM:
            return "XOR-REFLECTED-FROM";
        case STUN_ATTR_PRIORITY:
            return "PRIORITY";
        case STUN_ATTR_USE_CANDIDATE:
            return "USE-CANDIDATE";
        case STUN_ATTR_ICMP:
            return "ICMP";
        case STUN_ATTR_MS_FROB:
            return "MS-FROB";
        case STUN_ATTR_MS_VERSION:
            return "MS-VERSION";
        case STUN_ATTR_MS_XOR_MAPPED_ADDRESS:
            return "MS-XOR-MAPPED-ADDRESS";
        case STUN_ATTR_SOFTWARE:
            return "SOFTWARE";
        case STUN_ATTR_ALTERNATE_SERVER:
            return "ALTERNATE-SERVER";
        case STUN_ATTR_FINGERPRINT:
            return "FINGERPRINT";
        case STUN_ATTR_ICE_CONTROLLED:
            return "ICE-CONTROLLED";
        case STUN_ATTR_ICE_CONTROLLING:
            return "ICE-CONTROLLING";
        case STUN_ATTR_MS_SEQUENCE_NUMBER:
            return "MS-SEQUENCE-NUMBER";
        case STUN_ATTR_MS_CANDIDATE_ID:
            return "MS-CANDIDATE-ID";
        case STUN_ATTR_MS_SERVICE_QUALITY:
            return "MS-SERVICE-QUALITY";
        case STUN_ATTR_MS_BWM_ADMISSION_CTRL:
            return "MS-BWM-ADMISSION-CTRL";
        case STUN_ATTR_MS_BWM_RSVP_ID:
            return "MS-BWM-RSVP-ID";
        case STUN_ATTR_MS_BWM_RSVP_AMOUNT:
            return "MS-BWM-RSVP-AMOUNT";
        case STUN_ATTR_MS_RMT_SITE_ADDRESS:
            return "MS-RMT-SITE-ADDRESS";
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS:
            return "MS-RMT-RELAY-ADDRESS";
        case STUN_ATTR_MS_LCL_SITE_ADDRESS:
            return "MS-LCL-SITE-ADDRESS";
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS:
            return "MS-LCL-RELAY-ADDRESS";
        case STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP:
            return "MS-RMT-SITE-ADDRESS-RESP";
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP:
            return "MS-RMT-RELAY-ADDRESS-RESP";
        case STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP:
            return "MS-LCL-SITE-ADDRESS-RESP";
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS_RESP:
            return "MS-LCL-RELAY-ADDRESS-RESP";
        case STUN_ATTR_MS_SIP_DIALOG:
            return "MS-SIP-DIALOG";
        case STUN_ATTR_MS_SIP_CALL_ID:
            return "MS-SIP-CALL-ID";
        case STUN_ATTR_MS_LOCATION:
            return "MS-LOCATION";
        case STUN_ATTR_MS_IMPL_VERSION:
            return "MS-IMPL_VERSION";
        case STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS:
            return "MS-ALTERNATE-MAPPED-ADDRESS";
    }
    return (type & 0x8000) != 0 ? "UNKNOWN-EXT-ATTR" : "BAD-ATTRIBUTE";
}

const char* stun_method2str(STUN_MsgMethod method, STUN_Compatibility compatibility) {
    static const char* const kStandard[] = {
        "BAD-METHOD-0", "BINDGING", "SHR-SECRET", "ALLOCATE",    "REFRESH",
        "BAD-METHOD-5", "SEND",     "DATA",       "CREATE-PERM", "CHAN-BIND"};
    static const char* const kMicrosoft[] = {
        "BAD-METHOD-0", "BINDING",      "BAD-METHOD-2", "ALLOCATE",     "MS-SEND",
        "MS-DATA",      "SET-ACT-DEST", "BAD-METHOD-7", "BAD-METHOD-8", "BAD-METHOD-9"};
    if (method > 9) {
        return "BAD-METHOD";
    }
    return compatibility == STUN_COMPAT_RFC5389 ? kStandard[method] : kMicrosoft[method];
}

const char* stun_class2str(STUN_MsgClass msgClass) {
    switch (msgClass) {
        case STUN_REQUEST:
            return "REQUEST";
        case STUN_INDICATION:
            return "INDICATION";
        case STUN_SUCCESS_RESPONSE:
            return "SUCCESS";
        case STUN_ERROR_RESPONSE:
            return "ERROR";
    }
    return "BAD_CLASS";
}

const char* stun_errcode2str(STUN_ErrorCode code) {
    switch (code) {
        case STUN_ERR_SUCCESS:
            return "Success";
        case STUN_ERR_DISABLE_CANDIDATE:
            return "Disable Candidate...";
        case STUN_ERR_DISABLE_CANDIDATE_PAIR:
            return "Disable candidate pair";
        case STUN_ERR_TRY_ALTERNATE:
            return "Try Alternate Server";
        case STUN_ERR_BAD_REQUEST:
            return "Bad Request";
        case STUN_ERR_UNAUTHORIZED:
            return "Unauthorized Request";
        case STUN_ERR_FORBIDDEN:
            return "Request Forbidden";
        case STUN_ERR_UNKNOWN_ATTRIBUTE:
            return "Unknown Attribute";
        case STUN_ERR_STALE_CREDENTIALS:
            return "Stale Credentials";
        case STUN_ERR_INTEGRITY_CHECK_FAILURE:
            return "Integrity Check Failure";
        case STUN_ERR_MISSING_USERNAME:
            return "Missing Username";
        case STUN_ERR_USE_TLS:
            return "Use TLS";
        case STUN_ERR_MISSING_REALM:
            return "Missing Realm";
        case STUN_ERR_MISSING_NONCE:
            return "Missing Nonce";
        case STUN_ERR_UNKNOWN_USERNAME:
            return "Unknown Username";
        case STUN_ERR_ALLOCATION_MISMATCH:
            return "Allocation Mismatch";
        case STUN_ERR_STALE_NONCE:
            return "Stale Nonce";
        case STUN_ERR_TRANSITIONING:
            return "Transitioning";
        case STUN_ERR_WRONG_CREDENTIALS:
            return "Wrong Credentials";
        case STUN_ERR_UNSUPPORTED_TRANSPORT:
            return "Unsupported Transport or Protocol";
        case STUN_ERR_TCP_ONLY:
            return "Operation for TCP Only";
        case STUN_ERR_CONNECTION_FAILED:
            return "Connection Failed";
        case STUN_ERR_CONNECTION_TIMEOUT:
            return "Connection Time-Out";
        case STUN_ERR_ALLOCATION_QUOTA:
            return "Allocation Quota Reached";
        case STUN_ERR_ROLE_CONFLICT:
            return "Role Conflict";
        case STUN_ERR_SERVER_ERROR:
            return "Server Error";
        case STUN_ERR_INSUFFICIENT_CAPACITY:
            return "Insufficient Capacity";
        case STUN_ERR_GLOBAL_FAILURE:
            return "Global Failure";
        case STUN_ERR_TOO_SHORT:
            return "Message is too short";
        case STUN_ERR_NOT_STUN:
            return "Not a STUN message";
        case STUN_ERR_FINGERPRINT:
            return "STUN fingerprint check failed";
        case STUN_ERR_MALFORMED_NON_REQUEST:
            return "Malformed STUN message (non-request)";
        case STUN_ERR_NO_STUN_SERVER:
            return "No STUN server configured";
        case STUN_ERR_NO_STUN_SRV:
            return "No STUN SRV record(s) in DNS";
        case STUN_ERR_NO_TURN_SRV:
            return "No TURN SRV record(s) in DNS";
        case STUN_ERR_CANNOT_CONNECT:
            return "Cannot connect to STUN/TURN server";
        case STUN_ERR_TIMEOUT:
            return "Request timed out (server does not respond)";
    }
    return "Unknown Error Code";
}

const char* to_string(MSVersion version) {
    switch (version) {
        case MS_ICE:
            return "MS_ICE";
        case MS_ICE2:
            return "MS_ICE2";
        case MS_ICE2_SHA256:
            return "MS_ICE2_SHA256";
        case MS_ICE2_SHA256_IPv6:
            return "MS_ICE2_SHA256_IPv6";
    }
    return "UNKNOWN MS ICE VERSION";
}

}  // namespace zor::fwt
