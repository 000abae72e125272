#include "EngineFacade/ZVMEMediaEngineImpl.h"

#include <exception>
#include <future>
#include <utility>

#include "EngineFacade/ZVMEDebugLoggingImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "EngineFacade/ZVMEHardwareCapsImpl.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/medialib/UiExecutor.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/http_client.h"

const facade::FacadeIdentity ZVMEMediaEngineImpl::kIdentity = {
    "ZVMEMediaEngineImpl", "MediaEngine", "MediaEngine", "ZVMEMediaEngine",
    "8DCCE080-E942-4B82-8FF0-6C7DAE8E7EC4"};

std::shared_ptr<ZVMEMediaEngineImpl> ZVMEMediaEngineImpl::Create(
    std::shared_ptr<MediaEngine> engine, std::shared_ptr<zor::medialib::UiExecutor> executor) {
    if (!engine || !executor) {
        return nullptr;
    }
    auto root = std::make_unique<Root>();
    auto context = std::make_shared<const facade::FacadeContext>(executor, root->alive.GetToken());
    engine->SetUiExecutor(std::move(executor));
    return std::shared_ptr<ZVMEMediaEngineImpl>(
        new ZVMEMediaEngineImpl(std::move(engine), std::move(context), std::move(root)));
}

ZVMEMediaEngineImpl::ZVMEMediaEngineImpl(std::shared_ptr<MediaEngine> engine,
                                         std::shared_ptr<const facade::FacadeContext> context,
                                         std::unique_ptr<Root> root)
    : FacadeObject(std::move(engine), std::move(context), kIdentity), m_root(std::move(root)) {}

ZVMEMediaEngineImpl::~ZVMEMediaEngineImpl() {
    // Objects of this root answer their gone values from here on.
    m_root->alive.SetNotAlive();
    std::shared_ptr<MediaEngine> engine = TakeImpl();
    zor::net::IOChannelDispatcher* dispatcher = MediaEngine::DefaultDispatcher::Get();
    if (dispatcher != nullptr && !dispatcher->IsOwnThread()) {
        // A block that found the root alive ends before the engine goes
        // (objects such as the hardware report point into it); later ones
        // find it gone.
        dispatcher->SyncCall([] {});
    }
    if (engine && dispatcher != nullptr && dispatcher->IsOwnThread()) {
        // The engine's destruction waits for "DefDisp" to end when it holds
        // the last reference, which it cannot do on "DefDisp" itself.
        facade::RunOffEngineThread([engine = std::move(engine)]() mutable { engine.reset(); });
    }
    // Otherwise the engine goes here, on the releasing thread.
}

ZVMEErrorPtr ZVMEMediaEngineImpl::initialize(const std::optional<std::string>& applicationProfile) {
    const std::string profile = applicationProfile.value_or(std::string());
    ZVMEErrorPtr error = Act("-[ZVMEMediaEngineImpl initialize:]",
                             [&](MediaEngine& engine) { return engine.Initialize(profile); });
    if (error && error->code() == 0 && error->engineCode() != 0) {
        // The engine's reason is the code the application reads.
        return std::make_shared<const ZVMEError>(error->engineCode(), nullptr, error->engineCode(),
                                                 error->description());
    }
    return error;
}

ZVMEErrorPtr ZVMEMediaEngineImpl::terminate() {
    // The endpoint ends first; "DefDisp" then runs on, this thread waiting,
    // until its registration has ended (bounded, MediaEngine::ShutdownEndpoint)
    // and only then does the rest go. On "DefDisp" itself nothing can wait.
    std::shared_future<void> unregistered;
    if (ZVMEErrorPtr error = Act("-[ZVMEMediaEngineImpl terminate]", [&](MediaEngine& engine) {
            unregistered = engine.ShutdownEndpoint();
            return true;
        })) {
        return error;
    }
    zor::net::IOChannelDispatcher* dispatcher = MediaEngine::DefaultDispatcher::Get();
    if (unregistered.valid() && dispatcher != nullptr && !dispatcher->IsOwnThread()) {
        unregistered.wait();
    }
    return Act("-[ZVMEMediaEngineImpl terminate]",
               [](MediaEngine& engine) { return engine.Terminate(); });
}

