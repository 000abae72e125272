#include "EngineFacade/ZVMESettingsImpl.h"

#include <limits>
#include <utility>

#include "zor/base/Exception.h"

namespace {

using zor::base::InvalidParameterException;
using zor::base::InvalidStringParameterException;

ZVMEErrorPtr NeitherNameNorPosition() {
    return std::make_shared<const ZVMEError>(1, nullptr, 0, std::string());
}

}  // namespace

const facade::FacadeIdentity ZVMESettingImpl::kIdentity = {"ZVMESettingImpl", "endpoint::Setting",
                                                           "endpoint::Setting"};

std::shared_ptr<ZVMESettingImpl> ZVMESettingImpl::CreateFromSetting(
    std::shared_ptr<endpoint::Setting> setting,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMESettingImpl>(std::move(setting), std::move(context));
}

ZVMESettingImpl::ZVMESettingImpl(std::shared_ptr<endpoint::Setting> setting,
                                 std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(setting), std::move(context), kIdentity) {}

std::string ZVMESettingImpl::name() const {
    return GetText("-[ZVMESettingImpl name]",
                   [](endpoint::Setting& setting) { return setting.GetName(); });
}

std::string ZVMESettingImpl::value() const {
    return GetText("-[ZVMESettingImpl value]",
                   [](endpoint::Setting& setting) { return setting.GetValue(); });
}

void ZVMESettingImpl::setValue(const std::optional<std::string>& value) {
    const std::string text = value.value_or(std::string());
    Set("-[ZVMESettingImpl setValue:]",
        [&text](endpoint::Setting& setting) { (void)setting.SetValue(text); });
}

const facade::FacadeIdentity ZVMESettingsImpl::kIdentity = {
    "ZVMESettingsImpl", "endpoint::Settings", "endpoint::Settings", "ZVMESettings",
    "9E37FF16-C4CD-4869-BFA3-2D883633899A"};

void ZVMESettingsImpl::CheckName(facade::ValidationErrorsBase& errors, const std::string& name) {
    if (name.empty()) {
        errors.AddInvalidArg(1, "name", InvalidParameterException::EmptyString);
        return;
    }
    const std::size_t at = name.find('\\');
    if (at != std::string::npos) {
        const InvalidStringParameterException entry(
            InvalidParameterException::InvalidCharacter, 1, "name", name, nullptr,
            InvalidStringParameterException::NoMaximumLength, at);
        errors.AddInvalidArg(&entry);
    }
}

std::shared_ptr<ZVMESettingsImpl> ZVMESettingsImpl::CreateFromSettings(
    std::shared_ptr<endpoint::Settings> settings,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMESettingsImpl>(std::move(settings), std::move(context));
}

ZVMESettingsImpl::ZVMESettingsImpl(std::shared_ptr<endpoint::Settings> settings,
                                   std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(settings), std::move(context), kIdentity) {}

std::uint64_t ZVMESettingsImpl::count() const {
    if (!Impl() || RootGone()) {
        return 0;
    }
    std::uint64_t n = 0;
    (void)Run("-[ZVMESettingsImpl count]", [&] { n = Impl()->GetCount(); });
    return n;
}

std::shared_ptr<ZVMESetting> ZVMESettingsImpl::objectForKey(const std::optional<std::string>& name,
                                                            ZVMEErrorPtr* error) const {
    static constexpr const char* kName = "-[ZVMESettingsImpl objectForKey:error:]";
    const std::string key = name.value_or(std::string());
    std::shared_ptr<endpoint::Setting> found;
    ZVMEErrorPtr failure = Validate(
        kName, [&](facade::ValidationErrorsBase& errors) { CheckName(errors, key); },
        [&]() -> ZVMEErrorPtr {
            ZVMEErrorPtr queried;
            found = Query<std::shared_ptr<endpoint::Setting>>(
                kName, &queried, [&](endpoint::Settings& settings) {
                    std::shared_ptr<endpoint::Setting> item;
                    settings.GetItem(key, item);
                    return item;
                });
            return queried;
        });
    if (error) {
        *error = failure;
    }
    return ZVMESettingImpl::CreateFromSetting(std::move(found), Context());
}

std::shared_ptr<ZVMESetting> ZVMESettingsImpl::objectAtIndex(std::uint64_t index,
                                                             ZVMEErrorPtr* error) const {
    ZVMEErrorPtr failure;
    std::shared_ptr<endpoint::Setting> found = Query<std::shared_ptr<endpoint::Setting>>(
        "-[ZVMESettingsImpl objectAtIndex:error:]", &failure,
        [index](endpoint::Settings& settings) {
            std::shared_ptr<endpoint::Setting> item;
            if (index <= std::numeric_limits<unsigned>::max()) {
                settings.GetItem(static_cast<unsigned>(index), item);
            }
            return item;
        });
    if (!failure && !found) {
        failure = facade::MakeFailure(0, facade::kIndexBeyondCount);
    }
    if (error) {
        *error = failure;
    }
    return ZVMESettingImpl::CreateFromSetting(std::move(found), Context());
}

