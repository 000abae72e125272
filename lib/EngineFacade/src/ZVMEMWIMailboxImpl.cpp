/*
 * Shows an engine MWI::Mailbox to callers: whether it is enabled, its URIs and state, and the
 * messages waiting by type. Settings are changed in one step, with the URI tried by the SIP parser
 * first so that a bad text leaves the mailbox as it was. Message summaries are wrapped in a facade
 * of their own that shares this object's context.
 */
#include "EngineFacade/ZVMEMWIMailboxImpl.h"

#include <utility>

#include "EngineFacade/ZVMEMessagesSummaryImpl.h"
#include "zor/base/RegExp.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

namespace {

// The mailbox would store a text that is no SIP URI and use an empty URI:
// such a text is refused before anything changes. The empty text clears
// the URI.
bool AcceptableMailboxURI(const std::string& text) {
    if (text.empty()) {
        return true;
    }
    try {
        // Built just to see whether it throws; the parsed result is dropped. The two exception
        // types caught below mean "not a URI", and any other exception passes on to the caller.
        const zor::sip::SipURLParser parser(text);
        return true;
    } catch (const SipParsingException&) {
    } catch (const zor::base::RegExpException&) {
    }
    return false;
}

}  // namespace

const facade::FacadeIdentity ZVMEMWIMailboxImpl::kIdentity = {"ZVMEMWIMailboxImpl", "MWI::Mailbox",
                                                              "MWI::Mailbox"};

std::shared_ptr<ZVMEMWIMailboxImpl> ZVMEMWIMailboxImpl::CreateFromMWIMailbox(
    std::shared_ptr<MWI::Mailbox> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEMWIMailboxImpl>(std::move(engine), std::move(context));
}

ZVMEMWIMailboxImpl::ZVMEMWIMailboxImpl(std::shared_ptr<MWI::Mailbox> engine,
                                       std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

bool ZVMEMWIMailboxImpl::enabled() const {
    return GetValue<bool>("-[ZVMEMWIMailboxImpl enabled]",
                          [](MWI::Mailbox& engine) { return engine.IsEnabled(); });
}

std::string ZVMEMWIMailboxImpl::preferredMailboxURI() const {
    // This is the URI asked for through setMailboxSettings; mailboxURI() reads a different engine
    // value.
    return GetText("-[ZVMEMWIMailboxImpl preferredMailboxURI]",
                   [](MWI::Mailbox& engine) { return engine.GetPreferredMailboxURI(); });
}

std::string ZVMEMWIMailboxImpl::mailboxURI() const {
    return GetText("-[ZVMEMWIMailboxImpl mailboxURI]",
                   [](MWI::Mailbox& engine) { return engine.GetMailboxURI(); });
}

std::int32_t ZVMEMWIMailboxImpl::state() const {
    return GetValue<std::int32_t>("-[ZVMEMWIMailboxImpl state]",
                                  [](MWI::Mailbox& engine) { return engine.GetState(); });
}

std::int32_t ZVMEMWIMailboxImpl::stateReason() const {
    return GetValue<std::int32_t>("-[ZVMEMWIMailboxImpl stateReason]",
                                  [](MWI::Mailbox& engine) { return engine.GetStateReason(); });
}

ZVMEErrorPtr ZVMEMWIMailboxImpl::setMailboxSettings(
    bool enabled, const std::optional<std::string>& preferredMailboxURI) {
    // No URI given and an empty URI are the same here: both clear the preferred URI.
    const std::string uri = preferredMailboxURI.value_or(std::string());
    return Act("-[ZVMEMWIMailboxImpl setMailboxSettings:preferredMailboxURI:]",
               [&](MWI::Mailbox& engine) {
                   // The order matters: && stops at a refused URI, so SetMailboxSettings is not
                   // called and the enabled flag does not change either. Act then gets false, as
                   // for a refusal by the engine itself.
                   return AcceptableMailboxURI(uri) && engine.SetMailboxSettings(enabled, uri);
               });
}

bool ZVMEMWIMailboxImpl::isMessageWaiting(std::int32_t messageType, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEMWIMailboxImpl isMessageWaiting:error:]", error,
                       [messageType](MWI::Mailbox& engine) {
                           // The number is cast without a range check, so an unknown type goes on
                           // to the engine.
                           return engine.IsMessageWaiting(static_cast<KDMessageType>(messageType));
                       });
}

std::shared_ptr<ZVMEMessagesSummary> ZVMEMWIMailboxImpl::getMessagesSummary(
    std::int32_t messageType, ZVMEErrorPtr* error) const {
    // Query yields the engine's summary, not yet the public type, so a failure is reported through
    // the error slot before any wrapping.
    std::shared_ptr<MWI::MessagesSummary> summary = Query<std::shared_ptr<MWI::MessagesSummary>>(
        "-[ZVMEMWIMailboxImpl getMessagesSummary:error:]", error,
        [messageType](MWI::Mailbox& engine) {
            return engine.GetMessagesSummary(static_cast<KDMessageType>(messageType));
        });
    // Runs for every outcome of the query, without a test for null here. Passing Context() ties
    // the new facade to the same context as this one.
    return ZVMEMessagesSummaryImpl::CreateFromMessagesSummary(std::move(summary), Context());
}
