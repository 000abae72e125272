/*
 * Builds, reads and checks STUN and TURN messages in several wire variants. Setters store a value
 * in `attr` and mark its bit in attributeMask; size and compose look at the marked attributes
 * only, and compose adds the integrity and fingerprint values last because they cover what was
 * written before. parse fills the same fields from a datagram and turns a faulty request into the
 * error response to send back. authenticate works on a prefix of the datagram that parse
 * remembered, so it has to run after parse while that buffer still exists. The field
 * `compatibility` decides padding, cookies and the numbers of two attributes.
 */
#include "zor/fwt/stun/STUN_Message.h"

#include "STUN_Crypto.h"
#include "zor/base/Hex.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/log/Category.h"
#include "zor/net/Message.h"

#include <cstring>

namespace zor::fwt {

namespace {

// A transaction id is kept as 16 bytes here, and this cookie is its first four in ids made by
// randomTID.
constexpr std::uint8_t kCookie[4] = {0x21, 0x12, 0xA4, 0x42};
// Carried in an attribute of its own, which compose writes first in MS-TURN messages and whose
// value parse checks.
constexpr std::uint32_t kMsTurnCookie = 0x72C64BC6;
constexpr std::uint32_t kFingerprintType = STUN_ATTR_FINGERPRINT;
// Applies to received strings only: decodeStrAttr refuses longer ones.
constexpr std::size_t kMaxString = 764;
// Stamps addresses into MS-TURN transaction ids; any fixed value.
constexpr std::uint32_t kTidStampMask = 0x5A3C96E1u;

// Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay as they are.
constexpr std::size_t Round4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// Writes big-endian and drops anything above 16 bits, so callers check the range first, as Header
// and compose do.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}
// The readers check no bounds; the caller must have made sure that the bytes are there.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}
std::uint64_t Get64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Get32(p)) << 32 | Get32(p + 4);
}

// Bounds-checked writes: a write that does not fit clears the cursor, and
// every later write then does nothing.
void Write(zor::net::Message& m, const void* data, std::size_t n) {
    // The space is compared as a difference, so no pointer beyond the buffer is formed. After a
    // failure the null cursor stays null, and compose tests it once at the end instead of after
    // each write.
    if (m.pos == nullptr || static_cast<std::size_t>(m.end - m.pos) < n) {
        m.pos = nullptr;
        return;
    }
    // An empty write may come with a null pointer, which memcpy must not be given.
    if (n != 0) {
        std::memcpy(m.pos, data, n);
    }
    m.pos += n;
}
void Zeros(zor::net::Message& m, std::size_t n) {
    if (m.pos == nullptr || static_cast<std::size_t>(m.end - m.pos) < n) {
        m.pos = nullptr;
        return;
    }
    std::memset(m.pos, 0, n);
    m.pos += n;
}
void W8(zor::net::Message& m, std::uint8_t v) {
    Write(m, &v, 1);
}
void W16(zor::net::Message& m, std::uint32_t v) {
    std::uint8_t b[2];
    Put16(b, v);
    Write(m, b, 2);
}
void W32(zor::net::Message& m, std::uint32_t v) {
    std::uint8_t b[4];
    Put32(b, v);
    Write(m, b, 4);
}
void W64(zor::net::Message& m, std::uint64_t v) {
    W32(m, static_cast<std::uint32_t>(v >> 32));
    W32(m, static_cast<std::uint32_t>(v));
}
// Type and length; a length beyond 16 bits fails the composition.
void Header(zor::net::Message& m, std::uint32_t type, std::size_t length) {
    // Without this check Put16 would cut the length down and the message would describe a shorter
    // attribute than it holds.
    if (length > 0xFFFF) {
        m.pos = nullptr;
        return;
    }
    W16(m, type);
    W16(m, static_cast<std::uint32_t>(length));
}

// Credentials and call identifiers never reach a log line or a dump.
bool IsSecretString(STUN_MsgAttrType t) {
    return t == STUN_ATTR_USERNAME || t == STUN_ATTR_REALM || t == STUN_ATTR_NONCE ||
           t == STUN_ATTR_MS_SIP_CALL_ID;
}

// The order in which `compose` writes attributes (XOR-PEER-ADDRESS once per
// list entry; MESSAGE-INTEGRITY and FINGERPRINT follow).
constexpr STUN_MsgAttrType kComposeOrder[] = {
    STUN_ATTR_MS_VERSION,
    STUN_ATTR_MAPPED_ADDRESS,
    STUN_ATTR_SOURCE_ADDRESS,
    STUN_ATTR_CHANGED_ADDRESS,
    STUN_ATTR_USERNAME,
    STUN_ATTR_ERROR_CODE,
    STUN_ATTR_UNKNOWN_ATTRIBUTES,
    STUN_ATTR_CHANNEL_NUMBER,
    STUN_ATTR_LIFETIME,
    STUN_ATTR_BANDWIDTH,
    STUN_ATTR_MS_FROB,
    STUN_ATTR_DESTINATION_ADDRESS,
    STUN_ATTR_MS_ALTERNATE_SERVER,
    STUN_ATTR_REQUESTED_ADDRESS_FAMILY,
    STUN_ATTR_XOR_PEER_ADDRESS,
    STUN_ATTR_XOR_RELAYED_ADDRESS,
    STUN_ATTR_MS_SERVICE_QUALITY,
    STUN_ATTR_NONCE,
    STUN_ATTR_REALM,
    STUN_ATTR_EVEN_PORT,
    STUN_ATTR_REQUESTED_TRANSPORT,
    STUN_ATTR_DONT_FRAGMENT,
    STUN_ATTR_XOR_MAPPED_ADDRESS,
    STUN_ATTR_RESERVATION_TOKEN,
    STUN_ATTR_PRIORITY,
    STUN_ATTR_USE_CANDIDATE,
    STUN_ATTR_MS_XOR_MAPPED_ADDRESS,
    STUN_ATTR_SOFTWARE,
    STUN_ATTR_ICE_CONTROLLED,
    STUN_ATTR_ICE_CONTROLLING,
    STUN_ATTR_MS_SEQUENCE_NUMBER,
    STUN_ATTR_MS_CANDIDATE_ID,
    STUN_ATTR_MS_BWM_ADMISSION_CTRL,
    STUN_ATTR_MS_BWM_RSVP_ID,
    STUN_ATTR_MS_BWM_RSVP_AMOUNT,
    STUN_ATTR_MS_RMT_SITE_ADDRESS,
    STUN_ATTR_MS_RMT_RELAY_ADDRESS,
    STUN_ATTR_MS_LCL_SITE_ADDRESS,
    STUN_ATTR_MS_LCL_RELAY_ADDRESS,
    STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP,
    STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP,
    STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP,
    STUN_ATTR_MS_LCL_RELAY_ADDRESS_RESP,
    STUN_ATTR_MS_SIP_DIALOG,
    STUN_ATTR_MS_SIP_CALL_ID,
    STUN_ATTR_MS_LOCATION,
    STUN_ATTR_MS_IMPL_VERSION,
    STUN_ATTR_DATA,
    STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS,
};

// Composed only by compose's own rules or not at all.
constexpr std::uint64_t kComposedMask = [] {
    // Computed at compile time and used by size as a shortcut. Types that parse marks but compose
    // does not write from the mask, such as MAGIC-COOKIE and ALTERNATE-SERVER, are not in it.
    std::uint64_t mask = 0;
    for (STUN_MsgAttrType t : kComposeOrder) {
        mask |= STUN_Message::bit(t);
    }
    return mask | STUN_Message::bit(STUN_ATTR_MESSAGE_INTEGRITY) |
           STUN_Message::bit(STUN_ATTR_FINGERPRINT);
}();

// MS-TURN uses the numbers of REALM and NONCE the other way round. The swap undoes itself, so the
// encoder uses it to get the wire number and parse to get back from it.
std::uint16_t WireType(STUN_MsgAttrType t, STUN_Compatibility c) {
    if (c == STUN_COMPAT_MS_TURN && t == STUN_ATTR_REALM) {
        return STUN_ATTR_NONCE;
    }
    if (c == STUN_COMPAT_MS_TURN && t == STUN_ATTR_NONCE) {
        return STUN_ATTR_REALM;
    }
    return t;
}

std::string Printable(const std::string& s) {
    std::string out(s);
    for (char& ch : out) {
        // The cast keeps bytes from 128 up positive; as a signed char they would count as less
        // than 32 and be replaced as well.
        const auto u = static_cast<unsigned char>(ch);
        if (u < 32 || u == 127) {
            ch = '.';
        }
    }
    return out;
}

std::string AddressText(const zor::net::inet_address& a) {
    return a.to_string();
}

// The two class bits lie apart in the type, at bits 4 and 8. For 0x0111 the first term gives 1 and
// the second 2, so the class is 3.
STUN_MsgClass ClassOf(std::uint16_t type) {
    return static_cast<STUN_MsgClass>(((type >> 4) & 1) | ((type >> 7) & 2));
}
// Collects the 12 method bits from around the class bits, leaving bits 4 and 8 out: 0x0111 gives
// method 1.
STUN_MsgMethod MethodOf(std::uint16_t type) {
    return static_cast<STUN_MsgMethod>((type & 0x000F) | ((type & 0x00E0) >> 1) |
                                       ((type & 0x3E00) >> 2));
}
// The inverse of MethodOf and ClassOf. Method 1 with class 3 gives 0x0001 + 0x0010 + 0x0100 =
// 0x0111. The pieces do not overlap, so adding them is the same as OR.
std::uint16_t TypeOf(std::uint32_t m, std::uint32_t c) {
    return static_cast<std::uint16_t>((m & 0x000F) + ((m & 0x0070) << 1) + ((m & 0x0F80) << 2) +
                                      ((c & 1) << 4) + ((c & 2) << 7));
}

}  // namespace

// --- construction ---

STUN_Message::STUN_Message(STUN_MsgMethod m, STUN_MsgClass c, STUN_Compatibility variant,
                           const std::uint8_t* id)
    : compatibility(variant), integrityCompatibility(variant), method(m), msgClass(c) {
    // A given id must be as long as `tid`; a response needs the id of its request here. Without
    // one a new random id is made.
    if (id != nullptr) {
        std::memcpy(tid.data(), id, tid.size());
    } else {
        randomTID(tid.data());
    }
}

// The key is secret and is overwritten before its memory is released.
STUN_Message::~STUN_Message() {
    zor::base::SecureWipe(integrityKey);
}
// Copies get their own key, but the data parts and integrityPrefix are pointers with lengths, so a
// copy refers to the same outside buffers as the original.
STUN_Message::STUN_Message(const STUN_Message&) = default;
STUN_Message& STUN_Message::operator=(const STUN_Message&) = default;
STUN_Message::STUN_Message(STUN_Message&&) noexcept = default;
STUN_Message& STUN_Message::operator=(STUN_Message&&) noexcept = default;

// --- setters ---

