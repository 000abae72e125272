#pragma once

#include "zor/fwt/stun/STUN_Types.h"
#include "zor/net/inet_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::log {
class Category;
}
namespace zor::net {
struct Message;
}

namespace zor::fwt {

// The in-memory form of one STUN, TURN or MS-TURN message: header, control
// fields, presence mask and one slot per attribute type. Build it with the
// setters (or presence bits) and `compose`; read one with `parse` and check
// it with `authenticate` while the parsed buffer lives. `compose` writes the
// present attributes in a fixed order, whatever the order of the setters.
//
// A plain value: it owns its strings and lists and only refers to the DATA
// ranges, `logCategory` and `integrityPrefix`. One thread at a time.
class STUN_Message {
public:
    // MS-SERVICE-QUALITY quality (16 bits on the wire).
    enum MsServiceQuality : std::uint16_t {
        MS_QUALITY_BEST_EFFORT = 0,
        MS_QUALITY_RELIABLE = 1,
    };

    // A referenced, not copied, byte range.
    struct DataRange {
        const std::uint8_t* data = nullptr;
        std::uint16_t length = 0;
    };

    // The parsed bytes before MESSAGE-INTEGRITY (the header included).
    struct ByteRef {
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
    };

    // Attribute values; empty, zero or the any address unless present.
    struct Attributes {
        zor::net::inet_address mappedAddress;
        zor::net::inet_address sourceAddress;
        zor::net::inet_address changedAddress;
        zor::net::inet_address alternateServer;  // MS-ALTERNATE-SERVER, or 0x8023 without it
        zor::net::inet_address destAddress;
        zor::net::inet_address relayedAddress;    // XOR-RELAYED-ADDRESS
        zor::net::inet_address xorMappedAddress;  // also MS-XOR-MAPPED-ADDRESS
        zor::net::inet_address msRemoteSiteAddress;
        zor::net::inet_address msRemoteRelaySiteAddress;
        zor::net::inet_address msLocalSiteAddress;
        zor::net::inet_address msLocalRelaySiteAddress;
        zor::net::inet_address msAltMappedAddress = zor::net::inet_address::v6_any(0);
        std::vector<zor::net::inet_address> peerAddresses;  // one XOR-PEER-ADDRESS each

        std::string userName;
        std::string realm;
        std::string nonce;
        std::string software;
        std::string msCandidateId;
        std::string sipDialogId;
        std::string sipCallId;

        STUN_ErrorCode errorCode = STUN_ERR_SUCCESS;
        std::string errorReason;
        std::vector<std::uint16_t> unknownAttributes;

        std::uint32_t lifetime = 0;
        std::uint32_t bandwidth = 0;
        std::uint32_t icePriority = 0;
        std::uint32_t msFrob = 0;
        MSVersion msVersion = static_cast<MSVersion>(0);
        MSVersion msImplVersion = static_cast<MSVersion>(0);
        AddressFamily requestedAddressFamily = static_cast<AddressFamily>(0);
        MsBWMMessageType msBWMMessageType = MS_BWM_RESERVATION_CHECK;
        MsStreamType msStreamType = static_cast<MsStreamType>(0);
        MsServiceQuality msServiceQuality = MS_QUALITY_BEST_EFFORT;
        MsLocation msLocationPeer = MS_LOCATION_UNKNOWN;
        MsLocation msLocationSelf = MS_LOCATION_UNKNOWN;
        MsFederation msFederation = MS_FEDERATION_NONE;

        std::uint16_t channelNumber = 0;
        bool evenPort = false;
        std::uint8_t reqTransport = 0;
        std::uint64_t reservationToken = 0;
        std::uint64_t iceTieBreaker = 0;  // ICE-CONTROLLED and ICE-CONTROLLING

        std::array<std::uint8_t, 20> msConnectionId{};
        std::uint32_t msSequenceNumber = 0;
        std::array<std::uint8_t, 16> msBWMReservationId{};
        MsBWMReservationAmount msBWMReservationAmount;
        MsRSVPResponse msRemoteSiteResponse;
        MsRSVPResponse msRemoteRelaySiteResponse;
        MsRSVPResponse msLocalSiteResponse;
        MsRSVPResponse msLocalRelaySiteResponse;

        // DATA is the concatenation; after `parse` the first range points
        // into the parsed buffer and the second is empty.
        DataRange data1;
        DataRange data2;
    };

