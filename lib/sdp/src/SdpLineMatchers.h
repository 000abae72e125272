#pragma once

// Hand-written matchers for the value patterns met on most SDP lines. Each
// gives the same answer and the same captures as its pattern would; a
// matcher that meets a shape it does not settle by itself answers Undecided
// and the scanner runs the pattern. Readers pass the pattern constants below
// (these very objects: the scanner finds a matcher by the pattern's address).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zor/sip/SdpScanner.h"

namespace zor::sip::detail {

inline constexpr char kVersionPattern[] = "0";
inline constexpr char kOriginPattern[] = "([^ ]+) (\\d+) (\\d+) IN IP(4|6) ([a-zA-Z0-9.:]+)";
inline constexpr char kConnectionPattern[] = "IN IP(4|6) ([a-zA-Z0-9.:]+)";
inline constexpr char kBandwidthPattern[] =
    "((*[!#\\$\\%\\&\\'\\*\\+\\-\\.0-9A-Z\\^_`a-z\\(\\|\\)\\~]+)):(\\d+)";
inline constexpr char kTimePattern[] = "(\\d+) (\\d+)";
// A known media token, a port, a transport and numeric formats.
inline constexpr char kMediaStandardPattern[] =
    "(audio|video|application|control|applicationsharing|text) (\\d+) ([a-zA-Z/]+)(* (\\d+))+";

// RFC 5245 section 15.1; group 0 is the line name.
inline constexpr char kCandidatePattern[] =
    "(candidate|x-candidate-ipv6):([a-zA-Z0-9+/]{1,32}) (\\d{1,5}) ([[:sip-token:]]+) "
    "(\\d{1,10}) ([a-zA-Z0-9\\.:\\-]+) (\\d+) typ ([[:sip-token:]]+)( .+)? *$";

inline constexpr char kIntValuePattern[] = "(ptime|maxptime|X-audio-level):(-)?(\\d+)";
inline constexpr char kRtpMapPattern[] = "rtpmap:(\\d+) ([a-zA-Z0-9\\-]+)/(\\d+)(*/(\\d+))?";
inline constexpr char kFmtpPattern[] = "fmtp:(\\d+) +(.+)";
inline constexpr char kDirectionPattern[] = "(inactive|recvonly|sendonly|sendrecv)";
inline constexpr char kExtMapPattern[] =
    "extmap:(\\d+)(/sendonly|/recvonly|/sendrecv|/inactive)? ([a-zA-Z\\-:]+)( .+)*";
inline constexpr char kMidNumberPattern[] = "mid:(\\d+)";
inline constexpr char kMidTokenPattern[] = "mid:([0-9a-zA-Z:]+)";
inline constexpr char kMsidSemanticPattern[] = "msid-semantic: WMS ([0-9a-zA-Z]+)";
inline constexpr char kSsrcPattern[] =
    "ssrc:(\\d+) (msid|mslabel|cname|label):([0-9a-zA-Z/\\-\\+]+)( .*)?";
inline constexpr char kSsrcGroupPattern[] = "ssrc-group:([A-Z\\-]+) ([ 0-9]+)";
// Every feedback text after the space is read; the kinds are told apart
// afterwards. The token is RFC 4566's, with "(" and ")" where SDP's set has
// braces.
inline constexpr char kRtcpFbPattern[] =
    "rtcp-fb:([\\!\\#\\$\\%\\&\\'\\*\\+\\-\\.\\^\\_\\(\\|\\)\\~\\`0-9a-zA-Z]+) (.+)";

inline constexpr char kIcePwdPattern[] = "ice-pwd:([a-zA-Z0-9+/\\-_]+)";
inline constexpr char kIceUfragPattern[] = "ice-ufrag:([a-zA-Z0-9+/\\-_]+)";
inline constexpr char kRtcpPattern[] =
    "rtcp:(\\d+)(*[ \t]+IN[ \t]+IP(4|6)[ \t]+([a-zA-Z0-9.:]+))*[ \t]*";
inline constexpr char kRtcpMuxPattern[] = "rtcp-mux";
inline constexpr char kCryptoPattern[] =
    "crypto:(\\d+)[ \t]+([a-zA-Z0-9_]+)[ "
    "\t]+inline:([a-zA-Z0-9/=\\+]+)(\\|2\\^\\d+)?(\\|[0-9]+:[0-9]+)?"
    "(*[ \t]*(*FEC_KEY=([a-zA-Z0-9:\\+\\|\\^_]+)|FEC_ORDER=(FEC_SRTP|SRTP_FEC)|KDR=(\\d\\d?)|"
    "(UNAUTHENTICATED_SRTP)|(UNENCRYPTED_SRTP)|(UNENCRYPTED_SRTCP)|WSH=(\\d+))(* *;| | *$))*[ \t]*";

// Any other name:value attribute.
inline constexpr char kStringValuePattern[] = "([a-zA-Z\\-]+):(.+)";

enum class LineVerdict { Match, NoMatch, Undecided };

// Matches the whole value; captures are filled only for Match.
using LineMatcher = LineVerdict (*)(std::string_view value, SdpLineCaptures& captures);

// The matcher standing in for the pattern at this address; null for any
// other pattern.
LineMatcher LineMatcherFor(const char* pattern);

}  // namespace zor::sip::detail