void STUN_Message::mappedAddress(const zor::net::inet_address& a) {
    attr.mappedAddress = a;
    mark(STUN_ATTR_MAPPED_ADDRESS);
}
void STUN_Message::sourceAddress(const zor::net::inet_address& a) {
    attr.sourceAddress = a;
    mark(STUN_ATTR_SOURCE_ADDRESS);
}
void STUN_Message::changedAddress(const zor::net::inet_address& a) {
    attr.changedAddress = a;
    mark(STUN_ATTR_CHANGED_ADDRESS);
}
void STUN_Message::userName(const std::string& s) {
    attr.userName = s;
    mark(STUN_ATTR_USERNAME);
}
// Only the key is stored. The HMAC is computed in compose, since it covers the finished bytes
// before it. The old key is overwritten before the new one replaces it.
void STUN_Message::messageIntegrity(const std::string& key) {
    zor::base::SecureWipe(integrityKey);
    integrityKey = key;
    mark(STUN_ATTR_MESSAGE_INTEGRITY);
}
// An empty reason is replaced by the standard text for the code. parse uses this method to build
// the answer to a faulty request.
void STUN_Message::error(STUN_ErrorCode code, const std::string& reason) {
    attr.errorCode = code;
    attr.errorReason = reason.empty() ? std::string(stun_errcode2str(code)) : reason;
    mark(STUN_ATTR_ERROR_CODE);
}
void STUN_Message::channelNumber(std::uint16_t channel) {
    attr.channelNumber = channel;
    mark(STUN_ATTR_CHANNEL_NUMBER);
}
void STUN_Message::lifetime(std::uint32_t seconds) {
    attr.lifetime = seconds;
    mark(STUN_ATTR_LIFETIME);
}
void STUN_Message::bandwidth(std::uint32_t value) {
    attr.bandwidth = value;
    mark(STUN_ATTR_BANDWIDTH);
}
void STUN_Message::destAddress(const zor::net::inet_address& a) {
    attr.destAddress = a;
    mark(STUN_ATTR_DESTINATION_ADDRESS);
}
void STUN_Message::alternateServerAddr(const zor::net::inet_address& a) {
    attr.alternateServer = a;
    mark(STUN_ATTR_MS_ALTERNATE_SERVER);
}
void STUN_Message::requestedAddressFamily(AddressFamily family) {
    attr.requestedAddressFamily = family;
    mark(STUN_ATTR_REQUESTED_ADDRESS_FAMILY);
}
// Adds to the list instead of replacing a value: each entry is written as an attribute of its own,
// though all share one mark.
void STUN_Message::peerAddress(const zor::net::inet_address& a) {
    attr.peerAddresses.push_back(a);
    mark(STUN_ATTR_XOR_PEER_ADDRESS);
}
// Only the pointers are kept, so both buffers must live until compose has run. The two pieces are
// written one after the other as a single DATA value, which lets a header and its payload stay in
// separate buffers.
void STUN_Message::data(const void* data1, std::uint16_t length1, const void* data2,
                        std::uint16_t length2) {
    attr.data1 = {static_cast<const std::uint8_t*>(data1), length1};
    attr.data2 = {static_cast<const std::uint8_t*>(data2), length2};
    mark(STUN_ATTR_DATA);
}
void STUN_Message::realm(const std::string& s) {
    attr.realm = s;
    mark(STUN_ATTR_REALM);
}
void STUN_Message::nonce(const std::string& s) {
    attr.nonce = s;
    mark(STUN_ATTR_NONCE);
}
void STUN_Message::relayedAddress(const zor::net::inet_address& a) {
    attr.relayedAddress = a;
    mark(STUN_ATTR_XOR_RELAYED_ADDRESS);
}
// A false value is sent too, as an attribute with a zero byte; leaving the attribute out means not
// calling this at all.
void STUN_Message::evenPort(bool reserve) {
    attr.evenPort = reserve;
    mark(STUN_ATTR_EVEN_PORT);
}
void STUN_Message::reqTransport(std::uint8_t protocol) {
    attr.reqTransport = protocol;
    mark(STUN_ATTR_REQUESTED_TRANSPORT);
}
// The value field also serves MS-XOR-MAPPED-ADDRESS, but only the standard type is marked here.
void STUN_Message::xorMappedAddress(const zor::net::inet_address& a) {
    attr.xorMappedAddress = a;
    mark(STUN_ATTR_XOR_MAPPED_ADDRESS);
}
void STUN_Message::icePriority(std::uint32_t priority) {
    attr.icePriority = priority;
    mark(STUN_ATTR_PRIORITY);
}
void STUN_Message::msFrob(std::uint32_t value) {
    attr.msFrob = value;
    mark(STUN_ATTR_MS_FROB);
}
void STUN_Message::msVersion(MSVersion version) {
    attr.msVersion = version;
    mark(STUN_ATTR_MS_VERSION);
}
void STUN_Message::software(const std::string& s) {
    attr.software = s;
    mark(STUN_ATTR_SOFTWARE);
}
// Both ICE roles share one tie-breaker field, and the marked type tells which role was meant.
// Calling both setters would mark both attributes with the later value.
void STUN_Message::iceControlled(std::uint64_t tieBreaker) {
    attr.iceTieBreaker = tieBreaker;
    mark(STUN_ATTR_ICE_CONTROLLED);
}
void STUN_Message::iceControlling(std::uint64_t tieBreaker) {
    attr.iceTieBreaker = tieBreaker;
    mark(STUN_ATTR_ICE_CONTROLLING);
}
// A null connection id keeps the stored one, so the sequence number can be changed alone.
// Otherwise the pointer must lead to as many bytes as msConnectionId holds.
void STUN_Message::msSequenceNumber(const std::uint8_t* connectionId20, std::uint32_t sequence) {
    if (connectionId20 != nullptr) {
        std::memcpy(attr.msConnectionId.data(), connectionId20, attr.msConnectionId.size());
    }
    attr.msSequenceNumber = sequence;
    mark(STUN_ATTR_MS_SEQUENCE_NUMBER);
}
void STUN_Message::msCandidateId(const std::string& s) {
    attr.msCandidateId = s;
    mark(STUN_ATTR_MS_CANDIDATE_ID);
}
void STUN_Message::msServiceQuality(MsStreamType streamType, MsServiceQuality quality) {
    attr.msStreamType = streamType;
    attr.msServiceQuality = quality;
    mark(STUN_ATTR_MS_SERVICE_QUALITY);
}
void STUN_Message::msBWMMessageType(MsBWMMessageType type) {
    attr.msBWMMessageType = type;
    mark(STUN_ATTR_MS_BWM_ADMISSION_CTRL);
}
// With a null id the attribute is marked all the same and goes out with the bytes already stored.
void STUN_Message::setBWMReservationIdentifier(const std::uint8_t* id16) {
    if (id16 != nullptr) {
        std::memcpy(attr.msBWMReservationId.data(), id16, attr.msBWMReservationId.size());
    }
    mark(STUN_ATTR_MS_BWM_RSVP_ID);
}
void STUN_Message::msBWMReservationAmount(const MsBWMReservationAmount& amount) {
    attr.msBWMReservationAmount = amount;
    mark(STUN_ATTR_MS_BWM_RSVP_AMOUNT);
}
void STUN_Message::msRemoteSiteAddress(const zor::net::inet_address& a) {
    attr.msRemoteSiteAddress = a;
    mark(STUN_ATTR_MS_RMT_SITE_ADDRESS);
}
void STUN_Message::msRemoteRelaySiteAddress(const zor::net::inet_address& a) {
    attr.msRemoteRelaySiteAddress = a;
    mark(STUN_ATTR_MS_RMT_RELAY_ADDRESS);
}
void STUN_Message::msLocalSiteAddress(const zor::net::inet_address& a) {
    attr.msLocalSiteAddress = a;
    mark(STUN_ATTR_MS_LCL_SITE_ADDRESS);
}
void STUN_Message::msLocalRelaySiteAddress(const zor::net::inet_address& a) {
    attr.msLocalRelaySiteAddress = a;
    mark(STUN_ATTR_MS_LCL_RELAY_ADDRESS);
}
void STUN_Message::SipDialogId(const std::string& s) {
    attr.sipDialogId = s;
    mark(STUN_ATTR_MS_SIP_DIALOG);
}
void STUN_Message::SipCallId(const std::string& s) {
    attr.sipCallId = s;
    mark(STUN_ATTR_MS_SIP_CALL_ID);
}
void STUN_Message::msLocation(MsLocation peer, MsLocation self, MsFederation federation) {
    attr.msLocationPeer = peer;
    attr.msLocationSelf = self;
    attr.msFederation = federation;
    mark(STUN_ATTR_MS_LOCATION);
}
void STUN_Message::msImplVersion(MSVersion version) {
    attr.msImplVersion = version;
    mark(STUN_ATTR_MS_IMPL_VERSION);
}
void STUN_Message::msAltMappedAddress(const zor::net::inet_address& a) {
    attr.msAltMappedAddress = a;
    mark(STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS);
}

// --- static helpers ---

void STUN_Message::randomTID(std::uint8_t* tid16) {
    std::memcpy(tid16, kCookie, 4);
    zor::base::Random::strong(tid16 + 4, 12);
}

std::uint16_t STUN_Message::randomChannelNumber() {
    return zor::base::Random::strong_16();
}

namespace {

// The word is copied with memcpy because neither pointer need be aligned. It is XORed in host byte
// order, so a stamp must be checked on a machine with the same byte order as the one that made it.
void Stamp(const std::uint8_t* address4, std::uint8_t* out4) {
    std::uint32_t word;
    std::memcpy(&word, address4, 4);
    word ^= kTidStampMask;
    std::memcpy(out4, &word, 4);
}

}  // namespace

// Overwrites part of an existing id, so it has to run after the id was made and before the message
// is composed. An IPv4 destination changes bytes 12 to 15. An IPv6 one changes bytes 0 to 3 as
// well, where the cookie stood. For any other address the id stays as it is.
void STUN_Message::adjustTID(std::uint8_t* tid16, const zor::net::inet_address& destination) {
    if (destination.is_v4()) {
        Stamp(reinterpret_cast<const std::uint8_t*>(&destination.ipv4_address().sin_addr),
              tid16 + 12);
    } else if (destination.is_v6()) {
        const auto bytes = destination.v6_address_to_bytes();
        Stamp(bytes.data(), tid16);
        Stamp(bytes.data() + 12, tid16 + 12);
    }
}

// Recomputes the stamp for the address a message came from and compares it with the places
// adjustTID wrote. It matches only if the message comes from the address that the id was stamped
// for; an address that is neither IPv4 nor IPv6 never matches.
bool STUN_Message::verityTID(const std::uint8_t* tid16, const zor::net::inet_address& source) {
    std::uint8_t stamp[4];
    if (source.is_v4()) {
        Stamp(reinterpret_cast<const std::uint8_t*>(&source.ipv4_address().sin_addr), stamp);
        return std::memcmp(stamp, tid16 + 12, 4) == 0;
    }
    if (source.is_v6()) {
        const auto bytes = source.v6_address_to_bytes();
        Stamp(bytes.data(), stamp);
        if (std::memcmp(stamp, tid16, 4) != 0) {
            return false;
        }
        Stamp(bytes.data() + 12, stamp);
        return std::memcmp(stamp, tid16 + 12, 4) == 0;
    }
    return false;
}