    // A null `tid` draws a fresh one: the magic cookie, then 12 strong random
    // bytes (in every variant).
    explicit STUN_Message(STUN_MsgMethod method = STUN_METHOD_BINDING,
                          STUN_MsgClass msgClass = STUN_REQUEST,
                          STUN_Compatibility compatibility = STUN_COMPAT_RFC5389,
                          const std::uint8_t* tid = nullptr);
    ~STUN_Message();  // wipes the integrity key
    STUN_Message(const STUN_Message&);
    STUN_Message& operator=(const STUN_Message&);
    STUN_Message(STUN_Message&&) noexcept;
    STUN_Message& operator=(STUN_Message&&) noexcept;

    // --- header and control fields ---
    zor::log::Category* logCategory = nullptr;  // null: no logging at all
    std::uint32_t traceMethodMask = 0;          // bit (method % 32): log this message
    STUN_Compatibility compatibility;
    STUN_Compatibility integrityCompatibility;  // MESSAGE-INTEGRITY rules
    bool fingerprintRequired = false;
    STUN_MsgMethod method;
    STUN_MsgClass msgClass;
    std::uint64_t attributeMask = 0;  // bit stun_getbit(type) set = present
    std::array<std::uint8_t, 16> tid{};

    Attributes attr;

    std::string integrityKey;                     // never sent, never logged
    std::vector<std::uint8_t> receivedIntegrity;  // MESSAGE-INTEGRITY found by `parse`
    ByteRef integrityPrefix;

    // --- presence ---
    static constexpr std::uint64_t bit(STUN_MsgAttrType type) {
        return stun_getbit(type) == 0 ? 0 : std::uint64_t{1} << stun_getbit(type);
    }
    bool has(STUN_MsgAttrType type) const { return (attributeMask & bit(type)) != 0; }
    // Marks a value-less attribute (FINGERPRINT, USE-CANDIDATE, DONT-FRAGMENT,
    // MS-XOR-MAPPED-ADDRESS) present.
    void mark(STUN_MsgAttrType type) { attributeMask |= bit(type); }
    void unmark(STUN_MsgAttrType type) { attributeMask &= ~bit(type); }

    // --- setters: copy the value and set the presence bit ---
    void mappedAddress(const zor::net::inet_address& a);
    void sourceAddress(const zor::net::inet_address& a);
    void changedAddress(const zor::net::inet_address& a);
    void userName(const std::string& s);
    // The key; the value is computed by `compose`.
    void messageIntegrity(const std::string& key);
    // An empty reason becomes stun_errcode2str(code).
    void error(STUN_ErrorCode code, const std::string& reason = {});
    void channelNumber(std::uint16_t channel);
    void lifetime(std::uint32_t seconds);
    void bandwidth(std::uint32_t value);
    void destAddress(const zor::net::inet_address& a);
    void alternateServerAddr(const zor::net::inet_address& a);
    void requestedAddressFamily(AddressFamily family);
    void peerAddress(const zor::net::inet_address& a);  // appends
    // Both ranges must stay valid until `compose`.
    void data(const void* data1, std::uint16_t length1, const void* data2 = nullptr,
              std::uint16_t length2 = 0);
    void realm(const std::string& s);
    void nonce(const std::string& s);
    void relayedAddress(const zor::net::inet_address& a);
    void evenPort(bool reserve);
    void reqTransport(std::uint8_t protocol);
    void xorMappedAddress(const zor::net::inet_address& a);
    void icePriority(std::uint32_t priority);
    void msFrob(std::uint32_t value);
    void msVersion(MSVersion version);
    void software(const std::string& s);
    void iceControlled(std::uint64_t tieBreaker);
    void iceControlling(std::uint64_t tieBreaker);
    void msSequenceNumber(const std::uint8_t* connectionId20, std::uint32_t sequence);
    void msCandidateId(const std::string& s);
    void msServiceQuality(MsStreamType streamType, MsServiceQuality quality);
    void msBWMMessageType(MsBWMMessageType type);
    void setBWMReservationIdentifier(const std::uint8_t* id16);
    void msBWMReservationAmount(const MsBWMReservationAmount& amount);
    void msRemoteSiteAddress(const zor::net::inet_address& a);
    void msRemoteRelaySiteAddress(const zor::net::inet_address& a);
    void msLocalSiteAddress(const zor::net::inet_address& a);
    void msLocalRelaySiteAddress(const zor::net::inet_address& a);
    void SipDialogId(const std::string& s);
    void SipCallId(const std::string& s);
    void msLocation(MsLocation peer, MsLocation self, MsFederation federation);
    void msImplVersion(MSVersion version);
    void msAltMappedAddress(const zor::net::inet_address& a);

    // --- encoding ---

