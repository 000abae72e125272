/*
 * Wraps the engine's conference collection so that an application reaches it through facade types.
 * A call goes through one of the FacadeObject helpers, such as GetValue, Query or Act, which gets
 * the method's name in Objective-C form and a lambda to run on the engine's Conferences. An engine
 * conference that comes back is wrapped with this object's Context before it is handed out, while
 * a service passed in is unwrapped to its engine object. Events run the other way:
 * FacadeConferencesEventHandler gets engine conferences, wraps them in the same manner and
 * delivers them to the application's handler.
 */
#include "EngineFacade/ZVMEConferencesImpl.h"

#include <utility>

#include "EngineFacade/ZVMEConferenceImpl.h"
#include "EngineFacade/ZVMEConferenceServiceImpl.h"
#include "conference/Conference.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceService.h"
#include "conference/Conferences.h"
#include "zor/base/Exception.h"

using conference::Conferences;

namespace {
using ConferencePtr = std::shared_ptr<conference::Conference>;
}  // namespace

// One static identity serves all instances; the constructor hands it to FacadeObject with the
// engine object and the context.
const facade::FacadeIdentity ZVMEConferencesImpl::kIdentity = {
    "ZVMEConferencesImpl", "conference::Conferences", "conference::Conferences", "ZVMEConferences",
    "B73C945E-FDA0-4803-867C-A376DC13680E"};

std::shared_ptr<ZVMEConferencesImpl> ZVMEConferencesImpl::CreateFromConferences(
    std::shared_ptr<Conferences> conferences,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEConferencesImpl>(std::move(conferences), std::move(context));
}

ZVMEConferencesImpl::ZVMEConferencesImpl(std::shared_ptr<Conferences> conferences,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(conferences), std::move(context), kIdentity) {}

std::uint64_t ZVMEConferencesImpl::count() const {
    return GetValue<std::uint64_t>("-[ZVMEConferencesImpl count]",
                                   [](Conferences& c) { return c.GetCount(); });
}

// Looks a conference up by its key. A key that matches nothing is an ordinary outcome here, not an
// error, so the two exceptions for it are caught inside the lambda and Query sees a normal return
// with a null pointer.
std::shared_ptr<ZVMEConference> ZVMEConferencesImpl::objectForKey(const std::string& key,
                                                                  ZVMEErrorPtr* error) const {
    ConferencePtr found = Query<ConferencePtr>(
        "-[ZVMEConferencesImpl objectForKey:error:]", error, [&](Conferences& conferences) {
            ConferencePtr conference;
            // Only these two exception types are absorbed. Anything else GetItem throws leaves the
            // lambda and is left to Query.
            try {
                conferences.GetItem(key, conference);
            } catch (const zor::base::InvalidParameterException&) {
                // "": none, as for an ID none has
            } catch (const conference::ItemNotFoundInCollectionException&) {
            }
            return conference;
        });
    return ZVMEConferenceImpl::CreateFromConference(std::move(found), Context());
}

std::shared_ptr<ZVMEConference> ZVMEConferencesImpl::objectAtIndex(std::uint64_t index,
                                                                   ZVMEErrorPtr* error) const {
    // Carries the range result out of the lambda, because a null conference alone would not tell
    // an index past the end from an empty result.
    bool beyond = false;
    ConferencePtr found = Query<ConferencePtr>(
        "-[ZVMEConferencesImpl objectAtIndex:error:]", error, [&](Conferences& conferences) {
            ConferencePtr conference;
            // The comparison is made on the full 64 bits, before the cast below narrows the index.
            // With 3 conferences, index 4294967296 is refused here; cast first, it would become 0
            // and fetch the first conference. An empty collection refuses index 0 too, as 0 >= 0.
            if (index >= conferences.GetCount()) {
                beyond = true;
            } else {
                conferences.GetItem(static_cast<unsigned>(index), conference);
            }
            return conference;
        });
    // The range failure is written after Query has returned, so it is what the caller finds in
    // error. A caller that passes no error pointer still gets the null result.
    if (beyond) {
        if (error) {
            *error = facade::MakeFailure(0, facade::kIndexBeyondCount);
        }
        return nullptr;
    }
    return ZVMEConferenceImpl::CreateFromConference(std::move(found), Context());
}

// Works on the vector Snapshot returned rather than asking by index, so a conference that is added
// or removed meanwhile cannot shift the positions being walked.
std::vector<std::shared_ptr<ZVMEConference>> ZVMEConferencesImpl::allObjects() const {
    const std::vector<ConferencePtr> listed = GetValue<std::vector<ConferencePtr>>(
        "-[ZVMEConferencesImpl allObjects]", [](Conferences& c) { return c.Snapshot(); });
    std::vector<std::shared_ptr<ZVMEConference>> objects;
    objects.reserve(listed.size());
    for (const ConferencePtr& conference : listed) {
        // A conference for which no facade comes back is left out, so the result holds no null
        // entries and may be shorter than the list: 3 listed with one refused gives 2 objects.
        if (auto object = ZVMEConferenceImpl::CreateFromConference(conference, Context())) {
            objects.push_back(std::move(object));
        }
    }
    return objects;
}