// Removes one pair of equal quotes around the text. The length check keeps a lone quote character
// from counting as both ends. Text that opens with one kind of quote and closes with the other
// stays unchanged.
std::string STUN_Message::unquote(const std::string& s) {
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

// Only the Binding method gets a more exact word; its indications and all other methods are called
// "message".
const char* STUN_Message::get_message_type_name() const {
    if (method == STUN_METHOD_BINDING) {
        if (msgClass == STUN_REQUEST) {
            return "request";
        }
        if (msgClass == STUN_SUCCESS_RESPONSE || msgClass == STUN_ERROR_RESPONSE) {
            return "response";
        }
    }
    return "message";
}

std::string STUN_Message::tid_as_hex_string() const {
    return zor::base::bytes2hex(tid.data(), tid.size());
}

// The room the text takes on the wire, padding included: 5 bytes take 8, but stay 5 in MS-TURN,
// which does not pad.
std::size_t STUN_Message::string_length(const std::string& s) const {
    return compatibility == STUN_COMPAT_MS_TURN ? s.size() : Round4(s.size());
}

// The size also selects the digest, 32 for SHA256 and 20 for SHA1. It depends on
// integrityCompatibility, which may differ from the variant used for the layout, and on the stored
// msVersion. It matters for sending only, as authenticate goes by the length that was received.
std::size_t STUN_Message::msg_integrity_len() const {
    return integrityCompatibility == STUN_COMPAT_MS_TURN && attr.msVersion >= MS_ICE2_SHA256 ? 32
                                                                                             : 20;
}

// The remainder keeps the shift below 32, so methods 1 and 33 share a bit. A true result also
// tells callers that logCategory is not null.
bool STUN_Message::tracing() const {
    return logCategory != nullptr && ((traceMethodMask >> (method % 32)) & 1u) != 0;
}

// --- size ---

std::size_t STUN_Message::attributeSize(STUN_MsgAttrType t) const {
    // The result includes the 4-byte attribute header and any padding, and must agree with what
    // composeAttribute writes for the type. If it came out too small, compose would run out of
    // room and return 0.
    const bool msTurn = compatibility == STUN_COMPAT_MS_TURN;
    auto addressSize = [](const zor::net::inet_address& a) -> std::size_t {
        // 4 bytes of header, 4 for family and port, then 16 or 4 for the address.
        return a.is_v6() ? 24 : 12;
    };
    switch (t) {
        case STUN_ATTR_MAPPED_ADDRESS:
            return addressSize(attr.mappedAddress);
        case STUN_ATTR_SOURCE_ADDRESS:
            return addressSize(attr.sourceAddress);
        case STUN_ATTR_CHANGED_ADDRESS:
            return addressSize(attr.changedAddress);
        case STUN_ATTR_MS_ALTERNATE_SERVER:
            return addressSize(attr.alternateServer);
        case STUN_ATTR_DESTINATION_ADDRESS:
            return addressSize(attr.destAddress);
        case STUN_ATTR_XOR_RELAYED_ADDRESS:
            return addressSize(attr.relayedAddress);
        case STUN_ATTR_XOR_MAPPED_ADDRESS:
        case STUN_ATTR_MS_XOR_MAPPED_ADDRESS:
            return addressSize(attr.xorMappedAddress);
        case STUN_ATTR_MS_RMT_SITE_ADDRESS:
            return addressSize(attr.msRemoteSiteAddress);
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS:
            return addressSize(attr.msRemoteRelaySiteAddress);
        case STUN_ATTR_MS_LCL_SITE_ADDRESS:
            return addressSize(attr.msLocalSiteAddress);
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS:
            return addressSize(attr.msLocalRelaySiteAddress);
        case STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS:
            return addressSize(attr.msAltMappedAddress);
        case STUN_ATTR_XOR_PEER_ADDRESS: {
            // One complete attribute per entry, so an empty list takes no room even when the type
            // is marked.
            std::size_t n = 0;
            for (const auto& a : attr.peerAddresses) {
                n += addressSize(a);
            }
            return n;
        }
        case STUN_ATTR_USERNAME:
            return 4 + string_length(attr.userName);
        case STUN_ATTR_REALM:
            return 4 + string_length(attr.realm);
        case STUN_ATTR_NONCE:
            return 4 + string_length(attr.nonce);
        case STUN_ATTR_SOFTWARE:
            return 4 + string_length(attr.software);
        case STUN_ATTR_MS_CANDIDATE_ID:
            return 4 + string_length(attr.msCandidateId);
        case STUN_ATTR_MS_SIP_DIALOG:
            return 4 + string_length(attr.sipDialogId);
        case STUN_ATTR_MS_SIP_CALL_ID:
            return 4 + string_length(attr.sipCallId);
        case STUN_ATTR_ERROR_CODE: {
            // 4 bytes of header and 4 for the number come before the text, so a reason of 5 bytes
            // makes 13, padded to 16.
            const std::size_t n = 8 + attr.errorReason.size();
            return msTurn ? n : Round4(n);
        }
        case STUN_ATTR_UNKNOWN_ATTRIBUTES:
            // Types take two bytes each, so an odd number of them needs two more bytes: 3 types
            // make 4 + 6 = 10, rounded to 12.
            return Round4(4 + 2 * attr.unknownAttributes.size());
        case STUN_ATTR_DATA: {
            const std::size_t n = 4 + attr.data1.length + attr.data2.length;
            return msTurn ? n : Round4(n);
        }
        case STUN_ATTR_CHANNEL_NUMBER:
        case STUN_ATTR_LIFETIME:
        case STUN_ATTR_BANDWIDTH:
        case STUN_ATTR_REQUESTED_ADDRESS_FAMILY:
        case STUN_ATTR_EVEN_PORT:
        case STUN_ATTR_REQUESTED_TRANSPORT:
        case STUN_ATTR_PRIORITY:
        case STUN_ATTR_MS_FROB:
        case STUN_ATTR_MS_VERSION:
        case STUN_ATTR_MS_SERVICE_QUALITY:
        case STUN_ATTR_MS_BWM_ADMISSION_CTRL:
        case STUN_ATTR_MS_LOCATION:
        case STUN_ATTR_MS_IMPL_VERSION:
        case STUN_ATTR_FINGERPRINT:
            // Header plus one 4-byte value. EVEN-PORT has a single value byte, but its three bytes
            // of padding bring it to the same size.
            return 8;
        case STUN_ATTR_DONT_FRAGMENT:
        case STUN_ATTR_USE_CANDIDATE:
            // These have no value; their presence is the whole message.
            return 4;
        case STUN_ATTR_RESERVATION_TOKEN:
        case STUN_ATTR_ICE_CONTROLLED:
        case STUN_ATTR_ICE_CONTROLLING:
            return 12;
        case STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP:
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP:
        case STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP:
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS_RESP:
            // Header plus the three 32-bit words of an MsRSVPResponse.
            return 16;
        case STUN_ATTR_MS_BWM_RSVP_ID:
        case STUN_ATTR_MS_BWM_RSVP_AMOUNT:
            return 20;
        case STUN_ATTR_MS_SEQUENCE_NUMBER:
            // Header, 20 bytes of connection id and the 32-bit sequence number.
            return 28;
        case STUN_ATTR_MESSAGE_INTEGRITY:
            return 4 + msg_integrity_len();
        default:
            // A type that compose does not write adds nothing.
            return 0;
    }
}

std::size_t STUN_Message::size() const {
    // The fixed header is 20 bytes; MS-TURN adds 8 for the cookie attribute, which is written
    // without being marked. With PRIORITY, a 20-byte MESSAGE-INTEGRITY and FINGERPRINT in a padded
    // variant the total is 20 + 8 + 24 + 8 = 60.
    std::size_t n = 20 + (compatibility == STUN_COMPAT_MS_TURN ? 8 : 0);
    if ((attributeMask & kComposedMask) == 0) {
        return n;
    }
    for (STUN_MsgAttrType t : kComposeOrder) {
        if (has(t)) {
            n += attributeSize(t);
        }
    }
    if (has(STUN_ATTR_MESSAGE_INTEGRITY)) {
        n += attributeSize(STUN_ATTR_MESSAGE_INTEGRITY);
    }
    if (has(STUN_ATTR_FINGERPRINT)) {
        n += 8;
    }
    return n;
}

// --- encoders ---

void STUN_Message::encodeAddrAttr(zor::net::Message& m, STUN_MsgAttrType type,
                                  const zor::net::inet_address& a, const std::uint8_t* key,
                                  std::size_t keyLength) {
    // A null key writes the address in plain form; otherwise the key is the transaction id. The
    // value is laid out as a zero byte, the family, the port and the address, all in network
    // order.
    const bool v6 = a.is_v6();
    std::uint8_t value[20] = {};
    value[1] = v6 ? 0x02 : 0x01;
    Put16(value + 2, a.port());
    if (v6) {
        const auto bytes = a.v6_address_to_bytes();
        std::memcpy(value + 4, bytes.data(), 16);
    } else {
        std::memcpy(value + 4, &a.ipv4_address().sin_addr, 4);
    }
    const std::size_t length = v6 ? 20 : 8;
    if (key != nullptr) {
        // The port is XORed with the first two key bytes, and the address starts again at the
        // first key byte. Port 3478 is 0x0D96; with a key that begins 0x21 0x12 it goes out as
        // 0x2C84.
        for (std::size_t i = 0; i < 2 && i < keyLength; ++i) {
            value[2 + i] ^= key[i];
        }
        // `length - 4` is the size of the address, so IPv4 uses four key bytes and IPv6 all 16.
        for (std::size_t i = 0; i < length - 4 && i < keyLength; ++i) {
            value[4 + i] ^= key[i];
        }
    }
    Header(m, type, length);
    Write(m, value, length);
}

const char* STUN_Message::decodeAddrAttr(zor::net::Message& m, STUN_MsgAttrType,
                                         std::uint16_t length, zor::net::inet_address& a,
                                         const std::uint8_t* key, std::size_t keyLength) {
    // Returns null on success and otherwise a fixed text, which parse may send back as the error
    // reason. The cursor and `a` change only on success.
    static const char* const kLength = "Bad Request: Incorrect length of an address attribute";
    static const char* const kFamily =
        "Bad Request: Invalid Address Family in an address attribute";
    const std::uint8_t* p = m.pos;
    // Checks the stated length against the bytes really left before anything is read. The cast is
    // sound because the cursor does not pass the end.
    if (length < 4 || static_cast<std::size_t>(m.end - p) < length) {
        return kLength;
    }
    // Family and the byte before it are read together, so a nonzero first byte is refused as an
    // unknown family.
    const std::uint16_t family = Get16(p);
    if (family != 1 && family != 2) {
        return kFamily;
    }
    // Fixes the length at 8 or 20, which also guarantees that the copy below fits its 20-byte
    // array.
    if ((family == 1 && length != 8) || (family == 2 && length != 20)) {
        return kLength;
    }
    std::uint8_t value[20];
    // The XOR is undone on a copy, because the received bytes must stay unchanged for the CRC and
    // HMAC that are computed over them.
    std::memcpy(value, p, length);
    if (key != nullptr) {
        for (std::size_t i = 0; i < 2 && i < keyLength; ++i) {
            value[2 + i] ^= key[i];
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(length - 4) && i < keyLength; ++i) {
            value[4 + i] ^= key[i];
        }
    }
    const std::uint16_t port = Get16(value + 2);
    if (family == 1) {
        std::array<std::uint8_t, 4> bytes;
        std::memcpy(bytes.data(), value + 4, 4);
        a = zor::net::inet_address(bytes, port);
    } else {
        std::array<std::uint8_t, 16> bytes;
        std::memcpy(bytes.data(), value + 4, 16);
        a = zor::net::inet_address(bytes, 0, port);
    }
    m.pos += length;
    return nullptr;
}

void STUN_Message::encodeStrAttr(zor::net::Message& m, STUN_MsgAttrType type,
                                 const std::string& s) const {
    // For 5 bytes of text the legacy ICE variant states the length 8, the other padded variants
    // state 5, and both add three zero bytes. MS-TURN states 5 and adds none.
    const std::size_t padded = string_length(s);
    Header(m, WireType(type, compatibility),
           compatibility == STUN_COMPAT_LEGACY_ICE ? padded : s.size());
    Write(m, s.data(), s.size());
    Zeros(m, padded - s.size());
}

const char* STUN_Message::decodeStrAttr(zor::net::Message& m, STUN_MsgAttrType,
                                        std::uint16_t length, std::string& s) const {
    // The caller's message ends with the attribute, so the second check keeps the text within it.
    if (length > kMaxString || static_cast<std::size_t>(m.end - m.pos) < length) {
        return "Bad Request: String value is too long";
    }
    const auto* p = reinterpret_cast<const char*>(m.pos);
    std::size_t n = length;
    // In this variant the stated length includes the zero padding, so the text is taken to end at
    // the first zero byte. In the others zero bytes belong to the value.
    if (compatibility == STUN_COMPAT_LEGACY_ICE) {
        const void* zero = std::memchr(p, 0, n);
        if (zero != nullptr) {
            n = static_cast<std::size_t>(static_cast<const char*>(zero) - p);
        }
    }
    s.assign(p, n);
    m.pos += length;
    return nullptr;
}

void STUN_Message::encodeMsRSVPRespAttr(zor::net::Message& m, STUN_MsgAttrType type,
                                        const MsRSVPResponse& r) {
    Header(m, type, 12);
    W32(m, r.flags);
    W32(m, r.tx);
    W32(m, r.rx);
}

const char* STUN_Message::decodeMsRSVPRespAttr(zor::net::Message& m, STUN_MsgAttrType,
                                               std::uint16_t length, MsRSVPResponse& r) {
    // The length is exact, so the three words read below are known to be there.
    if (length != 12 || m.end - m.pos < 12) {
        return "Bad request: Incorrect length of an RSVP response";
    }
    r.flags = Get32(m.pos);
    r.tx = Get32(m.pos + 4);
    r.rx = Get32(m.pos + 8);
    m.pos += 12;
    return nullptr;
}

// --- compose ---

void STUN_Message::traceString(STUN_MsgAttrType type, const std::string& s) const {
    // For secret strings only the length is logged, which still shows whether a value was present.
    // The caller must have checked that tracing is on, as logCategory is used without a test.
    if (IsSecretString(type)) {
        logCategory->Trace("    %s '***' (%u bytes)", stun_attr2str(type),
                           static_cast<unsigned>(s.size()));
    } else {
        logCategory->Trace("    %s '%s' %s", stun_attr2str(type), Printable(s).c_str(),
                           zor::base::bytes2hex(s.data(), s.size()).c_str());
    }
}

// Writes one marked attribute at the cursor. A write that does not fit is not reported here: it
// leaves a null cursor for compose to find. `trace` may be true only when logCategory is set.
void STUN_Message::composeAttribute(zor::net::Message& m, STUN_MsgAttrType t, bool trace) const {
    const bool msTurn = compatibility == STUN_COMPAT_MS_TURN;
    const std::uint8_t* key = tid.data();
    // An XORed address is keyed with the whole 16-byte transaction id, cookie included, so `tid`
    // must have its final value before composing.
    auto address = [&](const zor::net::inet_address& a, bool xored) {
        encodeAddrAttr(m, t, a, xored ? key : nullptr, xored ? tid.size() : 0);
        if (trace) {
            logCategory->Trace("    %s %s", stun_attr2str(t), AddressText(a).c_str());
        }
    };
    auto string = [&](const std::string& s) {
        encodeStrAttr(m, t, s);
        if (trace) {
            traceString(t, s);
        }
    };
    auto u32 = [&](std::uint32_t v) {
        Header(m, t, 4);
        W32(m, v);
    };
    switch (t) {
        case STUN_ATTR_MAPPED_ADDRESS:
            address(attr.mappedAddress, false);
            break;
        case STUN_ATTR_SOURCE_ADDRESS:
            address(attr.sourceAddress, false);
            break;
        case STUN_ATTR_CHANGED_ADDRESS:
            address(attr.changedAddress, false);
            break;
        case STUN_ATTR_MS_ALTERNATE_SERVER:
            address(attr.alternateServer, false);
            break;
        case STUN_ATTR_DESTINATION_ADDRESS:
            address(attr.destAddress, false);
            break;
        case STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS:
            address(attr.msAltMappedAddress, false);
            break;
        case STUN_ATTR_XOR_RELAYED_ADDRESS:
            address(attr.relayedAddress, true);
            break;
        case STUN_ATTR_XOR_MAPPED_ADDRESS:
        // Both types are written from the same field and in the same form.
        case STUN_ATTR_MS_XOR_MAPPED_ADDRESS:
            address(attr.xorMappedAddress, true);
            break;
        case STUN_ATTR_MS_RMT_SITE_ADDRESS:
            address(attr.msRemoteSiteAddress, true);
            break;
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS:
            address(attr.msRemoteRelaySiteAddress, true);
            break;
        case STUN_ATTR_MS_LCL_SITE_ADDRESS:
            address(attr.msLocalSiteAddress, true);
            break;
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS:
            address(attr.msLocalRelaySiteAddress, true);
            break;
        case STUN_ATTR_XOR_PEER_ADDRESS:
            // MS-TURN's REMOTE-ADDRESS shares the type and is sent plain.
            for (const auto& a : attr.peerAddresses) {
                address(a, compatibility != STUN_COMPAT_MS_TURN);
            }
            break;
        case STUN_ATTR_USERNAME:
            string(attr.userName);
            break;
        case STUN_ATTR_REALM:
            string(attr.realm);
            break;
        case STUN_ATTR_NONCE:
            string(attr.nonce);
            break;
        case STUN_ATTR_SOFTWARE:
            string(attr.software);
            break;
        case STUN_ATTR_MS_CANDIDATE_ID:
            string(attr.msCandidateId);
            break;
        case STUN_ATTR_MS_SIP_DIALOG:
            string(attr.sipDialogId);
            break;
        case STUN_ATTR_MS_SIP_CALL_ID:
            string(attr.sipCallId);
            break;
        case STUN_ATTR_ERROR_CODE: {
            const std::size_t r = attr.errorReason.size();
            const std::size_t padded = msTurn ? r : Round4(r);
            // The legacy ICE variant counts the padding in the stated length, as it does for
            // strings; the others state only the number and the text.
            Header(m, t, 4 + (compatibility == STUN_COMPAT_LEGACY_ICE ? padded : r));
            W16(m, 0);
            // The code is sent as hundreds and remainder: 438 becomes the bytes 4 and 38.
            W8(m, static_cast<std::uint8_t>((attr.errorCode / 100) & 0xFF));
            W8(m, static_cast<std::uint8_t>(attr.errorCode % 100));
            Write(m, attr.errorReason.data(), r);
            Zeros(m, padded - r);
            if (trace) {
                logCategory->Trace("    ERROR-CODE %u '%s'", static_cast<unsigned>(attr.errorCode),
                                   Printable(attr.errorReason).c_str());
            }
            break;
        }
        case STUN_ATTR_UNKNOWN_ATTRIBUTES: {
            const std::size_t n = attr.unknownAttributes.size();
            // The stated length leaves the padding out: three types give length 6, followed by two
            // zero bytes.
            Header(m, t, 2 * n);
            for (std::uint16_t type : attr.unknownAttributes) {
                W16(m, type);
            }
            Zeros(m, (n % 2) * 2);
            if (trace) {
                logCategory->Trace("    UNKNOWN-ATTRS: {");
                for (std::uint16_t type : attr.unknownAttributes) {
                    logCategory->Trace("        0x%04x", static_cast<unsigned>(type));
                }
                logCategory->Trace("    }");
            }
            break;
        }
        case STUN_ATTR_CHANNEL_NUMBER:
            Header(m, t, 4);
            W16(m, attr.channelNumber);
            // Two reserved bytes fill up the 4-byte value.
            W16(m, 0);
            if (trace) {
                logCategory->Trace("    CHANNEL-NUM %u", static_cast<unsigned>(attr.channelNumber));
            }
            break;
        case STUN_ATTR_LIFETIME:
            u32(attr.lifetime);
            if (trace) {
                logCategory->Trace("    LIFETIME %u", attr.lifetime);
            }
            break;
        case STUN_ATTR_BANDWIDTH:
            u32(attr.bandwidth);
            if (trace) {
                logCategory->Trace("    BANDWIDTH %u", attr.bandwidth);
            }
            break;
        case STUN_ATTR_MS_FROB:
            u32(attr.msFrob);
            if (trace) {
                logCategory->Trace("    MS-FROB %u", attr.msFrob);
            }
            break;
        case STUN_ATTR_MS_VERSION:
            u32(attr.msVersion);
            if (trace) {
                logCategory->Trace("    MS-VERSION %s", to_string(attr.msVersion));
            }
            break;
        case STUN_ATTR_MS_IMPL_VERSION:
            u32(attr.msImplVersion);
            if (trace) {
                logCategory->Trace("    MS-IMPL-VERSION %s", to_string(attr.msImplVersion));
            }
            break;
        case STUN_ATTR_PRIORITY:
            u32(attr.icePriority);
            if (trace) {
                logCategory->Trace("    ICE-PRIORITY %u", attr.icePriority);
            }
            break;
        case STUN_ATTR_REQUESTED_ADDRESS_FAMILY:
            Header(m, t, 4);
            W8(m, attr.requestedAddressFamily);
            Zeros(m, 3);
            if (trace) {
                logCategory->Trace("    REQUESTED-ADDRESS-FAMILY %u",
                                   static_cast<unsigned>(attr.requestedAddressFamily));
            }
            break;
        case STUN_ATTR_EVEN_PORT:
            // The value is a single byte with the flag in its top bit. The three zero bytes after
            // it are padding and not part of the length, but attributeSize counts them.
            Header(m, t, 1);
            W8(m, attr.evenPort ? 0x80 : 0);
            Zeros(m, 3);
            if (trace) {
                logCategory->Trace("    EVEN_PORT %u", attr.evenPort ? 1u : 0u);
            }
            break;
        case STUN_ATTR_REQUESTED_TRANSPORT:
            Header(m, t, 4);
            W8(m, attr.reqTransport);
            Zeros(m, 3);
            if (trace) {
                logCategory->Trace("    REQ-TRANSPORT %u",
                                   static_cast<unsigned>(attr.reqTransport));
            }
            break;
        case STUN_ATTR_DONT_FRAGMENT:
            Header(m, t, 0);
            if (trace) {
                logCategory->Trace("    DONT-FRAGMENT");
            }
            break;
        case STUN_ATTR_USE_CANDIDATE:
            Header(m, t, 0);
            if (trace) {
                logCategory->Trace("    USE-CANDIDATE");
            }
            break;
        case STUN_ATTR_RESERVATION_TOKEN:
            Header(m, t, 8);
            W64(m, attr.reservationToken);
            if (trace) {
                // The token stays hidden in the log, as it is here and in parseAttribute.
                logCategory->Trace("    RESERV_TOKEN 0x******** ********");
            }
            break;
        case STUN_ATTR_ICE_CONTROLLED:
        case STUN_ATTR_ICE_CONTROLLING:
            Header(m, t, 8);
            W64(m, attr.iceTieBreaker);
            if (trace) {
                const auto value = static_cast<unsigned long long>(attr.iceTieBreaker);
                if (t == STUN_ATTR_ICE_CONTROLLED) {
                    logCategory->Trace("    ICE-CONTROLLED %llu", value);
                } else {
                    logCategory->Trace("    ICE-CONTROLLING %llu", value);
                }
            }
            break;
        case STUN_ATTR_MS_SEQUENCE_NUMBER:
            Header(m, t, 24);
            Write(m, attr.msConnectionId.data(), attr.msConnectionId.size());
            W32(m, attr.msSequenceNumber);
            if (trace) {
                logCategory->Trace(
                    "    MS-SEQ-NUM cid=%s seq_num=%u",
                    zor::base::bytes2hex(attr.msConnectionId.data(), attr.msConnectionId.size())
                        .c_str(),
                    attr.msSequenceNumber);
            }
            break;
        case STUN_ATTR_MS_SERVICE_QUALITY:
            Header(m, t, 4);
            W16(m, attr.msStreamType);
            W16(m, attr.msServiceQuality);
            if (trace) {
                logCategory->Trace("    MS-SRV-QUAL stream_type=%u srv_qual=%u",
                                   static_cast<unsigned>(attr.msStreamType),
                                   static_cast<unsigned>(attr.msServiceQuality));
            }
            break;
        case STUN_ATTR_MS_BWM_ADMISSION_CTRL:
            Header(m, t, 4);
            // The first half of the value is reserved; parseAttribute skips it and reads the type
            // from the second half.
            W16(m, 0);
            W16(m, attr.msBWMMessageType);
            if (trace) {
                logCategory->Trace("    MS-BWM-ADMISSION-CTRL type=%u",
                                   static_cast<unsigned>(attr.msBWMMessageType));
            }
            break;
        case STUN_ATTR_MS_BWM_RSVP_ID:
            Header(m, t, 16);
            Write(m, attr.msBWMReservationId.data(), 16);
            if (trace) {
                logCategory->Trace(
                    "    MS-BWM-RSVP-ID id=%s",
                    zor::base::bytes2hex(attr.msBWMReservationId.data(), 16).c_str());
            }
            break;
        case STUN_ATTR_MS_BWM_RSVP_AMOUNT: {
            const MsBWMReservationAmount& a = attr.msBWMReservationAmount;
            Header(m, t, 16);
            W32(m, a.minTx);
            W32(m, a.maxTx);
            W32(m, a.minRx);
            W32(m, a.maxRx);
            if (trace) {
                logCategory->Trace("    MS-BWM-RSVP-AMOUNT minTx=%u maxTx=%u minRx=%u maxRx=%u",
                                   a.minTx, a.maxTx, a.minRx, a.maxRx);
            }
            break;
        }
        case STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP:
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP:
        case STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP:
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS_RESP: {
            // Only four types reach this case, so the last branch can only be the local relay.
            const MsRSVPResponse& r =
                t == STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP    ? attr.msRemoteSiteResponse
                : t == STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP ? attr.msRemoteRelaySiteResponse
                : t == STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP  ? attr.msLocalSiteResponse
                                                           : attr.msLocalRelaySiteResponse;
            encodeMsRSVPRespAttr(m, t, r);
            if (trace) {
                logCategory->Trace("    %s flags=%x, tx=%u, rx=%u", stun_attr2str(t), r.flags, r.tx,
                                   r.rx);
            }
            break;
        }
        case STUN_ATTR_MS_LOCATION:
            Header(m, t, 4);
            W8(m, attr.msLocationPeer);
            W8(m, attr.msLocationSelf);
            W8(m, attr.msFederation);
            W8(m, 0);
            if (trace) {
                logCategory->Trace("    MS-LOCATION peer=%u self=%u federation=%u",
                                   static_cast<unsigned>(attr.msLocationPeer),
                                   static_cast<unsigned>(attr.msLocationSelf),
                                   static_cast<unsigned>(attr.msFederation));
            }
            break;
        case STUN_ATTR_DATA: {
            // Each length may be up to 65535, so the sum may exceed 16 bits; compose's size check
            // and Header both refuse that.
            const std::size_t n = std::size_t{attr.data1.length} + attr.data2.length;
            Header(m, t, n);
            // A null pointer with a length stands for that many zero bytes. For each piece exactly
            // one of the two calls writes, so the number of bytes agrees with attributeSize either
            // way.
            Write(m, attr.data1.data, attr.data1.data == nullptr ? 0 : attr.data1.length);
            Zeros(m, attr.data1.data == nullptr ? attr.data1.length : 0);
            Write(m, attr.data2.data, attr.data2.data == nullptr ? 0 : attr.data2.length);
            Zeros(m, attr.data2.data == nullptr ? attr.data2.length : 0);
            Zeros(m, msTurn ? 0 : Round4(n) - n);
            if (trace) {
                logCategory->Trace("    DATA len=%u bytes", static_cast<unsigned>(n));
            }
            break;
        }
        // Types without a case write nothing, in line with the size of 0 they are given.
        default:
            break;
    }
}

std::size_t STUN_Message::compose(std::uint8_t* buffer, std::size_t capacity) const {
    // Returns the number of bytes written, or 0 on any failure. The checks need no separate test
    // for small totals, because size never gives less than 20 and the subtraction cannot wrap. The
    // body must fit the 16-bit length field.
    const std::size_t total = size();
    if (buffer == nullptr || capacity < total || total - 20 > 0xFFFF) {
        return 0;
    }
    const bool trace = tracing() && logCategory->IsEnabledFor(zor::log::Priority::Trace);
    zor::net::Message m{buffer, buffer, buffer + capacity};
    W16(m, TypeOf(method, msgClass));
    // A placeholder: the length is filled in before the HMAC, again before the CRC and finally at
    // the end.
    W16(m, 0);
    Write(m, tid.data(), tid.size());
    if (trace) {
        logCategory->Trace("COMPOSING STUN MESSAGE class=%s method=%s tid=%s {",
                           stun_class2str(msgClass), stun_method2str(method, compatibility),
                           tid_as_hex_string().c_str());
    }
    // The cookie attribute goes directly after the header, ahead of the marked attributes.
    if (compatibility == STUN_COMPAT_MS_TURN) {
        Header(m, STUN_ATTR_MAGIC_COOKIE, 4);
        W32(m, kMsTurnCookie);
        if (trace) {
            logCategory->Trace("    MAGIC-COOKIE 0x%08x", kMsTurnCookie);
        }
    }
    for (STUN_MsgAttrType t : kComposeOrder) {
        if (has(t)) {
            composeAttribute(m, t, trace);
        }
    }
    const bool fingerprint = has(STUN_ATTR_FINGERPRINT);
    if (has(STUN_ATTR_MESSAGE_INTEGRITY) && m.pos != nullptr) {
        // `written` counts the bytes before this attribute, and these are what the HMAC covers.
        const std::size_t written = static_cast<std::size_t>(m.pos - buffer);
        const std::size_t length = msg_integrity_len();
        std::size_t padding = 0;
        // The length field is itself covered, so it must count the attribute that is about to
        // follow. With 28 bytes written and a 20-byte HMAC it is 28 - 20 + 4 + 20 = 32.
        std::size_t headerLength = written - 20 + 4 + length;
        if (integrityCompatibility == STUN_COMPAT_LEGACY_ICE ||
            integrityCompatibility == STUN_COMPAT_MS_TURN) {
            // These two variants sign the final length, including a FINGERPRINT still to come, so
            // the example above gives 40 instead of 32. They also extend the input with zeros to a
            // multiple of 64.
            headerLength += fingerprint ? 8 : 0;
            // 28 bytes get 36 zeros. The outer remainder turns a padding of 64 into 0 when the
            // input is already a multiple. The zeros go only into the HMAC, not into the message.
            padding = (64 - written % 64) % 64;
        }
        // Has to come before the HMAC call, which reads the header from the buffer. authenticate
        // rebuilds the same value on the receiving side.
        Put16(buffer + 2, static_cast<std::uint32_t>(headerLength));
        std::uint8_t hmac[32];
        // The digest follows from the length, so the stated length and the algorithm cannot
        // disagree.
        if (!stun_detail::Hmac(length == 20, integrityKey.data(), integrityKey.size(),
                               {{buffer, written}}, padding, hmac)) {
            if (logCategory != nullptr) {
                logCategory->Error("STUN message integrity could not be computed");
            }
            return 0;
        }
        Header(m, STUN_ATTR_MESSAGE_INTEGRITY, length);
        Write(m, hmac, length);
        if (trace) {
            logCategory->Trace("    MSG-INTEGRITY %s", zor::base::bytes2hex(hmac, length).c_str());
        }
    }
    if (fingerprint && m.pos != nullptr) {
        const std::size_t written = static_cast<std::size_t>(m.pos - buffer);
        // The CRC covers the header too, so the length must already count the 8 bytes of this
        // attribute: 52 bytes written give 52 - 20 + 8 = 40. FINGERPRINT has to be last, as a
        // later attribute would change both.
        Put16(buffer + 2, static_cast<std::uint32_t>(written - 20 + 8));
        const std::uint32_t crc = compute_crc32(buffer, written);
        Header(m, STUN_ATTR_FINGERPRINT, 4);
        W32(m, crc);
        if (trace) {
            logCategory->Trace("    FINGERPRINT 0x%08x", crc);
        }
    }
    // The one place where a write that did not fit, in any attribute, becomes the result 0.
    if (m.pos == nullptr) {
        return 0;
    }
    const std::size_t written = static_cast<std::size_t>(m.pos - buffer);
    // Sets the true length, replacing the placeholder or the value that was only meant for the
    // HMAC. When FINGERPRINT is present it is the same value the CRC was computed with.
    Put16(buffer + 2, static_cast<std::uint32_t>(written - 20));
    if (trace) {
        logCategory->Trace("} len=%u bytes", static_cast<unsigned>(written));
    }
    return written;
}

std::vector<std::uint8_t> STUN_Message::compose() const {
    // The buffer has exactly the size compose demands, and the result of compose then sets the
    // final length, so a failure gives an empty vector.
    std::vector<std::uint8_t> out(size());
    out.resize(compose(out.data(), out.size()));
    return out;
}

// --- parse ---

namespace {

// Types `parse` decodes; every other type is an unknown attribute.
bool IsDecoded(std::uint16_t t) {
    switch (t) {
        case STUN_ATTR_RESPONSE_ADDRESS:
        case STUN_ATTR_CHANGE_ADDRESS:
        case STUN_ATTR_PASSWORD:
        case STUN_ATTR_REFLECTED_FROM:
        case STUN_ATTR_TIMER_VALUE:
        case STUN_ATTR_XOR_REFLECTED_FROM:
        case STUN_ATTR_ICMP:
            return false;
        default:
            // A type counts as decodable if stun_getbit has a mask bit for it. Those listed above
            // are treated as unknown in any case, so below 0x8000 they make a request fail with
            // the unknown-attribute error.
            return stun_getbit(static_cast<STUN_MsgAttrType>(t)) != 0;
    }
}

const char* FixedLength(std::uint16_t length, std::uint16_t expected, const char* text) {
    return length == expected ? nullptr : text;
}

}  // namespace

// Decodes one value into `attr`, returning null on success and an error text otherwise. The caller
// limits the cursor to this attribute, so the decoders cannot run into the next one. Cases that
// read through `v` leave the cursor alone, since parse finds the next attribute by the stated
// length and not by the cursor.
const char* STUN_Message::parseAttribute(zor::net::Message& m, STUN_MsgAttrType t,
                                         std::uint16_t length, bool trace) {
    const std::uint8_t* v = m.pos;
    const std::uint8_t* key = tid.data();
    auto address = [&](zor::net::inet_address& a, bool xored) -> const char* {
        const char* failure =
            decodeAddrAttr(m, t, length, a, xored ? key : nullptr, xored ? tid.size() : 0);
        if (failure == nullptr && trace) {
            logCategory->Trace("    %s %s", stun_attr2str(t), AddressText(a).c_str());
        }
        return failure;
    };
    auto string = [&](std::string& s) -> const char* {
        const char* failure = decodeStrAttr(m, t, length, s);
        if (failure == nullptr && trace) {
            traceString(t, s);
        }
        return failure;
    };
    // The length is checked before the read, and the text names the attribute so that the error
    // response can tell the sender what was wrong.
    auto u32 = [&](std::uint32_t& out, const char* text) -> const char* {
        if (length != 4) {
            return text;
        }
        out = Get32(v);
        return nullptr;
    };
    const char* failure = nullptr;
    switch (t) {
        case STUN_ATTR_MAPPED_ADDRESS:
            return address(attr.mappedAddress, false);
        case STUN_ATTR_SOURCE_ADDRESS:
            return address(attr.sourceAddress, false);
        case STUN_ATTR_CHANGED_ADDRESS:
            return address(attr.changedAddress, false);
        case STUN_ATTR_MS_ALTERNATE_SERVER:
            return address(attr.alternateServer, false);
        case STUN_ATTR_DESTINATION_ADDRESS:
            return address(attr.destAddress, false);
        case STUN_ATTR_MS_ALTERNATE_MAPPED_ADDRESS:
            return address(attr.msAltMappedAddress, false);
        case STUN_ATTR_XOR_RELAYED_ADDRESS:
            return address(attr.relayedAddress, true);
        case STUN_ATTR_XOR_MAPPED_ADDRESS:
        // Either type fills the same field, so if a message carries both, the later one stays.
        case STUN_ATTR_MS_XOR_MAPPED_ADDRESS:
            return address(attr.xorMappedAddress, true);
        case STUN_ATTR_MS_RMT_SITE_ADDRESS:
            return address(attr.msRemoteSiteAddress, true);
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS:
            return address(attr.msRemoteRelaySiteAddress, true);
        case STUN_ATTR_MS_LCL_SITE_ADDRESS:
            return address(attr.msLocalSiteAddress, true);
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS:
            return address(attr.msLocalRelaySiteAddress, true);
        case STUN_ATTR_XOR_PEER_ADDRESS: {
            // Appended even when the check fails, as the entry count is what
            // the relay sent.
            zor::net::inet_address a;
            failure = address(a, compatibility != STUN_COMPAT_MS_TURN);
            attr.peerAddresses.push_back(a);
            return failure;
        }
        case STUN_ATTR_USERNAME:
            return string(attr.userName);
        case STUN_ATTR_REALM:
            return string(attr.realm);
        case STUN_ATTR_NONCE:
            return string(attr.nonce);
        case STUN_ATTR_SOFTWARE:
            return string(attr.software);
        case STUN_ATTR_MS_CANDIDATE_ID:
            return string(attr.msCandidateId);
        case STUN_ATTR_MS_SIP_DIALOG:
            return string(attr.sipDialogId);
        case STUN_ATTR_MS_SIP_CALL_ID:
            return string(attr.sipCallId);
        case STUN_ATTR_ERROR_CODE: {
            if (length < 4) {
                return "Bad Request: Missing error code in ERROR-CODE attribute";
            }
            // The low three bits of the third byte are the hundreds and the fourth byte is the
            // rest: the bytes 4 and 38 give 438. The first two bytes are ignored.
            attr.errorCode = static_cast<STUN_ErrorCode>((v[2] & 7) * 100 + v[3] % 100);
            // Moves past the number, so the string decoder sees only the reason. It gets the
            // remaining length and cuts legacy padding as for other strings.
            m.pos += 4;
            failure = decodeStrAttr(m, t, static_cast<std::uint16_t>(length - 4), attr.errorReason);
            if (failure == nullptr && trace) {
                traceString(t, attr.errorReason);
                logCategory->Trace("                error_code=%u",
                                   static_cast<unsigned>(attr.errorCode));
            }
            return failure;
        }
        case STUN_ATTR_CHANNEL_NUMBER:
            if (length != 4) {
                return "Bad Request: Bad length of CHANNEL-NUMBER value";
            }
            // Only the first half of the value is used; the reserved half is not checked.
            attr.channelNumber = Get16(v);
            if (trace) {
                logCategory->Trace("    CHANNEL-NUM %u", static_cast<unsigned>(attr.channelNumber));
            }
            return nullptr;
        case STUN_ATTR_LIFETIME:
            failure = u32(attr.lifetime, "Bad Request: Bad length of LIFETIME value");
            if (failure == nullptr && trace) {
                logCategory->Trace("    LIFETIME %u", attr.lifetime);
            }
            return failure;
        case STUN_ATTR_BANDWIDTH:
            failure = u32(attr.bandwidth, "Bad Request: Bad length of BANDWIDTH attribute");
            if (failure == nullptr && trace) {
                logCategory->Trace("    BANDWIDTH %u", attr.bandwidth);
            }
            return failure;
        case STUN_ATTR_MS_FROB:
            failure = u32(attr.msFrob, "Bad Request: Bad length of MS-Frob attribute");
            if (failure == nullptr && trace) {
                logCategory->Trace("    MS-FROB %u", attr.msFrob);
            }
            return failure;
        case STUN_ATTR_PRIORITY:
            failure = u32(attr.icePriority, "Bad Request: Bad length of PRIORITY attribute");
            if (failure == nullptr && trace) {
                logCategory->Trace("    PRIORITY %u", attr.icePriority);
            }
            return failure;
        case STUN_ATTR_MS_VERSION:
        case STUN_ATTR_MS_IMPL_VERSION: {
            // The two version attributes differ only in the target field and the texts, so they
            // share this case.
            const bool impl = t == STUN_ATTR_MS_IMPL_VERSION;
            std::uint32_t value = 0;
            failure = u32(value, impl ? "Bad Request: Bad length of MS-IMPL-VERSION attribute value"
                                      : "Bad Request: Bad length of MS-Version attribute");
            if (failure == nullptr) {
                (impl ? attr.msImplVersion : attr.msVersion) = static_cast<MSVersion>(value);
                if (trace && impl) {
                    logCategory->Trace("    MS-IMPL-VERSION %s", to_string(attr.msImplVersion));
                } else if (trace) {
                    logCategory->Trace("    MS-VERSION %s", to_string(attr.msVersion));
                }
            }
            return failure;
        }
        case STUN_ATTR_REQUESTED_ADDRESS_FAMILY:
            if (length != 4) {
                return "Bad Request: Bad length of REQUESTED-ADDRESS-FAMILY value";
            }
            attr.requestedAddressFamily = static_cast<AddressFamily>(v[0]);
            if (trace) {
                logCategory->Trace("    REQUESTED-ADDRESS-FAMILY %u", static_cast<unsigned>(v[0]));
            }
            return nullptr;
        case STUN_ATTR_EVEN_PORT:
            if (length != 1) {
                return "Bad Request: Bad length of EVEN-PORT value";
            }
            // Any nonzero byte counts as a request to reserve, not only the 0x80 that
            // composeAttribute sends.
            attr.evenPort = v[0] != 0;
            if (trace) {
                logCategory->Trace("    EVEN-PORT %u", attr.evenPort ? 1u : 0u);
            }
            return nullptr;
        case STUN_ATTR_REQUESTED_TRANSPORT:
            if (length != 4) {
                return "Bad Request: Bad length of REQUESTED-TRANSPORT value";
            }
            attr.reqTransport = v[0];
            if (trace) {
                logCategory->Trace("    REQ-TRANSPORT %u", static_cast<unsigned>(v[0]));
            }
            return nullptr;
        case STUN_ATTR_DONT_FRAGMENT:
            // An attribute that works by its presence has to be empty; parse has marked it before
            // this call.
            failure = FixedLength(length, 0, "Bad Request: Bad length of DONT-FRAGMENT attribute");
            if (failure == nullptr && trace) {
                logCategory->Trace("    DONT-FRAG");
            }
            return failure;
        case STUN_ATTR_USE_CANDIDATE:
            failure = FixedLength(length, 0, "Bad Request: Bad length of USE-CANDIDATE attribute");
            if (failure == nullptr && trace) {
                logCategory->Trace("    USE-CANDIDATE");
            }
            return failure;
        case STUN_ATTR_RESERVATION_TOKEN:
            if (length != 8) {
                return "Bad Request: Bad length of RESERVATION-TOKEN attribute";
            }
            attr.reservationToken = Get64(v);
            if (trace) {
                logCategory->Trace("    RESERV-TOKEN 0x******** ********");
            }
            return nullptr;
        case STUN_ATTR_ICE_CONTROLLED:
        case STUN_ATTR_ICE_CONTROLLING:
            if (length != 8) {
                return "Bad Request: Bad length of ICE_CONTROLLED(ING) tie-breaker";
            }
            // Both roles use the same field; the marked type tells which role the sender claims.
            attr.iceTieBreaker = Get64(v);
            if (trace) {
                logCategory->Trace("    %s 0x%08x %08x", stun_attr2str(t), Get32(v), Get32(v + 4));
            }
            return nullptr;
        case STUN_ATTR_MS_SEQUENCE_NUMBER:
            if (length != 24) {
                return "Bad Request: Bad length of MS-SEQUENCE-NUMBER attribute value";
            }
            // The exact length check above makes sure that 20 bytes of id and 4 of sequence number
            // are there.
            std::memcpy(attr.msConnectionId.data(), v, 20);
            attr.msSequenceNumber = Get32(v + 20);
            if (trace) {
                logCategory->Trace("    MS-SEQ-NUM connid=%s seq=%u",
                                   zor::base::bytes2hex(v, 20).c_str(), attr.msSequenceNumber);
            }
            return nullptr;
        case STUN_ATTR_MS_SERVICE_QUALITY:
            if (length != 4) {
                return "Bad Request: Bad length of MS-SERVICE-QUALITY attribute value";
            }
            attr.msStreamType = static_cast<MsStreamType>(Get16(v));
            attr.msServiceQuality = static_cast<MsServiceQuality>(Get16(v + 2));
            if (trace) {
                logCategory->Trace("    MS-SRV-QUAL stream-type=%u  srv-qual=%u",
                                   static_cast<unsigned>(Get16(v)),
                                   static_cast<unsigned>(Get16(v + 2)));
            }
            return nullptr;
        case STUN_ATTR_MS_BWM_ADMISSION_CTRL:
            if (length != 4) {
                return "Bad Request: Bad length of MS-BWM-ADMISSION-CTRL attribute value";
            }
            attr.msBWMMessageType = static_cast<MsBWMMessageType>(Get16(v + 2));
            if (trace) {
                logCategory->Trace("    MS-BWM-ADMISSION-CTRL type=%u",
                                   static_cast<unsigned>(Get16(v + 2)));
            }
            return nullptr;
        case STUN_ATTR_MS_BWM_RSVP_ID:
            if (length != 16) {
                return "Bad request: Bad length of MS-BWM-RSVP-ID attribute value";
            }
            std::memcpy(attr.msBWMReservationId.data(), v, 16);
            if (trace) {
                logCategory->Trace("    MS-BWM-RSVP-ID id=%s", zor::base::bytes2hex(v, 16).c_str());
            }
            return nullptr;
        case STUN_ATTR_MS_BWM_RSVP_AMOUNT: {
            if (length != 16) {
                return "Bad request: Bad length of MS-BWM-RSVP-AMOUNT attribute value";
            }
            MsBWMReservationAmount& a = attr.msBWMReservationAmount;
            // The order of the four words must stay that of composeAttribute: minTx, maxTx, minRx,
            // maxRx.
            a = {Get32(v), Get32(v + 4), Get32(v + 8), Get32(v + 12)};
            if (trace) {
                logCategory->Trace("    MS-BWM-RSVP-AMOUNT minTx=%u maxTx=%u minRx=%u maxRx=%u",
                                   a.minTx, a.maxTx, a.minRx, a.maxRx);
            }
            return nullptr;
        }
        case STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP:
        case STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP:
        case STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP:
        case STUN_ATTR_MS_LCL_RELAY_ADDRESS_RESP: {
            // A reference, so the decoder fills the chosen field in place.
            MsRSVPResponse& r =
                t == STUN_ATTR_MS_RMT_SITE_ADDRESS_RESP    ? attr.msRemoteSiteResponse
                : t == STUN_ATTR_MS_RMT_RELAY_ADDRESS_RESP ? attr.msRemoteRelaySiteResponse
                : t == STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP  ? attr.msLocalSiteResponse
                                                           : attr.msLocalRelaySiteResponse;
            failure = decodeMsRSVPRespAttr(m, t, length, r);
            if (failure == nullptr && trace) {
                logCategory->Trace("    %s flags=%x, tx=%u, rx=%u", stun_attr2str(t), r.flags, r.tx,
                                   r.rx);
            }
            return failure;
        }
        case STUN_ATTR_MS_LOCATION:
            if (length != 4) {
                return "Bad Request: Bad length of MS-LOCATION attribute value";
            }
            attr.msLocationPeer = static_cast<MsLocation>(v[0]);
            attr.msLocationSelf = static_cast<MsLocation>(v[1]);
            attr.msFederation = static_cast<MsFederation>(v[2]);
            if (trace) {
                logCategory->Trace("    MS-LOCATION peer=%u self=%u federation=%u",
                                   static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]),
                                   static_cast<unsigned>(v[2]));
            }
            return nullptr;
        case STUN_ATTR_DATA:
            // Points into the received datagram without copying, so the data is valid only as long
            // as the caller's buffer. The second piece is cleared, as it may still hold one set
            // for sending.
            attr.data1 = {v, length};
            attr.data2 = {};
            if (trace) {
                logCategory->Trace("    DATA %u bytes", static_cast<unsigned>(length));
            }
            return nullptr;
        default:
            // A type without a case is accepted with only its mark set.
            return nullptr;
    }
}

