#pragma once

// SIPp's side of presentation calls: the scenario steps of a call that
// carries slides and BFCP, the SDP of audio, video, slides and UDP BFCP, and
// readers of the media descriptions SIPp received. Used by the engine's
// presentation tests and by the application's sharing tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace endpoint::test {

// H.264 on payload 96, packetization mode 1: the video and slides lines.
inline constexpr const char* kPresentationVideo =
    "a=rtpmap:96 H264/90000\na=fmtp:96 profile-level-id=42e01f;packetization-mode=1\n";

// SIPp's audio, video and slides lines on 198.18.0.2 (the veth pair's peer),
// each with `direction`, then `bfcp`.
inline std::string PresentationSdp(const std::string& direction, const std::string& bfcp,
                                   int version = 1) {
    const std::string v = std::to_string(version);
    return "v=0\no=- 1 " + v + " IN IP4 198.18.0.2\ns=-\nc=IN IP4 198.18.0.2\nt=0 0\n" +
           "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=" + direction + "\n" +
           "m=video 6002 RTP/AVP 96\n" + kPresentationVideo + "a=" + direction + "\n" +
           "m=video 6004 RTP/AVP 96\n" + kPresentationVideo +
           "a=content:slides\na=label:3\na=" + direction + "\n" + bfcp;
}

// A UDP BFCP line on `port` whose owner is the floor control client.
inline std::string UdpBfcpClient(std::uint16_t port) {
    return "m=application " + std::to_string(port) + " UDP/BFCP *\na=floorctrl:c-s\n";
}

// SIPp's response to the request it received last.
inline std::string PeerAnswers(const std::string& status, const std::string& sdp = "") {
    return "  <send><![CDATA[\nSIP/2.0 " + status +
           "\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
           "Contact: <sip:bob@[local_ip]:[local_port]>\n" +
           (sdp.empty() ? "Content-Length: 0\n\n"
                        : "Content-Type: application/sdp\nContent-Length: [len]\n\n" + sdp) +
           "]]></send>\n";
}

// SIPp's 2xx to our INVITE that opens the dialog (its To gains SIPp's tag).
inline std::string PeerAccepts(const std::string& sdp) {
    return "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
           "[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
           "Contact: <sip:bob@[local_ip]:[local_port]>\n"
           "Content-Type: application/sdp\nContent-Length: [len]\n\n" +
           sdp + "]]></send>\n";
}

inline std::string PeerWaitsFor(const std::string& method) {
    return "  <recv request=\"" + method + "\"/>\n";
}

// SIPp's INVITE to us with `sdp`.
inline std::string PeerInvites(const std::string& sdp, const std::string& extra = "") {
    return R"(  <send retrans="500"><![CDATA[
INVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:bob@[local_ip]:[local_port]>
Max-Forwards: 70
)" + extra +
           "Content-Type: application/sdp\nContent-Length: [len]\n\n" + sdp + "]]></send>\n";
}

// SIP dual video: the token messages in INFO bodies, as a token peer
// writes them, and the header lines that go with them.
inline constexpr const char* kTokenType =
    "Content-Type: application/presentation_token_control+xml\n";
// The Accept line of a token peer's INVITE.
inline constexpr const char* kTokenAccept =
    "Accept: application/sdp, application/presentation_token_control+xml;m=video\n";

// "request", "release", "owner", or "grant" / "reject" (a response whose
// accepted status is true, false).
inline std::string TokenBody(const std::string& message) {
    const bool response = message == "grant" || message == "reject";
    const std::string element = response ? "pres_token_response" : "pres_token_" + message;
    const std::string inner = response ? std::string("\t\t\t\t<accepted status=\"") +
                                             (message == "grant" ? "true" : "false") + "\"/>\n"
                                       : std::string();
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<media_control>\n"
           "\t<presentation_token_control>\n\t\t<vc_primitive>\n\t\t\t<" +
           element + ">\n" + inner + "\t\t\t</" + element +
           ">\n\t\t</vc_primitive>\n\t</presentation_token_control>\n</media_control>";
}

// SIPp's request `method` (CSeq `cseq`) in the dialog its INVITE opened,
// with `extra` header lines and `body`.
inline std::string PeerRequests(const std::string& method, int cseq, const std::string& extra = "",
                                const std::string& body = "") {
    return "  <send><![CDATA[\n" + method +
           " sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]\n"
           "To: <sip:alice@[remote_ip]:[remote_port]>[peer_tag_param]\n"
           "Call-ID: [call_id]\nCSeq: " +
           std::to_string(cseq) + " " + method +
           "\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\n" + extra +
           (body.empty() ? "Content-Length: 0\n\n" : "Content-Length: [len]\n\n" + body) +
           "]]></send>\n";
}

// Whether the INFO body `body` carries the token message `message` (as
// TokenBody names it): its element, and for a response its status.
inline bool CarriesToken(const std::string& body, const std::string& message) {
    const std::string tokenBody = TokenBody(message);
    const auto element = tokenBody.find("<pres_token_");
    const std::string opening = tokenBody.substr(element, tokenBody.find('>', element) - element);
    if (body.find(opening) == std::string::npos) {
        return false;
    }
    if (message == "grant" || message == "reject") {
        return body.find(message == "grant" ? "status=\"true\"" : "status=\"false\"") !=
               std::string::npos;
    }
    return true;
}

inline std::string BodyOf(const std::string& message) {
    const auto at = message.find("\n\n");
    return at == std::string::npos ? "" : message.substr(at + 2);
}

// The media description of `sdp` whose m= line starts with `head`, up to
// the next one; empty when there is none.
inline std::string MediaSection(const std::string& sdp, const std::string& head,
                                std::size_t nth = 0) {
    std::size_t at = 0;
    while ((at = sdp.find("\nm=" + head, at)) != std::string::npos) {
        if (nth-- == 0) {
            const auto end = sdp.find("\nm=", at + 1);
            return sdp.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
        }
        ++at;
    }
    return "";
}

// The a= lines of a media description, without the line ends.
inline std::vector<std::string> Attributes(const std::string& section) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = section.find("\na=", at)) != std::string::npos) {
        auto end = section.find('\n', at + 1);
        std::string line = section.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        lines.push_back(line);
        at += 1;
    }
    return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace endpoint::test
