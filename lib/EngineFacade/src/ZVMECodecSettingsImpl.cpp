#include "EngineFacade/ZVMECodecSettingsImpl.h"

#include <boost/optional.hpp>

#include <set>
#include <string_view>
#include <utility>

#include "zor/base/Exception.h"
#include "zor/endpoint/CodecSettings.h"

namespace {

using zor::base::InvalidParameterException;
using zor::base::InvalidStringParameterException;

std::set<std::string_view> Names(std::string_view list) {
    std::set<std::string_view> names;
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(','), list.size());
        names.insert(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return names;
}

boost::optional<std::string> Given(const std::optional<std::string>& list) {
    return list ? boost::optional<std::string>(*list) : boost::none;
}

}  // namespace

const facade::FacadeIdentity ZVMECodecSettingsImpl::kIdentity = {
    "ZVMECodecSettingsImpl", "endpoint::CodecSettings", "endpoint::CodecSettings",
    "ZVMECodecSettings", "FAE6E2F0-C164-4db7-9E86-CF2098F4F957"};

std::shared_ptr<ZVMECodecSettingsImpl> ZVMECodecSettingsImpl::CreateFromCodecSettings(
    std::shared_ptr<endpoint::CodecSettings> settings,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECodecSettingsImpl>(std::move(settings), std::move(context));
}

ZVMECodecSettingsImpl::ZVMECodecSettingsImpl(std::shared_ptr<endpoint::CodecSettings> settings,
                                             std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(settings), std::move(context), kIdentity) {}

std::string ZVMECodecSettingsImpl::availableAudioCodecs() const {
    return GetText(
        "-[ZVMECodecSettingsImpl availableAudioCodecs]",
        [](endpoint::CodecSettings& codecs) { return codecs.GetAvailableAudioCodecs(); });
}

std::string ZVMECodecSettingsImpl::availableVideoCodecs() const {
    return GetText(
        "-[ZVMECodecSettingsImpl availableVideoCodecs]",
        [](endpoint::CodecSettings& codecs) { return codecs.GetAvailableVideoCodecs(); });
}

std::string ZVMECodecSettingsImpl::offeredAudioCodecs() const {
    return GetText("-[ZVMECodecSettingsImpl offeredAudioCodecs]",
                   [](endpoint::CodecSettings& codecs) { return codecs.GetOfferedAudioCodecs(); });
}

std::string ZVMECodecSettingsImpl::offeredVideoCodecs() const {
    return GetText("-[ZVMECodecSettingsImpl offeredVideoCodecs]",
                   [](endpoint::CodecSettings& codecs) { return codecs.GetOfferedVideoCodecs(); });
}

bool ZVMECodecSettingsImpl::offeredG729AnnexB() const {
    return GetValue<bool>(
        "-[ZVMECodecSettingsImpl offeredG729AnnexB]",
        [](endpoint::CodecSettings& codecs) { return codecs.GetOfferedG729AnnexB(); });
}

void ZVMECodecSettingsImpl::CheckOfferedList(facade::ValidationErrorsBase& errors, unsigned index,
                                             const char* name,
                                             const std::optional<std::string>& list,
                                             const std::string& available) {
    if (!list || list->empty()) {
        return;
    }
    const std::string& text = *list;
    const std::size_t first = text.find_first_not_of(',');
    if (first == std::string::npos) {
        const InvalidStringParameterException entry(InvalidParameterException::EmptyString, index,
                                                    name, text);
        errors.AddInvalidArg(&entry);
        return;
    }
    const std::size_t last = text.find_last_not_of(',') + 1;
    const std::set<std::string_view> known = Names(available);
    std::size_t at = first;
    while (at <= last) {
        const std::size_t end = std::min(text.find(',', at), last);
        const std::string_view element(text.data() + at, end - at);
        if (element.empty() || known.count(element) == 0) {
            const InvalidStringParameterException entry(
                element.empty() ? InvalidParameterException::InvalidSyntax
                                : InvalidParameterException::InvalidValue,
                index, name, text, nullptr, InvalidStringParameterException::NoMaximumLength, at);
            errors.AddInvalidArg(&entry);
            return;
        }
        at = end + 1;
    }
}

ZVMEErrorPtr ZVMECodecSettingsImpl::setOfferedCodecs(
    const std::optional<std::string>& audioCodecs, const std::optional<std::string>& videoCodecs) {
    static constexpr const char* kName = "-[ZVMECodecSettingsImpl setOfferedCodecs:videoCodecs:]";
    const auto apply = [&](endpoint::CodecSettings& codecs) {
        return codecs.SetOfferedCodecs(Given(audioCodecs), Given(videoCodecs));
    };
    const std::shared_ptr<endpoint::CodecSettings> engine = Impl();
    if (!engine || RootGone()) {
        return Act(kName, apply);  // its gone value
    }
    ZVMEErrorPtr readFailure;
    return Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            std::string audio;
            std::string video;
            readFailure = Run(kName, [&] {
                audio = engine->GetAvailableAudioCodecs();
                video = engine->GetAvailableVideoCodecs();
            });
            if (!readFailure) {
                CheckOfferedList(errors, 1, "audioCodecs", audioCodecs, audio);
                CheckOfferedList(errors, 2, "videoCodecs", videoCodecs, video);
            }
        },
        [&]() -> ZVMEErrorPtr { return readFailure ? readFailure : Act(kName, apply); });
}

ZVMEErrorPtr ZVMECodecSettingsImpl::setOfferedG729AnnexB(bool offered) {
    return Act("-[ZVMECodecSettingsImpl setOfferedG729AnnexB:]",
               [offered](endpoint::CodecSettings& codecs) {
                   return codecs.SetOfferedG729AnnexB(offered);
               });
}
