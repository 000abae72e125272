#pragma once

// A small session translator for tests: writes an endpoint::Session as an
// SDP offer or answer through the streams' creation hooks and reads a peer's
// SDP back through their processing hooks, the way the call does.

#include <memory>
#include <string>
#include <vector>

#include "zor/endpoint/Session.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpSession.h"

namespace endpoint::test {

class TwoPartyTranslator {
public:
    // One media description the translator could not take.
    struct Failure {
        unsigned int channel;
        int code;
        std::string text;
    };

    // `address` is written as the session's connection address.
    TwoPartyTranslator(std::string userName, const zor::net::inet_address& address);

    // An offer: places new streams and writes one description per channel
    // number from 0.
    std::unique_ptr<zor::sip::SdpSession> CreateOffer(Session& session);
    // An answer: one description per channel number of the last remote
    // description.
    std::unique_ptr<zor::sip::SdpSession> CreateAnswer(Session& session);
    // Reads every description of the peer's SDP; the first failure's code,
    // 0 when all were taken. Refused descriptions get a disabled stream.
    int ProcessRemote(const zor::sip::SdpSession& remote, Session& session, bool remoteIsOffer);

    const std::vector<Failure>& Failures() const { return m_failures; }

    // Printed and parsed back with the SDP parser; null when it does not
    // parse.
    static std::unique_ptr<zor::sip::SdpSession> ThroughText(const zor::sip::SdpSession& sdp,
                                                             std::string* text = nullptr);

private:
    std::unique_ptr<zor::sip::SdpSession> Create(Session& session, unsigned int count,
                                                 bool isOffer);
    void WriteDescription(zor::sip::SdpSession& sdp, Stream& stream, Session& session, bool isOffer,
                          unsigned int channel);
    void AddDisabledStream(Session& session, const std::shared_ptr<Stream>& refused,
                           const zor::sip::SdpMediaChannel& description, unsigned int channel);

    std::string m_userName;
    zor::net::inet_address m_address;
    unsigned int m_version = 0;
    unsigned int m_remoteCount = 0;
    std::vector<Failure> m_failures;
};

}  // namespace endpoint::test