std::vector<std::shared_ptr<ZVMESetting>> ZVMESettingsImpl::allObjects() const {
    std::vector<std::shared_ptr<endpoint::Setting>> items;
    ZVMEErrorPtr failure;
    items = Query<std::vector<std::shared_ptr<endpoint::Setting>>>(
        "-[ZVMESettingsImpl allObjects]", &failure, [](endpoint::Settings& settings) {
            std::vector<std::shared_ptr<endpoint::Setting>> all;
            const std::size_t n = settings.GetCount();
            for (std::size_t i = 0; i < n; ++i) {
                std::shared_ptr<endpoint::Setting> item;
                if (settings.GetItem(static_cast<unsigned>(i), item) && item) {
                    all.push_back(std::move(item));
                }
            }
            return all;
        });
    std::vector<std::shared_ptr<ZVMESetting>> objects;
    objects.reserve(items.size());
    for (auto& item : items) {
        objects.push_back(ZVMESettingImpl::CreateFromSetting(std::move(item), Context()));
    }
    return objects;
}

ZVMEErrorPtr ZVMESettingsImpl::setProperty(const std::optional<std::string>& name,
                                           const std::optional<std::string>& value) {
    static constexpr const char* kName = "-[ZVMESettingsImpl setProperty:value:]";
    const std::string key = name.value_or(std::string());
    const std::string text = value.value_or(std::string());
    return Validate(
        kName, [&](facade::ValidationErrorsBase& errors) { CheckName(errors, key); },
        [&] {
            return Act(kName, [&](endpoint::Settings& settings) {
                return settings.SetProperty(key, text);
            });
        });
}

std::string ZVMESettingsImpl::getProperty(const std::optional<std::string>& name,
                                          ZVMEErrorPtr* error) const {
    static constexpr const char* kName = "-[ZVMESettingsImpl getProperty:error:]";
    const std::string key = name.value_or(std::string());
    std::string text;
    ZVMEErrorPtr failure = Validate(
        kName, [&](facade::ValidationErrorsBase& errors) { CheckName(errors, key); },
        [&]() -> ZVMEErrorPtr {
            ZVMEErrorPtr queried;
            text = Query<std::string>(kName, &queried, [&](endpoint::Settings& settings) {
                return settings.GetProperty(key);
            });
            return queried;
        });
    if (error) {
        *error = failure;
    }
    return failure ? std::string() : facade::TextFromEngine(text);
}

ZVMEErrorPtr ZVMESettingsImpl::removeProperty(const ZVMESettingKey& key) {
    static constexpr const char* kName = "-[ZVMESettingsImpl removeProperty:]";
    if (const auto* position = std::get_if<std::int32_t>(&key)) {
        const std::int32_t at = *position;
        return Act(kName, [at](endpoint::Settings& settings) {
            return at >= 0 && settings.RemoveProperty(static_cast<unsigned>(at));
        });
    }
    const auto* name = std::get_if<std::string>(&key);
    if (name == nullptr) {
        return NeitherNameNorPosition();
    }
    return Validate(
        kName, [&](facade::ValidationErrorsBase& errors) { CheckName(errors, *name); },
        [&] {
            return Act(kName, [&](endpoint::Settings& settings) {
                return settings.RemoveProperty(*name);
            });
        });
}

ZVMEErrorPtr ZVMESettingsImpl::setSipAddress(const std::optional<std::string>& name,
                                             const std::optional<std::string>& sipAddress) {
    static constexpr const char* kName = "-[ZVMESettingsImpl setSipAddress:sipAddress:]";
    const std::string key = name.value_or(std::string());
    const std::string address = sipAddress.value_or(std::string());
    return Validate(
        kName, [&](facade::ValidationErrorsBase& errors) { CheckName(errors, key); },
        [&] {
            return Act(kName, [&](endpoint::Settings& settings) {
                return settings.SetSipAddress(key, address);
            });
        });
}

void ZVMESettingsImpl::addEventHandler(std::shared_ptr<ZVMESettingsEvents> handler) const {
    AddHandler<FacadeSettingsEventHandler>(
        "-[ZVMESettingsImpl addEventHandler:]", std::move(handler),
        [](endpoint::Settings& settings) -> endpoint::Settings& { return settings; });
}

void ZVMESettingsImpl::removeEventHandler(
    const std::shared_ptr<ZVMESettingsEvents>& handler) const {
    RemoveHandler<FacadeSettingsEventHandler>(
        "-[ZVMESettingsImpl removeEventHandler:]", handler,
        [](endpoint::Settings& settings) -> endpoint::Settings& { return settings; });
}

void FacadeSettingsEventHandler::OnSettingCreated(
    const std::shared_ptr<endpoint::Setting>& setting) {
    Deliver(&ZVMESettingsEvents::OnSettingCreated,
            std::shared_ptr<ZVMESetting>(ZVMESettingImpl::CreateFromSetting(setting, Context())));
}

void FacadeSettingsEventHandler::OnSettingRemoved(
    const std::shared_ptr<endpoint::Setting>& setting) {
    Deliver(&ZVMESettingsEvents::OnSettingRemoved,
            std::shared_ptr<ZVMESetting>(ZVMESettingImpl::CreateFromSetting(setting, Context())));
}
