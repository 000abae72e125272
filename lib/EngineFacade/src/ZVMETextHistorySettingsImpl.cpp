#include "EngineFacade/ZVMETextHistorySettingsImpl.h"

#include <utility>

#include "endpoint/TextHistorySettings.h"

using endpoint::TextHistorySettings;

const facade::FacadeIdentity ZVMETextHistorySettingsImpl::kIdentity = {
    "ZVMETextHistorySettingsImpl", "endpoint::TextHistorySettings",
    "endpoint::TextHistorySettings"};

std::shared_ptr<ZVMETextHistorySettingsImpl>
ZVMETextHistorySettingsImpl::CreateFromTextHistorySettings(
    std::shared_ptr<TextHistorySettings> settings,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMETextHistorySettingsImpl>(std::move(settings), std::move(context));
}

ZVMETextHistorySettingsImpl::ZVMETextHistorySettingsImpl(
    std::shared_ptr<TextHistorySettings> settings,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(settings), std::move(context), kIdentity) {}

bool ZVMETextHistorySettingsImpl::isAutosaveEnabled() const {
    return GetValue<bool>("-[ZVMETextHistorySettingsImpl isAutosaveEnabled]",
                          [](TextHistorySettings& s) { return s.GetIsAutosaveEnabled(); });
}

void ZVMETextHistorySettingsImpl::setIsAutosaveEnabled(bool enabled) {
    Set("-[ZVMETextHistorySettingsImpl setIsAutosaveEnabled:]",
        [enabled](TextHistorySettings& s) { s.SetIsAutosaveEnabled(enabled); });
}

std::string ZVMETextHistorySettingsImpl::defaultHistoryRoot() const {
    return GetText("-[ZVMETextHistorySettingsImpl defaultHistoryRoot]",
                   [](TextHistorySettings& s) { return s.GetDefaultHistoryRoot(); });
}

std::string ZVMETextHistorySettingsImpl::historyRoot() const {
    return GetText("-[ZVMETextHistorySettingsImpl historyRoot]",
                   [](TextHistorySettings& s) { return s.GetHistoryRoot(); });
}

void ZVMETextHistorySettingsImpl::setHistoryRoot(const std::optional<std::string>& path) {
    Set("-[ZVMETextHistorySettingsImpl setHistoryRoot:]",
        [&path](TextHistorySettings& s) { s.SetHistoryRoot(path.value_or(std::string())); });
}

std::int32_t ZVMETextHistorySettingsImpl::documentType() const {
    return GetValue<std::int32_t>(
        "-[ZVMETextHistorySettingsImpl documentType]",
        [](TextHistorySettings& s) { return static_cast<std::int32_t>(s.GetDocumentType()); });
}

void ZVMETextHistorySettingsImpl::setDocumentType(std::int32_t type) {
    Set("-[ZVMETextHistorySettingsImpl setDocumentType:]", [type](TextHistorySettings& s) {
        s.SetDocumentType(static_cast<KDTextDocumentType>(type));
    });
}
