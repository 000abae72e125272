#pragma once

// SIPp scenario pieces for the UC server: an answer to the last request, and
// the server of a whole provisioning refresh cycle.

#include <string>

#include "ProvisioningTestSupport.h"

namespace zor::msproto::test {

// SIPp's answer `status` to the last request received, with `headers`
// (lines ending in "\n") and a body of `type` (none when `body` is empty).
inline std::string SippAnswer(
    const std::string& status, const std::string& type, const std::string& body,
    const std::string& headers = "Contact: <sip:focus@[local_ip]:[local_port]>\n") {
    std::string out = "  <send><![CDATA[\nSIP/2.0 " + status +
                      "\n[last_Via:]\n[last_From:]\n[last_To:];tag=uc1\n[last_Call-ID:]\n"
                      "[last_CSeq:]\n" +
                      headers;
    if (body.empty()) {
        return out + "Content-Length: 0\n\n]]></send>\n";
    }
    return out + "Content-Type: " + type + "\nContent-Length: [len]\n\n" + body + "]]></send>\n";
}

inline constexpr char kProvisioningType[] = "application/vnd-microsoft-roaming-provisioning-v2+xml";

inline const std::string kProfileAnswer =
    SippAnswer("200 OK", "application/ms-location-profile-definition+xml", kThreeRules);

// One request per call: the location profile SERVICE to our contact with
// the profile's parameters (answered with `service`; our contact matches
// the regular expression `contact`), the roaming-self or
// the provisioning SUBSCRIBE, each answered with its document.
inline std::string UcServer(const std::string& service = kProfileAnswer,
                            const std::string& contact = R"(alice@127\.0\.0\.1:[0-9]+)") {
    return R"(  <recv request="SERVICE" optional="true" next="service">
    <action>
      <ereg regexp="^SERVICE sip:)" +
           contact +
           R"(;opaque=app:locationprofile:get;default SIP/2\.0" search_in="msg" check_it="true" assign_to="target"/>
    </action>
  </recv>
  <recv request="SUBSCRIBE">
    <action>
      <ereg regexp="vnd-microsoft-roaming-self" search_in="hdr" header="Event:" check_it="false" assign_to="roaming"/>
    </action>
  </recv>
  <nop test="roaming" next="roaming"/>
)" + SippAnswer("200 OK", kProvisioningType, kFullProvisioningDocument) +
           "  <nop next=\"end\"/>\n  <label id=\"roaming\"/>\n" +
           SippAnswer("200 OK", "application/vnd-microsoft-roaming-self+xml", kRoamingData) +
           "  <nop next=\"end\"/>\n  <label id=\"service\"/>\n" + service +
           "  <label id=\"end\"/>\n  <Reference variables=\"target\"/>\n";
}

}  // namespace zor::msproto::test
