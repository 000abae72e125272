/*
 * Builds and reads the XML bodies that carry token messages. Outgoing bodies are compile-time
 * strings made by one macro and picked by token_body. Incoming ones go through Expat in
 * read_token_body, whose callbacks share a Reader: the first token element found decides the
 * message, and a body that is malformed, has another root or declares a DOCTYPE gives None.
 */
#include "presentation/SipDualTokenMessages.h"

#include <expat.h>
#include <strings.h>

#include <climits>
#include <cstring>

namespace presentation {

namespace {

// Adjacent literals join at compile time; `inner` is the child line, used only by the two
// responses. Grant and Reject share one element and differ in the status value alone.
#define ZOR_TOKEN_BODY(element, inner)                                                \
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<media_control>\n"                  \
    "\t<presentation_token_control>\n\t\t<vc_primitive>\n\t\t\t<" element ">\n" inner \
    "\t\t\t</" element                                                                \
    ">\n\t\t</vc_primitive>\n\t</presentation_token_control>\n"                       \
    "</media_control>"

constexpr std::string_view kRequest = ZOR_TOKEN_BODY("pres_token_request", "");
constexpr std::string_view kRelease = ZOR_TOKEN_BODY("pres_token_release", "");
constexpr std::string_view kGrant =
    ZOR_TOKEN_BODY("pres_token_response", "\t\t\t\t<accepted status=\"true\"/>\n");
constexpr std::string_view kReject =
    ZOR_TOKEN_BODY("pres_token_response", "\t\t\t\t<accepted status=\"false\"/>\n");
constexpr std::string_view kOwner = ZOR_TOKEN_BODY("pres_token_owner", "");

#undef ZOR_TOKEN_BODY

// Ignores ASCII case, though XML names are case-sensitive, so a peer's "Media_Control" matches
// too.
bool Is(const XML_Char* name, const char* expected) {
    return ::strcasecmp(name, expected) == 0;
}

struct Reader {
    XML_Parser parser = nullptr;
    int depth = 0;
    bool inResponse = false;
    // Kept apart from `message` because None can itself be the decision, after which later
    // elements must still be ignored.
    bool decided = false;
    bool refused = false;
    TokenMessage message = TokenMessage::None;

    void Decide(TokenMessage m) {
        message = m;
        decided = true;
    }
    void Refuse() {
        refused = true;
        // XML_FALSE makes the stop final, so XML_Parse reports an error.
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& r = *static_cast<Reader*>(data);
    // The element's own depth, 0 for the root. It is counted before the early returns because
    // OnEnd decrements for each closing tag.
    const int depth = r.depth++;
    if (depth == 0) {
        if (!Is(name, "media_control")) {
            r.Refuse();
        }
        return;
    }
    // The first decision stands: a request followed by a release reads as Request.
    if (r.decided) {
        return;
    }
    if (r.inResponse) {
        if (!Is(name, "accepted")) {
            return;
        }
        TokenMessage m = TokenMessage::None;
        // Expat passes names and values in turn, ended by a null name, hence the step of two.
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            if (Is(a[0], "status")) {
                if (Is(a[1], "true")) {
                    m = TokenMessage::Grant;
                } else if (Is(a[1], "false")) {
                    m = TokenMessage::Reject;
                }
                break;
            }
        }
        // Decides even when status is absent or unknown: status="maybe" gives None, and nothing
        // after it is considered.
        r.Decide(m);
        return;
    }
    if (Is(name, "pres_token_request")) {
        r.Decide(TokenMessage::Request);
    } else if (Is(name, "pres_token_release")) {
        r.Decide(TokenMessage::Release);
    } else if (Is(name, "pres_token_owner")) {
        r.Decide(TokenMessage::Owner);
    } else if (Is(name, "pres_token_response")) {
        // Nothing is decided yet; the answer lies in the <accepted> child.
        r.inResponse = true;
    }
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
    auto& r = *static_cast<Reader*>(data);
    --r.depth;
    // A response without its <accepted> decides nothing, but is the first.
    if (r.inResponse && !r.decided && Is(name, "pres_token_response")) {
        r.Decide(TokenMessage::None);
    }
}

// Stopping at the DOCTYPE keeps entities declared in the body from being used.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reader*>(data)->Refuse();
}

}  // namespace

const char* to_string(TokenMessage message) {
    switch (message) {
        case TokenMessage::None:
            return "none";
        case TokenMessage::Request:
            return "request";
        case TokenMessage::Release:
            return "release";
        case TokenMessage::Grant:
            return "grant";
        case TokenMessage::Reject:
            return "reject";
        case TokenMessage::Owner:
            return "owner";
    }
    return "unknown";
}

// The views point at static strings and stay valid for the whole run. None has no body and gives
// an empty view.
std::string_view token_body(TokenMessage message) {
    switch (message) {
        case TokenMessage::Request:
            return kRequest;
        case TokenMessage::Release:
            return kRelease;
        case TokenMessage::Grant:
            return kGrant;
        case TokenMessage::Reject:
            return kReject;
        case TokenMessage::Owner:
            return kOwner;
        case TokenMessage::None:
            break;
    }
    return {};
}

TokenMessage read_token_body(std::string_view body) {
    // XML_Parse takes its length as an int, so a longer body could not be passed whole.
    if (body.empty() || body.size() > static_cast<std::size_t>(INT_MAX)) {
        return TokenMessage::None;
    }
    Reader reader;
    reader.parser = XML_ParserCreate(nullptr);
    if (reader.parser == nullptr) {
        return TokenMessage::None;
    }
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, OnStart, OnEnd);
    XML_SetStartDoctypeDeclHandler(reader.parser, OnDoctype);
    // XML_TRUE marks the end of input, which turns an unclosed element into an error.
    const XML_Status status =
        XML_Parse(reader.parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
    XML_ParserFree(reader.parser);
    // A message may have been decided before the error. A body cut off right after
    // <pres_token_request> has set Request, yet the result is None.
    if (status != XML_STATUS_OK || reader.refused) {
        return TokenMessage::None;
    }
    return reader.message;
}

}  // namespace presentation
