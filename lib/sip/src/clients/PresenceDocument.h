#pragma once

// The PIDF presence document (RFC 3863, with the RPID person activities of
// RFC 4480) that a PUBLISH carries.

#include <optional>
#include <string>
#include <string_view>

namespace zor::sip::clients {

// True when `name` is one of the activity element names of RFC 4480 §3.2.
bool IsRpidActivity(std::string_view name);

// The text escaped for an XML attribute value (either quote) or for
// character data: the five predefined entities, and control characters the
// document cannot carry dropped.
std::string EscapeXml(std::string_view text);

// The document for `entity` (the presentity URI), basic status open or
// closed, one activity and a note; none when the activity is not an RPID
// activity name.
std::optional<std::string> BuildPresenceDocument(const std::string& entity, bool open,
                                                 std::string_view activity, std::string_view note);

}  // namespace zor::sip::clients
