#include "clients/PresenceDocument.h"

#include <algorithm>
#include <array>

namespace zor::sip::clients {

namespace {

// RFC 4480 §3.2, <activities>: the enumerated elements, "other" and
// "unknown". Sorted for the lookup.
constexpr std::array<std::string_view, 26> kActivities = {"appointment",  "away",
                                                          "breakfast",    "busy",
                                                          "dinner",       "holiday",
                                                          "in-transit",   "looking-for-work",
                                                          "meal",         "meeting",
                                                          "on-the-phone", "other",
                                                          "performance",  "permanent-absence",
                                                          "playing",      "presentation",
                                                          "shopping",     "sleeping",
                                                          "spectator",    "steering",
                                                          "travel",       "tv",
                                                          "unknown",      "vacation",
                                                          "working",      "worship"};

}  // namespace

bool IsRpidActivity(std::string_view name) {
    return std::binary_search(kActivities.begin(), kActivities.end(), name);
}

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += c;
                break;
            default:
                // XML 1.0 has no way to write the other C0 controls.
                if (u >= 0x20) {
                    out += c;
                }
                break;
        }
    }
    return out;
}

std::optional<std::string> BuildPresenceDocument(const std::string& entity, bool open,
                                                 std::string_view activity, std::string_view note) {
    if (!IsRpidActivity(activity)) {
        return std::nullopt;
    }
    std::string doc =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<presence xmlns='urn:ietf:params:xml:ns:pidf' "
        "xmlns:dm='urn:ietf:params:xml:ns:pidf:data-model' "
        "xmlns:rpid='urn:ietf:params:xml:ns:pidf:rpid' "
        "xmlns:c='urn:ietf:params:xml:ns:pidf:cipid' entity='";
    doc += EscapeXml(entity);
    doc += "'><tuple id='t24ee9e45'><status><basic>";
    doc += open ? "open" : "closed";
    doc += "</basic></status></tuple><dm:person id='p50ade968'><rpid:activities><rpid:";
    doc += activity;
    doc += "/></rpid:activities><dm:note>";
    doc += EscapeXml(note);
    doc += "</dm:note></dm:person></presence>";
    return doc;
}

}  // namespace zor::sip::clients