// Reads one message from the start of `data`. Stored values from earlier use may remain in `attr`,
// so has() must be asked before a value is read. After STUN_ERR_BAD_REQUEST or
// STUN_ERR_UNKNOWN_ATTRIBUTE this object is no longer the request: it has become the error
// response with the same transaction id, ready for compose.
STUN_ErrorCode STUN_Message::parse(const std::uint8_t* data, std::size_t length, unsigned& consumed,
                                   STUN_Compatibility variant) {
    consumed = 0;
    compatibility = variant;
    integrityCompatibility = variant;
    method = STUN_METHOD_NONE;
    msgClass = STUN_REQUEST;
    attributeMask = 0;
    // Cleared so that authenticate refuses until a MESSAGE-INTEGRITY has been met in this message.
    integrityPrefix = {};
    const bool padded = variant != STUN_COMPAT_MS_TURN;
    if (data == nullptr || length < 20) {
        return STUN_ERR_TOO_SHORT;
    }
    const std::uint16_t type = Get16(data);
    // The two top bits of a STUN message are zero, which tells it from other traffic on the same
    // port.
    if ((type & 0xC000) != 0) {
        return STUN_ERR_NOT_STUN;
    }
    const std::uint16_t bodyLength = Get16(data + 2);
    std::memcpy(tid.data(), data + 4, tid.size());
    // The padded variants have bodies in multiples of four and the cookie at the start of the id.
    // MS-TURN guarantees neither, so its cookie is checked as an attribute in the loop.
    if (padded && ((bodyLength % 4) != 0 || std::memcmp(data + 4, kCookie, 4) != 0)) {
        return STUN_ERR_NOT_STUN;
    }
    // The message is not complete yet. `consumed` is still 0, unlike with failures found later.
    if (std::size_t{20} + bodyLength > length) {
        return STUN_ERR_TOO_SHORT;
    }
    const std::uint8_t* const end = data + 20 + bodyLength;
    // Counts this message only: a body of 40 bytes gives 60, and bytes after that are left to the
    // caller. It is set before the attributes are read, so a faulty message can be skipped too.
    consumed = 20u + bodyLength;
    // Looks only at where the last attribute should start, 8 bytes before the end; the CRC itself
    // is checked in the loop. It comes before method and class are set, so a message refused here
    // leaves them at their defaults.
    if (padded && fingerprintRequired && bodyLength >= 8 &&
        (Get16(end - 8) != kFingerprintType || Get16(end - 6) != 4)) {
        return STUN_ERR_FINGERPRINT;
    }
    method = MethodOf(type);
    msgClass = ClassOf(type);
    const bool logging = tracing();
    const bool trace = logging && logCategory->IsEnabledFor(zor::log::Priority::Trace);
    if (trace) {
        logCategory->Trace("PARSING STUN message len=%u(%u) class=%s method=%s tid=%s {",
                           static_cast<unsigned>(length), consumed, stun_class2str(msgClass),
                           stun_method2str(method, compatibility), tid_as_hex_string().c_str());
    }

    const char* failure = nullptr;
    bool malformed = false;
    bool unknownSeen = false;
    bool integritySeen = false;
    bool alternate8023 = false;
    // Held back until the walk is over, because an MS-ALTERNATE-SERVER may still follow.
    zor::net::inet_address alternate;
    const std::uint8_t* p = data + 20;
    while (end - p >= 4) {
        const std::uint16_t wireType = Get16(p);
        const std::uint16_t valueLength = Get16(p + 2);
        // The distance to the next attribute includes the padding, while the decoders get the
        // stated length. A value of 5 bytes is followed by 3 that are passed over unread.
        const std::size_t skip = padded ? Round4(valueLength) : valueLength;
        // The loop condition guarantees 4 bytes, so the subtraction cannot wrap. With 12 bytes
        // left and a stated length of 9, 12 bytes would be needed where 8 remain, and the list is
        // malformed.
        if (skip > static_cast<std::size_t>(end - p) - 4) {
            malformed = true;
            break;
        }
        const std::uint8_t* value = p + 4;
        const std::uint8_t* next = value + skip;
        // Only REALM and NONCE go through the swap, which changes them for MS-TURN alone; any
        // other number is kept as it came.
        const auto t = static_cast<STUN_MsgAttrType>(
            wireType == STUN_ATTR_REALM || wireType == STUN_ATTR_NONCE
                ? WireType(static_cast<STUN_MsgAttrType>(wireType), variant)
                : wireType);
        // What follows MESSAGE-INTEGRITY is not covered by its HMAC, so it is passed over without
        // being marked or decoded. Only FINGERPRINT may still count.
        if (integritySeen && t != STUN_ATTR_FINGERPRINT) {
            p = next;
            continue;
        }
        const char* attributeFailure = nullptr;
        if (t == STUN_ATTR_FINGERPRINT) {
            mark(t);
            if (next != end) {
                attributeFailure = "Bad Request: FINGERPRINT attribute is not the last";
            } else {
                // The value is checked, not only its place: a damaged
                // datagram is no STUN message.
                const std::uint32_t expected =
                    compute_crc32(data, static_cast<std::size_t>(p - data));
                // The length is tested first, so a value of another size is not read as 32 bits.
                if (valueLength != 4 || Get32(value) != expected) {
                    if (logging) {
                        logCategory->Warn("} *** %s", stun_errcode2str(STUN_ERR_FINGERPRINT));
                    }
                    // Leaves at once and builds no error response, not even for a request.
                    return STUN_ERR_FINGERPRINT;
                }
                if (trace) {
                    logCategory->Trace("    FINGERPRINT 0x%08x", expected);
                }
            }
        } else if (t == STUN_ATTR_MAGIC_COOKIE) {
            mark(t);
            if (valueLength != 4) {
                attributeFailure = "Bad Request: Bad length of MAGIC-COOKIE value";
            } else if (Get32(value) != kMsTurnCookie) {
                // Replaces any earlier text, without a line of its own.
                failure = "Bad Request: Wrong value of MAGIC-COOKIE attribute";
            } else if (trace) {
                logCategory->Trace("    MAGIC-COOKIE 0x%08x", kMsTurnCookie);
            }
        } else if (t == STUN_ATTR_MESSAGE_INTEGRITY) {
            mark(t);
            integritySeen = true;
            // Remembers where the covered part ends, without copying it. The datagram must
            // therefore stay unchanged until authenticate has run.
            integrityPrefix = {data, static_cast<std::size_t>(p - data)};
            if (valueLength == 20 || valueLength == 32) {
                receivedIntegrity.assign(value, value + valueLength);
            } else {
                // A length that belongs to neither digest is kept as that many zeros. The message
                // still parses, and authenticate turns it down because of the length.
                receivedIntegrity.assign(valueLength, 0);
            }
            if (trace) {
                logCategory->Trace("    MSG-INTEGRITY %s",
                                   zor::base::bytes2hex(value, valueLength).c_str());
            }
        } else if (t == STUN_ATTR_ALTERNATE_SERVER) {
            // Decoded like MS-ALTERNATE-SERVER, which wins when both came.
            mark(t);
            // The cursor type takes writable pointers, but the decoder only reads, so casting
            // const away changes nothing in the datagram.
            zor::net::Message m{const_cast<std::uint8_t*>(data), const_cast<std::uint8_t*>(value),
                                const_cast<std::uint8_t*>(value + valueLength)};
            attributeFailure = decodeAddrAttr(m, t, valueLength, alternate, nullptr, 0);
            alternate8023 = attributeFailure == nullptr;
            if (alternate8023 && trace) {
                logCategory->Trace("    ALTERNATE-SERVER %s", AddressText(alternate).c_str());
            }
        } else if (t == STUN_ATTR_UNKNOWN_ATTRIBUTES) {
            mark(t);
            if (valueLength % 2 != 0) {
                // An odd length would split a two-byte type number.
                attributeFailure = "Bad Request: Odd length of UNKNOWN-ATTRS value";
            } else if (!unknownSeen) {
                for (std::size_t i = 0; i < valueLength; i += 2) {
                    attr.unknownAttributes.push_back(Get16(value + i));
                }
                if (trace) {
                    logCategory->Trace("    UNKNOWN-ATTRS: {");
                    for (std::size_t i = 0; i < valueLength; i += 2) {
                        logCategory->Trace("        0x%04x",
                                           static_cast<unsigned>(Get16(value + i)));
                    }
                    logCategory->Trace("    }");
                }
            }
        } else if (IsDecoded(t)) {
            mark(t);
            zor::net::Message m{const_cast<std::uint8_t*>(data), const_cast<std::uint8_t*>(value),
                                const_cast<std::uint8_t*>(value + valueLength)};
            attributeFailure = parseAttribute(m, t, valueLength, trace);
        } else {
            if (logging) {
                logCategory->Warn("    UNKNOWN-ATTRIBUTE 0x%04x (length=%u)",
                                  static_cast<unsigned>(wireType),
                                  static_cast<unsigned>(valueLength));
            }
            // STUN lets a receiver ignore unknown types from 0x8000 up, while lower ones must be
            // understood. So 0x8070 would only be logged, whereas an unknown 0x0070 would fail the
            // message.
            if (wireType < 0x8000) {
                if (!unknownSeen) {
                    // Removes types the peer had reported, so the error response names only those
                    // found unknown in this message.
                    attr.unknownAttributes.clear();
                    unknownSeen = true;
                }
                attr.unknownAttributes.push_back(wireType);
            }
        }
        if (attributeFailure != nullptr) {
            if (logging) {
                logCategory->Error("    %s (length=%u) *** %s", stun_attr2str(t),
                                   static_cast<unsigned>(valueLength), attributeFailure);
            }
            // The first failure is the one reported to the sender; later ones are only logged, and
            // the walk goes on so that they are seen.
            if (failure == nullptr) {
                failure = attributeFailure;
            }
        }
        p = next;
    }
    if (p != end) {
        malformed = true;  // the walk stopped early, or 1 to 3 bytes were left
    }
    // Only the field is filled in. The mark stays on ALTERNATE-SERVER, so a reader has to look for
    // either type before using the address.
    if (alternate8023 && !has(STUN_ATTR_MS_ALTERNATE_SERVER)) {
        attr.alternateServer = alternate;
    }

    // A broken list outranks unknown attributes and earlier failures, because after a wrong length
    // the attribute borders can no longer be relied on.
    if (malformed) {
        failure = "Bad Request: Malformed Attribute List";
    } else if (unknownSeen) {
        if (logging) {
            logCategory->Error("} *** Failed due to unknown attribute(s)");
        }
        // STUN answers only requests with an error, so for other classes the caller just learns
        // that the message was bad.
        if (msgClass != STUN_REQUEST) {
            return STUN_ERR_MALFORMED_NON_REQUEST;
        }
        // Replaces the marks of the request, so that compose writes just these two attributes. The
        // transaction id is left as received, which ties the answer to its request.
        attributeMask = bit(STUN_ATTR_ERROR_CODE) | bit(STUN_ATTR_UNKNOWN_ATTRIBUTES);
        attr.errorCode = STUN_ERR_UNKNOWN_ATTRIBUTE;
        attr.errorReason = "Unknown Attribute(s)";
        msgClass = STUN_ERROR_RESPONSE;
        return STUN_ERR_UNKNOWN_ATTRIBUTE;
    }
    if (failure != nullptr) {
        if (logging) {
            logCategory->Warn("} *** %s", failure);
        }
        if (msgClass != STUN_REQUEST) {
            return STUN_ERR_MALFORMED_NON_REQUEST;
        }
        // The marks go first, because error() then sets the only one the answer needs, with the
        // failure text as its reason.
        attributeMask = 0;
        error(STUN_ERR_BAD_REQUEST, failure);
        msgClass = STUN_ERROR_RESPONSE;
        return STUN_ERR_BAD_REQUEST;
    }
    if (trace) {
        logCategory->Trace("} -- OK");
    }
    return STUN_ERR_SUCCESS;
}

