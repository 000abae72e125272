#pragma once

// Conference-info documents as a Lync focus sends them for a large meeting:
// the full roster of many users, each with several endpoints of audio and
// video, and a later partial document about one of them. Shared by the
// roster bench and the tests that check the same text with other readers.

#include <string>

namespace conference::lync::test {

inline const char* const kRosterFocus =
    "sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2ZX4B";

// The URI of user `index` of the large roster.
inline std::string RosterUserUri(int index) {
    return "sip:user" + std::to_string(index) + "@example.com";
}

// The display name the full roster gives user `index`.
inline std::string RosterUserName(int index) {
    return "User " + std::to_string(index);
}

// The status and ingress filter of every medium of a roster user.
struct RosterMedia {
    std::string status = "sendrecv";
    std::string filter = "unblock";
};

// One user element: `endpoints` endpoints, each with `media` media elements
// (audio, video, audio, ...), the first user a presenter.
inline std::string RosterUser(int index, int endpoints, int media, const std::string& state,
                              const std::string& displayName,
                              const RosterMedia& mediaState = RosterMedia()) {
    const std::string n = std::to_string(index);
    std::string text = "    <user entity=\"" + RosterUserUri(index) + "\" state=\"" + state +
                       "\">\n      <display-text>" + displayName + "</display-text>\n";
    text += index == 0 ? "      <roles><entry>presenter</entry></roles>\n"
                       : "      <roles><entry>attendee</entry></roles>\n";
    for (int e = 0; e < endpoints; ++e) {
        const std::string id = "{" + n + "-" + std::to_string(e) + "}";
        text += "      <endpoint entity=\"" + id +
                "\" msci:session-type=\"audio-video\">\n"
                "        <status>connected</status>\n"
                "        <joining-method>dialed-in</joining-method>\n";
        for (int m = 0; m < media; ++m) {
            const bool audio = m % 2 == 0;
            text += "        <media id=\"" + std::to_string(m + 1) + "\"><type>" +
                    (audio ? "audio" : "video") + "</type><label>main-" +
                    (audio ? "audio" : "video") +
                    "</label><status>" + mediaState.status +
                    "</status><msci:media-ingress-filter>" + mediaState.filter +
                    "</msci:media-ingress-filter></media>\n";
        }
        text += "      </endpoint>\n";
    }
    return text + "    </user>\n";
}

inline std::string RosterOpen(const std::string& state, unsigned version) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\"\n"
               "    xmlns:msci=\"http://schemas.microsoft.com/rtc/2005/08/"
               "confinfoextensions\"\n    entity=\"") +
           kRosterFocus + "\" state=\"" + state + "\" version=\"" + std::to_string(version) +
           "\">\n";
}

// The full roster of `users` users, version `version`.
inline std::string LargeRoster(int users, int endpoints, int media, unsigned version = 1) {
    std::string text = RosterOpen("full", version);
    text +=
        "  <conference-description>\n"
        "    <subject>All hands</subject>\n"
        "    <conf-uris>\n"
        "      <entry><uri>sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2ZX4B"
        "</uri><display-text>audio-video</display-text><purpose>audio-video</purpose></entry>\n"
        "      <entry><uri>sip:alice@example.com;gruu;opaque=app:conf:chat:id:K7Q2ZX4B</uri>"
        "<purpose>chat</purpose></entry>\n"
        "    </conf-uris>\n"
        "    <msci:organizer><msci:display-name>Alice Andersson</msci:display-name>"
        "<msci:entity>sip:alice@example.com</msci:entity></msci:organizer>\n"
        "  </conference-description>\n"
        "  <users state=\"full\">\n";
    for (int i = 0; i < users; ++i) {
        text += RosterUser(i, endpoints, media, "full", RosterUserName(i));
    }
    return text + "  </users>\n</conference-info>\n";
}

// A partial document that renames user `index` of that roster.
inline std::string OneUserUpdate(int index, unsigned version, const std::string& displayName,
                                 int endpoints = 2, int media = 2) {
    return RosterOpen("partial", version) + "  <users state=\"partial\">\n" +
           RosterUser(index, endpoints, media, "partial", displayName) +
           "  </users>\n</conference-info>\n";
}

}  // namespace conference::lync::test
