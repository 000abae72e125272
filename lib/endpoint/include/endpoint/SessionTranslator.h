#pragma once

// Writes a call's local media session as SDP (offers, answers, held and empty
// sessions) and applies a received SDP to it: every remote media description
// is paired with a stream by position and media type, the stream reads its
// own lines, descriptions nobody takes are parked on disabled streams, and the
// outcomes are reduced to one result code. The streams write and read their
// attribute lines themselves; the translator owns the session-level lines,
// the order of the descriptions, the payload formats written and the
// matching. One translator per call, used on the call's dispatcher only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zor/net/inet_address.h"

namespace zor::log {
class Category;
}
namespace zor::sip {
class SdpSession;
class SdpMediaChannel;
}  // namespace zor::sip

namespace endpoint {

class Session;
class Stream;
class Payload;

class SessionTranslator {
public:
    // Results of processChannel and processSDP; 1 to 6 are also what a
    // stream's own processing returns (4 there: no common codec).
    enum Result : int {
        SUCCESS = 0,
        MALFORMED_SDP = 1,
        STREAM_FAILURE = 2,
        KEY_EXCHANGE_FAILURE = 3,
        UNABLE_TO_MATCH_CHANNELS = 4,
        UNABLE_TO_MATCH_MEDIA_TYPES = 5,
        CHANNEL_REMOVED = 6,
        NOTHING_PROCESSED = 7,
    };

    // The session information line ("i=") of every SDP built.
    using ProductString = std::function<std::string()>;

    // The log text of a result: "Malformed SDP" ... "Channel removed" for 1
    // to 6, "" for 0, "Stream failure" for anything else.
    static const char* ResultText(int code);

    // Origin user name `userName` ("-" when empty); session id and product
    // string from the process's SIP core (a strong random id and no "i="
    // line without one).
    explicit SessionTranslator(std::string userName);
    // The same with a given session id and product string source.
    SessionTranslator(std::string userName, std::uint32_t sessionId, ProductString product);
    virtual ~SessionTranslator();

    SessionTranslator(const SessionTranslator&) = delete;
    SessionTranslator& operator=(const SessionTranslator&) = delete;

    // A new SDP of the session, with `localAddress` in the origin and
    // connection lines. An offer first places the streams that wait for a
    // position.
    std::unique_ptr<zor::sip::SdpSession> createSDP(Session& session, bool offer,
                                                    const zor::net::inet_address& localAddress);
    // Fills `sdp` from the session and returns it.
    virtual zor::sip::SdpSession& fillSDP(zor::sip::SdpSession& sdp, Session& session, bool offer);
    // An SDP without media and with "b=AS:0", for an INVITE without media.
    std::unique_ptr<zor::sip::SdpSession> createEmptySDP();
    // The media description of one stream; a disabled stream gives a bare
    // "m=" line with port 0.
    std::unique_ptr<zor::sip::SdpMediaChannel> createChannel(Session& session, Stream& stream,
                                                             bool offer) const;
    // Format number, rtpmap and fmtp of one payload, in that order.
    static void addPayload(zor::sip::SdpMediaChannel& description, const Payload& payload);

    // Applies a received SDP (`offer`: it is the peer's offer, not the answer
    // to ours) to the session; a Result.
    virtual int processSDP(const zor::sip::SdpSession& remote, bool offer, Session& session);
    // One remote description with one stream; a Result.
    int processChannel(Stream& stream, const zor::sip::SdpMediaChannel& description,
                       const zor::sip::SdpSession& remote, Session& session, bool offer);
    // A disabled stream standing for the remote description at `position`.
    void addDisabledStreamForChannel(const zor::sip::SdpMediaChannel& description, int position,
                                     Session& session) const;
    // The session's audio or video codec-mismatch flag by the stream's kind;
    // nothing for other kinds and for disabled streams.
    void SetCodecMismatch(const Stream& stream, Session& session, bool flag) const;

    std::uint32_t GetSessionId() const { return m_sessionId; }
    std::uint32_t GetVersion() const { return m_version; }
    const std::string& GetUserName() const { return m_userName; }
    const zor::net::inet_address& GetLocalAddress() const { return m_localAddress; }
    // The address used by createEmptySDP and the next descriptions.
    void SetLocalAddress(const zor::net::inet_address& address) { m_localAddress = address; }

private:
    std::unique_ptr<zor::sip::SdpSession> NewSdp();
    void LogFailure(const char* what, const Stream& stream, int position, int streamPosition,
                    const zor::sip::SdpMediaChannel& description, int result) const;

    std::string m_userName;
    std::uint32_t m_sessionId;
    std::uint32_t m_version = 0;
    zor::net::inet_address m_localAddress;
    ProductString m_product;
    zor::log::Category& m_category;
};

}  // namespace endpoint
