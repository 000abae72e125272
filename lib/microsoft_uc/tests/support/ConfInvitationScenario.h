#pragma once

// SIPp inviting bob to a conference: the INVITE of an invitation document
// (application/ms-conf-invite+xml) naming a focus, the ACK that follows a
// final answer, and the SIPp caller that runs such a scenario against bob's
// port.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "SippPeer.h"

namespace zor::msproto::test {

// The scenario's start: the INVITE with the invitation to `focus`, then an
// optional 100.
inline std::string Invitation(const std::string& focus) {
    return R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="uac">
  <send retrans="500"><![CDATA[
INVITE sip:bob@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
To: <sip:bob@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:alice@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/ms-conf-invite+xml
Content-Length: [len]

<c:Conferencing xmlns:c="urn:x-conf" version="2.0"><c:focus-uri>)" +
           focus +
           R"(</c:focus-uri><c:conversation-id>conv-9</c:conversation-id><c:audio available="true"/><c:video available="false"/><c:im available="true"/></c:Conferencing>
]]></send>
  <recv response="100" optional="true"/>
)";
}

inline const char kAck[] = R"(  <send><![CDATA[
ACK sip:bob@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
)";

// SIPp calling bob on `port` with `scenario` (its closing tag added), its
// files in `directory`.
inline std::unique_ptr<zor::sip::test::SippPeer> InvitationCaller(const std::string& directory,
                                                                  std::uint16_t port,
                                                                  const std::string& scenario) {
    zor::sip::test::SippOptions options;
    options.directory = directory;
    options.name = "uac";
    options.scenario = scenario + "</scenario>\n";
    options.target = "127.0.0.1:" + std::to_string(port);
    options.seconds = 20;
    options.extra = {"-s", "bob", "-nr"};
    options.waitListening = false;
    return std::make_unique<zor::sip::test::SippPeer>(std::move(options));
}

}  // namespace zor::msproto::test