std::string ZVMEMediaEngineImpl::version() const {
    return GetText("-[ZVMEMediaEngineImpl version]",
                   [](MediaEngine& engine) { return engine.GetVersion(); });
}

std::string ZVMEMediaEngineImpl::appUserAgent() const {
    return GetText("-[ZVMEMediaEngineImpl appUserAgent]",
                   [](MediaEngine& engine) { return engine.GetAppUserAgent(); });
}

std::string ZVMEMediaEngineImpl::buildDate() const {
    return GetText("-[ZVMEMediaEngineImpl buildDate]",
                   [](MediaEngine& engine) { return engine.GetBuildDate(); });
}

std::string ZVMEMediaEngineImpl::applicationProfile() const {
    return GetText("-[ZVMEMediaEngineImpl applicationProfile]",
                   [](MediaEngine& engine) { return engine.GetSettingsFilePath(); });
}

std::shared_ptr<ZVMEEndpoint> ZVMEMediaEngineImpl::endpoint() const {
    return GetObject(
        "-[ZVMEMediaEngineImpl endpoint]",
        [](MediaEngine& engine) {
            return std::dynamic_pointer_cast<Endpoint>(engine.GetEndpoint());
        },
        [this](std::shared_ptr<Endpoint> endpoint) -> std::shared_ptr<ZVMEEndpoint> {
            return facade::MakeFacade<ZVMEEndpointImpl>(std::move(endpoint), Context());
        });
}

std::shared_ptr<ZVMEDebugLogging> ZVMEMediaEngineImpl::debugLogging() const {
    return GetObject(
        "-[ZVMEMediaEngineImpl debugLogging]",
        [](MediaEngine& engine) { return engine.GetDebugLogging(); },
        [this](std::shared_ptr<DebugLogging> logging) -> std::shared_ptr<ZVMEDebugLogging> {
            return ZVMEDebugLoggingImpl::CreateFromDebugLogging(std::move(logging), Context());
        });
}

std::shared_ptr<ZVMEHardwareCaps> ZVMEMediaEngineImpl::hardwareCaps() const {
    return GetObject(
        "-[ZVMEMediaEngineImpl hardwareCaps]",
        [](MediaEngine& engine) { return engine.GetHardwareCaps(); },
        [this](std::shared_ptr<HardwareCaps> caps) -> std::shared_ptr<ZVMEHardwareCaps> {
            return ZVMEHardwareCapsImpl::CreateFromHardwareCaps(std::move(caps), Context());
        });
}

void ZVMEMediaEngineImpl::setExtraCAFile(const std::optional<std::string>& path) {
    zor::webapi::http_client::set_extra_ca_file(path.value_or(std::string()));
}

std::string ZVMEMediaEngineImpl::extraCAFile() const {
    return zor::webapi::http_client::get_extra_ca_file();
}

std::shared_ptr<ZVMEMediaEngine> newZVMEMediaEngine(
    std::shared_ptr<zor::medialib::UiExecutor> mainExecutor) {
    zor::log::Category& log = zor::log::Category::GetInstance("MediaEngine");
    if (!mainExecutor) {
        log.Error("%s: no main executor given", "newZVMEMediaEngine");
        return nullptr;
    }
    std::shared_ptr<MediaEngine> engine;
    try {
        engine = std::make_shared<MediaEngine>(false);
    } catch (const std::exception& e) {
        log.Error("%s: the engine could not be made: %s", "newZVMEMediaEngine", e.what());
        return nullptr;
    } catch (const zor::base::Exception& e) {
        log.Error("%s: the engine could not be made: %s (%lld)", "newZVMEMediaEngine",
                  e.GetDescription(), static_cast<long long>(e.GetCode()));
        return nullptr;
    } catch (...) {
        log.Error("%s: the engine could not be made", "newZVMEMediaEngine");
        return nullptr;
    }
    try {
        return ZVMEMediaEngineImpl::Create(std::move(engine), std::move(mainExecutor));
    } catch (const std::exception& e) {
        log.Error("%s: the root could not be made: %s", "newZVMEMediaEngine", e.what());
    }
    return nullptr;
}
