#include "EngineFacade/ZVMECallsImpl.h"

#include <cstring>
#include <utility>

#include "EngineFacade/ZVMECallImpl.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"

using endpoint::Calls;

const facade::FacadeIdentity ZVMECallsImpl::kIdentity = {"ZVMECallsImpl", "endpoint::Calls",
                                                         "endpoint::Calls", "ZVMECalls",
                                                         "C1E68B21-0F1C-4781-A32C-800DCB4D23E6"};

namespace facade {

std::optional<std::size_t> FirstBadCallIDCharacter(const std::string& callID) {
    // RFC 3261 word: alphanum and these marks.
    static constexpr const char kMarks[] = "-.!%*_+`'~()<>:\\\"/[]?{}";
    const auto inWord = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
               (c != '\0' && std::strchr(kMarks, c) != nullptr);
    };
    bool seenAt = false;
    std::size_t wordLength = 0;
    for (std::size_t i = 0; i < callID.size(); ++i) {
        const char c = callID[i];
        if (inWord(c)) {
            ++wordLength;
            continue;
        }
        if (c == '@' && !seenAt && wordLength > 0) {
            seenAt = true;
            wordLength = 0;
            continue;
        }
        return i;
    }
    if (wordLength == 0) {
        return callID.size();  // "" or a trailing "@": the word is missing
    }
    return std::nullopt;
}

}  // namespace facade

namespace {

std::shared_ptr<ZVMECall> FacadeCall(std::shared_ptr<EndpointCall> call,
                                     const std::shared_ptr<const facade::FacadeContext>& context) {
    return ZVMECallImpl::CreateFromCall(std::move(call), context);
}

boost::optional<std::string> Optional(const std::optional<std::string>& text) {
    return text ? boost::optional<std::string>(*text) : boost::none;
}

events::EventSource<endpoint::CallsEventHandler*>& EventsOf(Calls& calls) {
    return calls;
}

}  // namespace

std::shared_ptr<ZVMECallsImpl> ZVMECallsImpl::CreateFromCalls(
    std::shared_ptr<endpoint::Calls> calls, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECallsImpl>(std::move(calls), std::move(context));
}

ZVMECallsImpl::ZVMECallsImpl(std::shared_ptr<endpoint::Calls> calls,
                             std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(calls), std::move(context), kIdentity) {}

std::uint64_t ZVMECallsImpl::count() const {
    if (!Impl() || RootGone()) {
        return 0;
    }
    std::uint64_t value = 0;
    Calls& calls = *Impl();
    if (Run("-[ZVMECallsImpl count]", [&] { value = calls.GetCount(); })) {
        return 0;
    }
    return value;
}

std::shared_ptr<ZVMECall> ZVMECallsImpl::objectForKey(const std::optional<std::string>& key,
                                                      ZVMEErrorPtr* error) const {
    if (!key) {
        if (error) {
            *error = facade::MakeFailure(0, facade::kNoKey);
        }
        return nullptr;
    }
    std::shared_ptr<EndpointCall> call = Query<std::shared_ptr<EndpointCall>>(
        "-[ZVMECallsImpl objectForKey:error:]", error, [&](Calls& calls) {
            Calls::CallPtr found;
            calls.GetItem(*key, found);
            return found;
        });
    return FacadeCall(std::move(call), Context());
}

std::shared_ptr<ZVMECall> ZVMECallsImpl::objectAtIndex(std::uint64_t index,
                                                       ZVMEErrorPtr* error) const {
    static constexpr const char* kName = "-[ZVMECallsImpl objectAtIndex:error:]";
    ZVMEErrorPtr failure;
    // One turn: a call removed between the count and the lookup would
    // otherwise give none without an error.
    bool beyond = false;
    std::shared_ptr<EndpointCall> call = Query<std::shared_ptr<EndpointCall>>(
        kName, &failure, [index, &beyond](Calls& calls) -> std::shared_ptr<EndpointCall> {
            if (index >= calls.GetCount()) {
                beyond = true;
                return nullptr;
            }
            return calls.GetCall(index);
        });
    if (!failure && beyond) {
        failure = facade::MakeFailure(0, facade::kIndexBeyondCount);
    }
    if (error) {
        *error = failure;
    }
    return failure ? nullptr : FacadeCall(std::move(call), Context());
}

std::vector<std::shared_ptr<ZVMECall>> ZVMECallsImpl::allObjects() const {
    std::vector<std::shared_ptr<EndpointCall>> engineCalls =
        Query<std::vector<std::shared_ptr<EndpointCall>>>(
            "-[ZVMECallsImpl allObjects]", nullptr, [](Calls& calls) {
                std::vector<std::shared_ptr<EndpointCall>> all;
                for (std::size_t i = 0; i < calls.GetCount(); ++i) {
                    all.push_back(calls.GetCall(i));
                }
                return all;
            });
    std::vector<std::shared_ptr<ZVMECall>> all;
    all.reserve(engineCalls.size());
    for (auto& call : engineCalls) {
        all.push_back(FacadeCall(std::move(call), Context()));
    }
    return all;
}