    // The exact number of bytes `compose` writes.
    std::size_t size() const;
    // Writes the message into `buffer`; the bytes written, or 0 (nothing
    // usable) when `size` is below size() or a digest failed. Never writes
    // past buffer + size. Leaves the object unchanged.
    std::size_t compose(std::uint8_t* buffer, std::size_t size) const;
    std::vector<std::uint8_t> compose() const;

    // Reads one message from `data`. 0: accepted; 400/420: a faulty request,
    // this object is now its error response; 4096 to 4099: rejected (4096 to
    // 4098 mean "not STUN"). `consumed` is 0, or 20 + the length field once
    // the header is accepted. DATA and `integrityPrefix` then point into
    // `data`, which must outlive `authenticate` and any use of DATA.
    STUN_ErrorCode parse(const std::uint8_t* data, std::size_t length, unsigned& consumed,
                         STUN_Compatibility compatibility);

    // True when the MESSAGE-INTEGRITY of the last `parse` is right for the
    // key; `detected` receives the integrity form tried last.
    bool authenticate(const std::string& key, STUN_Compatibility& detected) const;
    bool authenticate(const std::string& key) const;

    // --- helpers ---

    // HMAC-SHA1 when `length` is 20, HMAC-SHA256 otherwise; empty when the
    // digest failed.
    static std::vector<std::uint8_t> calculateHMAC(std::size_t length, const std::string& key,
                                                   const std::vector<std::uint8_t>& bytes);
    // RFC 5389 long-term key: MD5(user ":" realm ":" password), 16 bytes.
    static std::string keyDigest(const std::string& user, const std::string& realm,
                                 const std::string& password);
    // MS-TURN (MS-VERSION 3 and up) key: 32 bytes derived with HMAC-SHA256.
    static std::string keyDigest(const std::string& user, const std::string& realm,
                                 const std::string& password, const std::string& nonce);
    // Without one pair of surrounding apostrophes or double quotes.
    static std::string unquote(const std::string& s);
    // CRC-32 of the range XOR 0x5354554E.
    static std::uint32_t compute_crc32(const void* data, std::size_t length);

    static void randomTID(std::uint8_t* tid16);
    static std::uint16_t randomChannelNumber();
    // Stamps / checks the destination in a transaction id (MS-TURN sends one
    // Allocate to several addresses).
    static void adjustTID(std::uint8_t* tid16, const zor::net::inet_address& destination);
    static bool verityTID(const std::uint8_t* tid16, const zor::net::inet_address& source);

    // "request", "response" (Binding only) or "message".
    const char* get_message_type_name() const;
    std::string tid_as_hex_string() const;
    std::size_t string_length(const std::string& s) const;
    std::size_t msg_integrity_len() const;

    // A copy of a message in which the values of USERNAME, REALM, NONCE,
    // MS-SIP-CALL-ID, RESERVATION-TOKEN and MESSAGE-INTEGRITY are replaced by
    // '*' bytes, for hex dumps. Bytes it cannot walk are kept as they are.
    static std::vector<std::uint8_t> masked_for_dump(const std::uint8_t* data, std::size_t length,
                                                     STUN_Compatibility compatibility);

    // --- attribute encoders (advance the cursor; a null key is a plain
    // address, else XORed with key bytes); decoders return null or the
    // failure text ---
    static void encodeAddrAttr(zor::net::Message& m, STUN_MsgAttrType type,
                               const zor::net::inet_address& a, const std::uint8_t* key,
                               std::size_t keyLength);
    static const char* decodeAddrAttr(zor::net::Message& m, STUN_MsgAttrType type,
                                      std::uint16_t length, zor::net::inet_address& a,
                                      const std::uint8_t* key, std::size_t keyLength);
    void encodeStrAttr(zor::net::Message& m, STUN_MsgAttrType type, const std::string& s) const;
    const char* decodeStrAttr(zor::net::Message& m, STUN_MsgAttrType type, std::uint16_t length,
                              std::string& s) const;
    static void encodeMsRSVPRespAttr(zor::net::Message& m, STUN_MsgAttrType type,
                                     const MsRSVPResponse& r);
    static const char* decodeMsRSVPRespAttr(zor::net::Message& m, STUN_MsgAttrType type,
                                            std::uint16_t length, MsRSVPResponse& r);

private:
    bool tracing() const;
    std::size_t attributeSize(STUN_MsgAttrType type) const;
    void composeAttribute(zor::net::Message& m, STUN_MsgAttrType type, bool trace) const;
    const char* parseAttribute(zor::net::Message& m, STUN_MsgAttrType type, std::uint16_t length,
                               bool trace);
    void traceString(STUN_MsgAttrType type, const std::string& s) const;
};

}  // namespace zor::fwt
