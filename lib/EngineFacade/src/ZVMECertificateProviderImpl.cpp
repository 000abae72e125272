#include "EngineFacade/ZVMECertificateProviderImpl.h"

#include <utility>
#include <vector>

#include "zor/base/Ascii.h"
#include "zor/msproto/WTAuthReplies.h"
#include "zor/sip/SipException.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipURLParser.h"

namespace {

constexpr const char* kSelector = "obtainCertificate:host:epid:sipAOR:user:password:";

// The registrar's host in `host`, read by the SIP URI grammar from its first
// "sip:" (the text is taken as a host and port when it has none): a name or
// IPv4 address lower-cased, an IPv6 reference as CanonicalIPv6 gives it;
// empty when no URI reads there.
std::string RegistrarHost(const std::string& host) {
    const std::size_t sip = host.find("sip:");
    const std::string text = sip == std::string::npos ? "sip:" + host : host.substr(sip);
    try {
        zor::sip::GeneralURLParser parser(text);
        const SipURLBase* uri = parser.GetURL();
        if (uri == nullptr || !uri->IsSipURL()) {
            return {};
        }
        const SipHost& parsed = static_cast<const SipURL*>(uri)->GetHost();
        if (parsed.GetType() == SipHost::IPV6) {
            return zor::msproto::wta::CanonicalIPv6(parsed.GetHost());
        }
        return zor::base::ascii::ToLower(parsed.GetHost());
    } catch (const SipException&) {
        return {};
    }
}

// The entry refusing the address, or null when it may be used: https on the
// registrar, on its domain or below it (the engine's rule for the addresses
// that the service names, with the domain itself as the service's host).
std::shared_ptr<const facade::ValidationEntry> CheckStsUri(const std::optional<std::string>& stsURI,
                                                           const std::string& host) {
    const std::string uri = stsURI.value_or(std::string());
    const std::string registrar = RegistrarHost(host);
    if (zor::msproto::wta::IsTrustedTarget(uri, zor::msproto::wta::RegistrarDomain(registrar),
                                           registrar)) {
        return nullptr;
    }
    auto entry = std::make_shared<facade::ValidationEntry>();
    entry->kind = facade::ValidationEntry::Kind::String;
    entry->index = 1;
    entry->name = "stsURI";
    entry->text = facade::TextFromEngine(uri);
    entry->mustBeNonEmpty = true;
    const std::string urlHost = zor::msproto::wta::UrlHost(uri);
    if (uri.empty()) {
        entry->code = KDVE_EmptyString;
    } else if (urlHost.empty() || !zor::base::ascii::StartsWithIgnoreCase(uri, "https://")) {
        entry->code = KDVE_InvalidSyntax;
    } else {
        // A well-formed https address outside the registrar's domain: the
        // offset is its host's.
        entry->code = KDVE_InvalidValue;
        entry->offset = static_cast<std::int64_t>(std::string_view("https://").size());
    }
    entry->description = facade::ValidationDescription(entry->code);
    return entry;
}

}  // namespace

const facade::FacadeIdentity ZVMECertificateProviderImpl::kIdentity = {
    "ZVMECertificateProviderImpl", "ClientCertificateProvider", "ClientCertificateProvider"};

std::shared_ptr<ZVMECertificateProviderImpl>
ZVMECertificateProviderImpl::CreateFromCertificateProvider(
    std::shared_ptr<ClientCertificateProvider> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECertificateProviderImpl>(std::move(engine), std::move(context));
}

ZVMECertificateProviderImpl::ZVMECertificateProviderImpl(
    std::shared_ptr<ClientCertificateProvider> engine,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMECertificateProviderImpl::obtainCertificate(
    const std::optional<std::string>& stsURI, const std::optional<std::string>& host,
    const std::optional<std::string>& epid, const std::optional<std::string>& sipAOR,
    const std::optional<std::string>& user, const std::optional<std::string>& password) {
    const std::string registrar = host.value_or(std::string());
    if (auto refused = CheckStsUri(stsURI, registrar)) {
        return facade::MakeValidationError({}, {}, 0, kSelector, {std::move(refused)});
    }
    return Act("-[ZVMECertificateProviderImpl obtainCertificate:host:epid:sipAOR:user:password:]",
               [&](ClientCertificateProvider& provider) {
                   return provider.ObtainCertificate(
                       *stsURI, registrar, epid.value_or(std::string()), sipAOR, user, password);
               });
}

std::int32_t ZVMECertificateProviderImpl::state() const {
    return GetValue<std::int32_t>("-[ZVMECertificateProviderImpl state]",
                                  [](ClientCertificateProvider& provider) {
                                      return static_cast<std::int32_t>(provider.GetState());
                                  });
}

std::int32_t ZVMECertificateProviderImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMECertificateProviderImpl reasonCode]",
                                  [](ClientCertificateProvider& provider) {
                                      return static_cast<std::int32_t>(provider.GetReasonCode());
                                  });
}

std::string ZVMECertificateProviderImpl::certificate() const {
    return GetText("-[ZVMECertificateProviderImpl certificate]",
                   [](ClientCertificateProvider& provider) { return provider.GetCertificate(); });
}
