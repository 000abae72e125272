#pragma once

// The call-statistics document: one call's information record as a tree of
// JSON objects, and that tree as RFC 8259 text.

#include <memory>
#include <string>

#include "MediaEngineLib/EndpointObject.h"
#include "endpoint/EndpointObject.h"
#include "zor/base/json/Value.h"

namespace stats {

// Stateless. Each serialize overload appends the members of its record, in
// the document's order, to an object the caller made empty; nested objects
// are made here. A null record writes the members of a default-constructed
// one, so every member is always there.
class CallStatsSerializer {
public:
    CallStatsSerializer() = delete;

    // The 17 members of the call, "SignalingInfo", "RTPInfo" and "MediaInfo"
    // among them.
    static void serialize(const std::shared_ptr<EndpointObject::CallInfo>& info,
                          zor::base::json::Object& out);
    static void serialize(const std::shared_ptr<EndpointObject::SignalingInfo>& info,
                          zor::base::json::Object& out);
    // "Audio", "MainVideo", "PresentationVideo": index 0 of each type, when
    // that slot holds a record; nothing else.
    static void serialize(const std::shared_ptr<EndpointObject::RTPInfo>& info,
                          zor::base::json::Object& out);
    static void serialize(const std::shared_ptr<EndpointObject::MediaInfo>& info,
                          zor::base::json::Object& out);
    static void serialize(const std::shared_ptr<EndpointObject::RTPStreamInfo>& info,
                          zor::base::json::Object& out);
    static void serialize(const std::shared_ptr<EndpointObject::RTPStatisticsInfo>& info,
                          zor::base::json::Object& out);
    // "WireBytes" and "PayloadBytes" are KiB of the 64-bit byte totals.
    static void serialize(const std::shared_ptr<EndpointObject::RTPTotalInfo>& info,
                          zor::base::json::Object& out);

    // The tree as JSON text: four spaces of indent per level, one member per
    // line, names quoted. Doubles in their shortest round-trip form (any
    // locale), non-finite ones as null; strings escaped so that the text is
    // valid UTF-8 JSON whatever bytes they hold (a zero byte is "\u0000",
    // bytes that are no UTF-8 become U+FFFD). Comments are left out. Ends
    // with a line feed.
    static std::string to_string(zor::base::json::Object& object);

    // The text to_string gives for the tree serialize builds of the call,
    // byte for byte, written straight from the records without the tree
    // (what the statistics service sends).
    static std::string render(const std::shared_ptr<EndpointObject::CallInfo>& info);
    // The same text in place of what `out` held, reusing its storage.
    static void render(const std::shared_ptr<EndpointObject::CallInfo>& info, std::string& out);
};

}  // namespace stats