bool ZVMECallsImpl::isNewCallAllowed() const {
    return GetValue<bool>("-[ZVMECallsImpl isNewCallAllowed]", [](Calls& calls) {
        return calls.GetEndpoint() != nullptr && calls.GetEndpoint()->GetNewCallAllowed();
    });
}

std::int32_t ZVMECallsImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMECallsImpl reasonCode]", [](Calls& calls) {
        return calls.GetEndpoint() != nullptr ? calls.GetEndpoint()->GetNewCallAllowedReason() : 0;
    });
}

std::shared_ptr<ZVMECall> ZVMECallsImpl::createNewCall(
    const std::optional<std::string>& remoteURL,
    const std::optional<std::string>& remoteDisplayName, ZVMEErrorPtr* error) {
    static constexpr const char* kName = "-[ZVMECallsImpl createNewCall:remoteDisplayName:error:]";
    if (!Impl()) {
        return facade::NoEngineCall(error);
    }
    std::shared_ptr<EndpointCall> made;
    const ZVMEErrorPtr failure = Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            facade::CheckCallURL(errors, m_log, remoteURL, 1, "remoteURL");
        },
        [&]() -> ZVMEErrorPtr {
            ZVMEErrorPtr queried;
            made = Query<std::shared_ptr<EndpointCall>>(kName, &queried, [&](Calls& calls) {
                return calls.CreateNewCall(*remoteURL, Optional(remoteDisplayName));
            });
            // None without an exception: the engine gave the call up.
            return queried ? queried
                   : made  ? nullptr
                           : facade::MakeFailure(0, facade::kEngineRefused);
        });
    if (error) {
        *error = failure;
    }
    return failure ? nullptr : FacadeCall(std::move(made), Context());
}

std::shared_ptr<ZVMECall> ZVMECallsImpl::createNewCallEx(
    const std::optional<std::string>& callID, const std::optional<std::string>& remoteURL,
    const std::optional<std::string>& remoteDisplayName,
    const std::optional<std::string>& remoteContact, ZVMEErrorPtr* error) {
    static constexpr const char* kName =
        "-[ZVMECallsImpl createNewCallEx:remoteURL:remoteDisplayName:remoteContact:error:]";
    if (!Impl()) {
        return facade::NoEngineCall(error);
    }
    std::shared_ptr<EndpointCall> made;
    const ZVMEErrorPtr failure = Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            CheckNewCallEx(errors, m_log, callID, remoteURL);
        },
        [&]() -> ZVMEErrorPtr {
            ZVMEErrorPtr queried;
            made = Query<std::shared_ptr<EndpointCall>>(kName, &queried, [&](Calls& calls) {
                return calls.CreateNewCallEx(callID.value_or(std::string()), *remoteURL,
                                             Optional(remoteDisplayName), Optional(remoteContact));
            });
            return queried ? queried
                   : made  ? nullptr
                           : facade::MakeFailure(0, facade::kEngineRefused);
        });
    if (error) {
        *error = failure;
    }
    return failure ? nullptr : FacadeCall(std::move(made), Context());
}

void ZVMECallsImpl::CheckNewCallEx(facade::ValidationErrorsBase& errors, zor::log::Category& log,
                                   const std::optional<std::string>& callID,
                                   const std::optional<std::string>& remoteURL) {
    if (callID && !callID->empty()) {
        if (const auto bad = facade::FirstBadCallIDCharacter(*callID)) {
            log.Debug("callID is not an RFC 3261 Call-ID (at %zu)", *bad);
            const zor::base::InvalidStringParameterException entry(
                zor::base::InvalidParameterException::InvalidCharacter, 1, "callID", *callID,
                nullptr, zor::base::InvalidStringParameterException::NoMaximumLength, *bad, false);
            errors.AddInvalidArg(&entry);
        }
    }
    facade::CheckCallURL(errors, log, remoteURL, 2, "remoteURL");
}

ZVMEErrorPtr ZVMECallsImpl::removeTerminatedCalls() {
    return Act("-[ZVMECallsImpl removeTerminatedCalls]",
               [](Calls& calls) { return calls.RemoveTerminatedCalls(); });
}

void ZVMECallsImpl::addEventHandler(std::shared_ptr<ZVMECallsEvents> handler) const {
    AddHandler<FacadeCallsEventHandler>("-[ZVMECallsImpl addEventHandler:]", std::move(handler),
                                        EventsOf);
}

void ZVMECallsImpl::removeEventHandler(const std::shared_ptr<ZVMECallsEvents>& handler) const {
    RemoveHandler<FacadeCallsEventHandler>("-[ZVMECallsImpl removeEventHandler:]", handler,
                                           EventsOf);
}

void FacadeCallsEventHandler::OnCallCreated(const std::shared_ptr<EndpointCall>& call) {
    Deliver(&ZVMECallsEvents::OnCallCreated, FacadeCall(call, Context()));
}

void FacadeCallsEventHandler::OnCallRemoved(const std::shared_ptr<EndpointCall>& call) {
    Deliver(&ZVMECallsEvents::OnCallRemoved, FacadeCall(call, Context()));
}
