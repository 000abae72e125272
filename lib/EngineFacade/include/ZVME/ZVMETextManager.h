#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"
#include "ZVME/ZVMETextHistory.h"

// A call's text events, delivered on the main executor in the order the
// engine raised them; texts are plain UTF-8 (lossy). Negative identifiers are
// transcribed speech, the others chat.
class ZVMETextManagerEvents {
public:
    virtual ~ZVMETextManagerEvents() = default;
    virtual void OnIncomingMsg(const std::string& /*author*/, std::int64_t /*messageId*/,
                               const std::string& /*text*/) {}
    virtual void OnIncomingMsgEdited(std::int64_t /*messageId*/, const std::string& /*newText*/) {}
    // `result`: KDTextHistoryError; `history`: a new object over the
    // transcript (null when the engine gave none).
    virtual void OnHistorySave(std::int32_t /*result*/,
                               const std::shared_ptr<ZVMETextHistory>& /*history*/) {}
};

// A call's real-time text (T.140): chat and transcribed speech. Identifiers
// passed in are taken by their low 32 bits.
class ZVMETextManager : public virtual ZVMEObject {
public:
    // Sends `text` (not given: the empty text) to every participant; the new
    // message's identifier, or 0 with the code-0 error when nothing was sent
    // (also without a text channel).
    virtual std::int64_t sendMsg(const std::optional<std::string>& text, ZVMEErrorPtr* error) = 0;
    // The code-0 error when the message was not changed.
    virtual ZVMEErrorPtr editMsg(std::int64_t messageId,
                                 const std::optional<std::string>& newText) = 0;
    // A message's author, time stamp (decimal text) and current text; "" for
    // an unknown message or without a text channel.
    virtual std::string getMsgAuthor(std::int64_t messageId, ZVMEErrorPtr* error) const = 0;
    virtual std::string getMsgTime(std::int64_t messageId, ZVMEErrorPtr* error) const = 0;
    virtual std::string getMsgText(std::int64_t messageId, ZVMEErrorPtr* error) const = 0;

    // Each addition delivers every event once more; a removal takes the first
    // registration of that object away. Null is ignored.
    virtual void addEventHandler(std::shared_ptr<ZVMETextManagerEvents> handler) const = 0;
    virtual void removeEventHandler(
        const std::shared_ptr<ZVMETextManagerEvents>& handler) const = 0;
};
