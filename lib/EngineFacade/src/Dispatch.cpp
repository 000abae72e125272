#include "EngineFacade/Dispatch.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EngineFacade/FacadeObject.h"
#include "EngineFacade/ValidationErrorsBase.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace facade {

namespace {

// What ended a block; filled on "DefDisp", read by the caller after the call.
struct Outcome {
    std::optional<ValidationEntry> parameter;
    bool failed = false;
    std::int64_t engineCode = 0;
    std::string description;
};

void RunCaught(const std::function<void()>& block, Outcome& outcome) {
    try {
        block();
    } catch (const zor::base::InvalidParameterException& e) {
        outcome.parameter = ValidationEntry::FromException(e);
    } catch (const zor::base::Exception& e) {
        outcome.failed = true;
        outcome.engineCode = e.GetCode();
        outcome.description = e.GetDescription();
    } catch (const std::exception& e) {
        outcome.failed = true;
        outcome.description = e.what();
    } catch (...) {
        outcome.failed = true;
        outcome.description = "unknown exception";
    }
}

}  // namespace

ZVMEErrorPtr DispatchBlockInDefaultDispatcher(const std::function<void()>& block,
                                              std::string_view method, zor::log::Category& log,
                                              ValidationErrorsBase* errors) {
    zor::net::IOChannelDispatcher* dispatcher = MediaEngine::DefaultDispatcher::Get();
    if (!dispatcher) {
        return MakeFailure(0, "engine terminated");
    }
    Outcome outcome;
    // SyncCall keeps the simulated clock's order: the block runs after the
    // timers due when it was called. Nothing escapes the task.
    dispatcher->SyncCall([&block, &outcome] { RunCaught(block, outcome); });
    if (outcome.parameter) {
        log.Debug("%s: parameter %lld \"%s\" rejected: %s", std::string(method).c_str(),
                  static_cast<long long>(outcome.parameter->index),
                  outcome.parameter->name.c_str(), outcome.parameter->description.c_str());
        std::vector<std::shared_ptr<const ValidationEntry>> entries;
        entries.push_back(std::make_shared<const ValidationEntry>(std::move(*outcome.parameter)));
        return MakeValidationError(errors ? errors->InterfaceID() : std::string(),
                                   errors ? errors->InterfaceName() : std::string(), 0,
                                   std::string(SelectorOf(method)), std::move(entries));
    }
    if (outcome.failed) {
        log.Debug("%s: engine exception %lld: %s", std::string(method).c_str(),
                  static_cast<long long>(outcome.engineCode), outcome.description.c_str());
        return MakeFailure(outcome.engineCode, std::move(outcome.description));
    }
    return nullptr;
}

}  // namespace facade