std::shared_ptr<ZVMEConference> ZVMEConferencesImpl::getConferenceByURI(
    const std::optional<std::string>& uri, ZVMEErrorPtr* error) const {
    // The engine takes a plain string, so an absent URI is replaced by the fallback literal before
    // the call.
    ConferencePtr found = Query<ConferencePtr>(
        "-[ZVMEConferencesImpl getConferenceByURI:error:]", error,
        [&](Conferences& c) { return c.GetConferenceByURI(uri.value_or("")); });
    return ZVMEConferenceImpl::CreateFromConference(std::move(found), Context());
}

// Runs in two stages under Validate: the first callback checks the service and unwraps it into
// engineService, the second reads engineService to make the conference. They share these locals by
// reference, so the check has to come first.
std::shared_ptr<ZVMEConference> ZVMEConferencesImpl::createNewConference(
    const std::shared_ptr<ZVMEConferenceService>& service, ZVMEErrorPtr* error) {
    static constexpr const char* kName = "-[ZVMEConferencesImpl createNewConference:error:]";
    std::shared_ptr<conference::ConferenceService> engineService;
    ConferencePtr made;
    ZVMEErrorPtr failure = Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            if (!service) {
                return;  // the engine's choice
            }
            // The parameter is an interface that an application could implement itself. Only
            // ZVMEConferenceServiceImpl has an engine service to give, so any other class is
            // reported as an invalid argument 1.
            const auto* ours = dynamic_cast<const ZVMEConferenceServiceImpl*>(service.get());
            if (ours == nullptr) {
                errors.AddInvalidArg(1, "service", KDVE_InvalidArgumentType);
            } else {
                engineService = ours->impl();
            }
        },
        [&]() -> ZVMEErrorPtr {
            // Query reports into a local, not into the caller's error, which may be null.
            // Returning it makes an engine refusal the result of Validate, beside the argument
            // errors.
            ZVMEErrorPtr refused;
            made = Query<ConferencePtr>(kName, &refused, [&](Conferences& c) {
                return c.CreateNewConference(engineService);
            });
            return refused;
        });
    // Written on success as well, which clears an old error the caller may have left in the
    // variable.
    if (error) {
        *error = failure;
    }
    return failure ? nullptr : ZVMEConferenceImpl::CreateFromConference(std::move(made), Context());
}

// Both strings are optional on their own; whichever is absent is replaced by the fallback literal,
// so the engine gets two strings in any case.
std::shared_ptr<ZVMEConference> ZVMEConferencesImpl::join(
    const std::optional<std::string>& uri, const std::optional<std::string>& conversationId,
    ZVMEErrorPtr* error) {
    ConferencePtr joined = Query<ConferencePtr>(
        "-[ZVMEConferencesImpl join:conversationId:error:]", error,
        [&](Conferences& c) { return c.Join(uri.value_or(""), conversationId.value_or("")); });
    return ZVMEConferenceImpl::CreateFromConference(std::move(joined), Context());
}

ZVMEErrorPtr ZVMEConferencesImpl::removeFinishedConferences() {
    return Act("-[ZVMEConferencesImpl removeFinishedConferences]",
               [](Conferences& c) { return c.RemoveFinishedConferences(); });
}

// The lambda picks the event source by converting the collection to its ConferenceEvents base.
// removeEventHandler names the same adapter type and the same base; change the two together, so
// that removal looks where the handler was added.
void ZVMEConferencesImpl::addEventHandler(std::shared_ptr<ZVMEConferencesEvents> handler) {
    AddHandler<FacadeConferencesEventHandler>(
        "-[ZVMEConferencesImpl addEventHandler:]", std::move(handler),
        [](Conferences& c) -> Conferences::ConferenceEvents& { return c; });
}

void ZVMEConferencesImpl::removeEventHandler(
    const std::shared_ptr<ZVMEConferencesEvents>& handler) {
    RemoveHandler<FacadeConferencesEventHandler>(
        "-[ZVMEConferencesImpl removeEventHandler:]", handler,
        [](Conferences& c) -> Conferences::ConferenceEvents& { return c; });
}

// Wraps the engine conference with the adapter's own Context. The conversion to the interface
// pointer is spelled out because the application's event method is declared in terms of
// ZVMEConference, not of the Impl class.
void FacadeConferencesEventHandler::OnConferenceCreated(const ConferencePtr& conference) {
    Deliver(&ZVMEConferencesEvents::OnConferenceCreated,
            std::shared_ptr<ZVMEConference>(
                ZVMEConferenceImpl::CreateFromConference(conference, Context())));
}

void FacadeConferencesEventHandler::OnConferenceRemoved(const ConferencePtr& conference) {
    Deliver(&ZVMEConferencesEvents::OnConferenceRemoved,
            std::shared_ptr<ZVMEConference>(
                ZVMEConferenceImpl::CreateFromConference(conference, Context())));
}