// --- integrity ---

bool STUN_Message::authenticate(const std::string& key) const {
    // For callers that do not need to know which rule matched.
    STUN_Compatibility detected;
    return authenticate(key, detected);
}

// Checks the received HMAC against `key`, trying up to two ways of computing it. `detected` names
// the rule that fitted and is meaningful only when the result is true, as it is changed before the
// second attempt.
bool STUN_Message::authenticate(const std::string& key, STUN_Compatibility& detected) const {
    detected = compatibility;
    const std::size_t length = receivedIntegrity.size();
    // Covers the cases that no message was parsed, that it had no MESSAGE-INTEGRITY, and that the
    // value has neither the SHA1 nor the SHA256 size. The 20 bytes are needed for the header copy
    // below.
    if (integrityPrefix.data == nullptr || integrityPrefix.length < 20 ||
        (length != 20 && length != 32)) {
        return false;
    }
    const bool logging = tracing();
    if (logging && logCategory->IsEnabledFor(zor::log::Priority::Trace)) {
        logCategory->Trace("STUN message integrity check over %u bytes",
                           static_cast<unsigned>(integrityPrefix.length));
    }
    // The received length selects the digest, not the version setting that compose goes by.
    const bool sha1 = length == 20;
    std::uint8_t computed[32] = {};
    bool ok = false;
    bool tried = false;
    if (compatibility == STUN_COMPAT_LEGACY_ICE || compatibility == STUN_COMPAT_MS_TURN) {
        // The counterpart of the padding in compose: a prefix of 28 bytes gets 36 zeros and one of
        // 64 gets none. The header is used as received, because these variants sign the final
        // length.
        const std::size_t padding = (64 - integrityPrefix.length % 64) % 64;
        tried =
            stun_detail::Hmac(sha1, key.data(), key.size(),
                              {{integrityPrefix.data, integrityPrefix.length}}, padding, computed);
        ok = tried && stun_detail::ConstantTimeEqual(computed, receivedIntegrity.data(), length);
    }
    // A peer of an older variant may sign by the newer rule, so that is tried when the first
    // attempt did not match. The comparison relies on the order of the STUN_Compatibility values.
    if (!ok && compatibility <= STUN_COMPAT_MS_TURN) {
        detected = STUN_COMPAT_RFC5389;
        // Works on a copy of the header, since the datagram is read-only and its length may count
        // a FINGERPRINT that this rule leaves out.
        std::uint8_t header[20];
        std::memcpy(header, integrityPrefix.data, 20);
        // The length as if MESSAGE-INTEGRITY were last: a prefix of 28 with a 20-byte HMAC gives
        // 32, the same as compose writes before signing.
        Put16(header + 2, static_cast<std::uint32_t>(integrityPrefix.length - 20 + 4 + length));
        // The two parts are hashed as one continuous text, so the rest of the message need not be
        // copied behind the changed header.
        tried = stun_detail::Hmac(
            sha1, key.data(), key.size(),
            {{header, 20}, {integrityPrefix.data + 20, integrityPrefix.length - 20}}, 0, computed);
        ok = tried && stun_detail::ConstantTimeEqual(computed, receivedIntegrity.data(), length);
    }
    if (logging) {
        if (ok) {
            logCategory->Trace("STUN message integrity check OK");
        } else if (logCategory->IsEnabledFor(zor::log::Priority::Error)) {
            logCategory->Error("STUN message integrity check FAILED:");
            logCategory->Error("Expected HMAC     %s",
                               zor::base::bytes2hex(receivedIntegrity.data(), length).c_str());
            logCategory->Error("Computed HMAC     %s",
                               tried ? zor::base::bytes2hex(computed, length).c_str() : "(none)");
        }
    }
    return ok;
}

// --- dumps ---

std::vector<std::uint8_t> STUN_Message::masked_for_dump(const std::uint8_t* data,
                                                        std::size_t length,
                                                        STUN_Compatibility variant) {
    // Masks a copy and leaves the datagram alone. The result has the same length as the input, so
    // offsets in a dump still match the wire.
    std::vector<std::uint8_t> out(data, data + length);
    if (length < 20) {
        return out;
    }
    // Stops at the stated end of the message or at the end of the data, whichever comes first.
    // Both are at least 20, so `end - pos` does not wrap at the start.
    const std::size_t end = std::min<std::size_t>(length, 20 + std::size_t{Get16(data + 2)});
    std::size_t pos = 20;
    while (end - pos >= 4) {
        const std::uint16_t type = Get16(data + pos);
        const std::size_t valueLength = Get16(data + pos + 2);
        const std::size_t available = end - pos - 4;
        // An attribute cut off by the end of the data is masked as far as it goes, before the loop
        // stops at it.
        const std::size_t masked = std::min(valueLength, available);
        switch (type) {
            case STUN_ATTR_USERNAME:
            // The number is taken as it stands on the wire. REALM and NONCE are both masked, so
            // their swap in MS-TURN makes no difference.
            case STUN_ATTR_REALM:
            case STUN_ATTR_NONCE:
            case STUN_ATTR_MS_SIP_CALL_ID:
            case STUN_ATTR_RESERVATION_TOKEN:
            case STUN_ATTR_MESSAGE_INTEGRITY:
                // Only the value is overwritten; type and length stay readable.
                std::memset(out.data() + pos + 4, '*', masked);
                break;
            default:
                break;
        }
        const std::size_t skip = variant == STUN_COMPAT_MS_TURN ? valueLength : Round4(valueLength);
        // Tested before moving on, so `pos` cannot pass `end` and the unsigned difference in the
        // loop condition stays right.
        if (skip > available) {
            break;
        }
        pos += 4 + skip;
    }
    return out;
}

}  // namespace zor::fwt
