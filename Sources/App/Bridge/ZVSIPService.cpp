/*
 * Wraps the endpoint's SIP registration, networking and certificate provider for the GUI.
 * initWithEndpointProxy() collects the three facade objects or returns null, and terminate() lets
 * them go. Getters either run through guarded() with a fallback value or test the pointer
 * themselves. Setters turn an engine refusal into a ZVException, and those built on
 * applyAnnounced() post the settings notification once the engine has accepted. Engine events come
 * in through a weakly bound handler: a registration event may start a certificate request, and the
 * retrieved key and certificate go back to the engine through setRegistrationOptions().
 */
#include "App/Bridge/ZVSIPService.h"

#include <libpsl.h>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <type_traits>

#include <ZVME/ZVMECertificate.h>
#include <ZVME/ZVMECertificateProvider.h>
#include <ZVME/ZVMEEndpoint.h>
#include <ZVME/ZVMEEndpointEvents.h>
#include <ZVME/ZVMENetworking.h>
#include <ZVME/ZVMESIPRegistration.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/WrapperGuards.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Kept apart from the requirement mapping: isBestEffort() and setBestEffort() read and change this
// one bit of the policy.
constexpr int kBestEffortBit = ZVMEMediaEncryptionUseMsBestEffortSrtp;
// 43 is 32 + 8 + 2 + 1. It contains 11 but not 7, so mediaEncryptionRequirement() reads it as 1.
constexpr std::int32_t kDefaultPolicy = 43;

// One shared set for the process, created on first use. Either hook may be empty, so callers test
// it before calling.
SIPServiceHooks& hooks() {
    static SIPServiceHooks installed;
    return installed;
}

// Keeps "not given" apart from "set to empty": nullopt stays nullopt, while an empty text becomes
// an empty string.
std::optional<std::string> std8(const std::optional<QString>& text) {
    return text ? std::optional<std::string>(text->toStdString()) : std::nullopt;
}

// An absent value prints as (null), which keeps it apart from an empty text in the log.
template <class T>
QString described(const std::optional<T>& value) {
    if (!value) {
        return QStringLiteral("(null)");
    }
    // The branch is chosen at compile time because a QString has no cast to qint64. Numbers and
    // flags share the other branch, so true prints as 1.
    if constexpr (std::is_same_v<T, QString>) {
        return *value;
    } else {
        return QString::number(static_cast<qint64>(*value));
    }
}

// The log line of the secure SIP setters.
QString secureSettingsLine(const std::optional<std::int64_t>& port,
                           const std::optional<std::int64_t>& transport,
                           const std::optional<bool>& incomingTLS,
                           const std::optional<bool>& outgoingTLS) {
    return QStringLiteral("port: %1, transport: %2, incTLS: %3, outgTLS: %4")
        .arg(described(port), described(transport), described(incomingTLS), described(outgoingTLS));
}

ZVException settingsException(const char* reason) {
    return ZVException(QString::fromLatin1(kSIPServiceSettingsException),
                       QString::fromLatin1(reason));
}

// Runs a proxy or account change; the engine's refusal becomes the
// server-address message, anything else goes on as it is.
template <class F>
void withServerAddressMessage(F&& change) {
    try {
        change();
    } catch (const ZVException& exception) {
        // Settings exceptions and engine refusals share the type ZVException, so the name has to
        // tell them apart. The engine's own reason is replaced here and does not reach the caller.
        if (exception.name() == QLatin1String(kZVEngineValidationException)) {
            throw validationExceptionWithReason(
                QString::fromLatin1(kServerAddressValidationErrorMessage));
        }
        throw;
    }
}

// Empty and unparsable input raise different exceptions, so a missing field can be told from a bad
// address. The result is the parsed address written out again with its protocol, not the text as
// typed.
QString checkedProxyAddress(const QString& address) {
    if (address.isEmpty()) {
        throw requiredFieldIsEmptyException();
    }
    const auto parsed = ZVSipAddress::parseSipAddress(address);
    if (!parsed) {
        throw validationExceptionWithReason(
            QString::fromLatin1(kServerAddressValidationErrorMessage));
    }
    return parsed->addressWithProtocol();
}

// The system's public suffix list when newer than the built-in one.
const psl_ctx_t* publicSuffixes() {
    // Filled once, on the first call, and kept until the process ends, so the list is not loaded
    // again for each check. psl_latest() may return null, and then the compiled-in list serves.
    static const psl_ctx_t* const suffixes = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return suffixes;
}

// The host of a SIP URL ("sip:user@host:port;params"), lower case, an IPv6
// literal without its brackets.
QString sipUrlHost(QString url) {
    for (const QLatin1String scheme : {QLatin1String("sips:"), QLatin1String("sip:")}) {
        if (url.startsWith(scheme, Qt::CaseInsensitive)) {
            url = url.mid(scheme.size());
            break;
        }
    }
    const qsizetype at = url.indexOf(u'@');
    if (at >= 0) {
        url = url.mid(at + 1);
    }
    // Brackets are handled before the stop characters, because a cut at the first colon would
    // leave "[2001" of "[2001:db8::1]:5061". That input gives "2001:db8::1". With no closing
    // bracket the host is empty, which isCertificateServiceOfRegistrar() refuses.
    if (url.startsWith(u'[')) {
        const qsizetype close = url.indexOf(u']');
        return close < 0 ? QString() : url.mid(1, close - 1).toLower();
    }
    // The earliest stop character wins, whatever its place in the list; with none present the
    // whole rest is the host.
    qsizetype end = url.size();
    for (const QChar stop : {u':', u';', u'?', u'>', u'/'}) {
        const qsizetype i = url.indexOf(stop);
        if (i >= 0 && i < end) {
            end = i;
        }
    }
    return url.left(end).toLower();
}

}  // namespace

// Gives the plain transport first and the secure one second. Protocols 0 to 3 survive the way back
// through sipTransportProtocol(): 1 becomes {3, 1} and reads as 1 again. Other input becomes {3,
// 0}, which reads back as 0.
std::pair<int, int> sipTransportPair(int transportProtocol) {
    switch (transportProtocol) {
        case 0:
            return {0, 0};
        case 1:
            return {3, 1};
        case 2:
            return {1, 0};
        case 3:
            return {2, 0};
        default:
            return {3, 0};
    }
}

// Both halves must match. A pair that sipTransportPair() does not produce, such as (1, 1) set
// through the separate setters, reads as 0.
int sipTransportProtocol(int sipTransport, int secureSipTransport) {
    if (sipTransport == 3 && secureSipTransport == 1) {
        return 1;
    }
    if (sipTransport == 1 && secureSipTransport == 0) {
        return 2;
    }
    if (sipTransport == 2 && secureSipTransport == 0) {
        return 3;
    }
    return 0;
}

// The results are bit sets made to be read back by mediaEncryptionRequirement(): 7, 11 and 2
// return as 0, 1 and 2. An unknown requirement gives 0, and that policy reads back as 1.
int mediaEncryptionPolicy(int requirement) {
    switch (requirement) {
        case 0:
            return 7;
        case 1:
            return 11;
        case 2:
            return 2;
        default:
            return 0;
    }
}

// Tests whether all bits of a mask are present, so additional bits do not disturb the answer. The
// order decides when both masks fit: 15 contains 7 and 11 and reads as 0. Policy 3 contains
// neither but has bit 2, so it reads as 2; policy 8 falls through to 1.
int mediaEncryptionRequirement(int policy) {
    if ((policy & 7) == 7) {
        return 0;
    }
    if ((policy & 11) == 11) {
        return 1;
    }
    return (policy & 2) ? 2 : 1;
}

// Decides whether the certificate service named in a registration event belongs to the registrar;
// requestCertificate() sends credentials only on true. Input that cannot be parsed or yields no
// host gives false.
bool isCertificateServiceOfRegistrar(const QString& stsURI, const QString& registrarURL) {
    const QUrl url(stsURI, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        !url.userInfo().isEmpty()) {
        return false;
    }
    const QString service = url.host().toLower();
    const QString host = sipUrlHost(registrarURL);
    if (service.isEmpty() || host.isEmpty()) {
        return false;
    }
    // An equal host is enough, and it is the one way for an address literal to pass, since the
    // domain comparison below is closed to it.
    if (service == host) {
        return true;
    }
    // An address literal has no domain above it.
    bool numeric = true;
    for (const QString& label : host.split(u'.')) {
        bool ok = false;
        label.toUInt(&ok);
        numeric = numeric && ok;
    }
    if (numeric || host.contains(u':')) {
        return false;
    }
    // The registrar's parent domain, never above its registrable domain; a
    // public suffix (or a bare label) has none above itself.
    const QByteArray utf8 = host.toUtf8();
    // The result points into utf8, so that buffer must outlive its use below. The lookup expects
    // lower case, which sipUrlHost() has already produced.
    const char* registrable = psl_registrable_domain(publicSuffixes(), utf8.constData());
    if (registrable == nullptr) {
        return false;
    }
    // For "sip.eu.example.com" the registrable domain is "example.com", so one label is dropped
    // and the domain becomes "eu.example.com": "sts.eu.example.com" passes and "sts.example.com"
    // does not. A host that is itself registrable, "example.com", stays whole, since dropping a
    // label would leave "com".
    const QString domain =
        QString::fromUtf8(registrable) == host ? host : host.mid(host.indexOf(u'.') + 1);
    // The dot in front makes the match end at a label: "sts.example.com" belongs to "example.com",
    // "notexample.com" does not.
    return service == domain || service.endsWith(u'.' + domain);
}

// Replaces the whole set, so a hook left empty in the new one is gone. Without serverTypeName the
// log shows the number, and without loginUserName the default display name is used.
void setSIPServiceHooks(SIPServiceHooks installed) {
    hooks() = std::move(installed);
}

// The endpoint's events for the service, which it holds weakly: the
// endpoint keeps this handler until the service removes it.
class SIPServiceEvents final : public ZVMEEndpointEvents {
public:
    explicit SIPServiceEvents(ZVSIPService* service) : service_(service) {}

    void OnSIPRegistrationState(std::int32_t state, std::int32_t reasonCode,
                                std::int64_t SIPResponseCode,
                                const std::shared_ptr<ZVMECertificate>& pCertificate,
                                const std::string& stsURI) override {
        if (service_) {
            // A missing certificate becomes an empty text, which requestCertificate() takes as no
            // proof from this event; it then asks isSecuredConnection().
            service_->OnSIPRegistrationState(
                state, reasonCode, SIPResponseCode,
                pCertificate ? QString::fromStdString(pCertificate->X509()) : QString(),
                QString::fromStdString(stsURI));
        }
    }
    void OnCertificateRetrievalState(std::int32_t state, std::int32_t reasonCode,
                                     const std::string& privateKey,
                                     const std::string& certificate) override {
        if (service_) {
            service_->OnCertificateRetrievalState(state, reasonCode, privateKey, certificate);
        }
    }

private:
    QPointer<ZVSIPService> service_;
};

ZVSIPService::ZVSIPService(std::shared_ptr<ZVMEEndpoint> endpoint)
    : endpoint_(std::move(endpoint)) {}

ZVSIPService::~ZVSIPService() {
    terminate();
}

// The three facade objects are fetched in turn. The first one missing throws a settings exception
// that is caught here, so the caller has to test for null and not for an exception.
std::unique_ptr<ZVSIPService> ZVSIPService::initWithEndpointProxy(
    std::shared_ptr<ZVMEEndpoint> endpoint) {
    ORVO_DCHECK_GUI_THREAD();
    std::unique_ptr<ZVSIPService> service(new ZVSIPService(endpoint));
    try {
        if (!endpoint) {
            throw settingsException("Invalid endpoint object");
        }
        service->sipRegistration_ = endpoint->SIPRegistration();
        if (!service->sipRegistration_) {
            throw settingsException("Invalid ZVMESIPRegistation object");
        }
        service->networking_ = endpoint->networking();
        if (!service->networking_) {
            throw settingsException("Invalid ZVMENetworking object");
        }
        service->certProvider_ = endpoint->certificateProvider();
        if (!service->certProvider_) {
            throw settingsException("Invalid ZVMECertificateProvider object");
        }
    } catch (const ZVException& exception) {
        dump(exception, service.get());
        service->terminate();
        return nullptr;
    }
    // Registered last, when the facade objects are all in place, so no event can reach a
    // half-filled service.
    service->events_ = std::make_shared<SIPServiceEvents>(service.get());
    endpoint->addEventHandler(service->events_);
    return service;
}

// Works on a half-built service and on one already ended, because a reset of a null pointer does
// nothing. The handler must be removed before endpoint_ is released. Afterwards networking() and
// registration() throw, getters that test the pointer give their fallback, and the remembered
// password is gone.
void ZVSIPService::terminate() {
    if (endpoint_ && events_) {
        endpoint_->removeEventHandler(events_);
    }
    events_.reset();
    endpoint_.reset();
    networking_.reset();
    sipRegistration_.reset();
    certProvider_.reset();
    registrarPassword_.reset();
}

// Throws instead of returning null, so callers can chain on the result unchecked inside their
// guard. The pointer is returned by value and keeps the object alive for the call even if
// terminate() clears the member meanwhile.
std::shared_ptr<ZVMENetworking> ZVSIPService::networking() const {
    if (!networking_) {
        throw settingsException("Invalid ZVMENetworking object");
    }
    return networking_;
}

std::shared_ptr<ZVMESIPRegistration> ZVSIPService::registration() const {
    if (!sipRegistration_) {
        throw settingsException("Invalid ZVMESIPRegistation object");
    }
    return sipRegistration_;
}

void ZVSIPService::announce() {
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZVSIPServiceSettingsChangedNotification));
}

// ---- reading

#define ORVO_GUARDED_TEXT(getter, object, facadeGetter)                                   \
    QString ZVSIPService::getter() const {                                                \
        return guarded(this, QString(),                                                   \
                       [&] { return QString::fromStdString(object()->facadeGetter()); }); \
    }

// Each line defines one getter: our name, the accessor to go through, the facade's name. The text
// is read from the facade at each call and not cached. The empty QString is the fallback for a
// missing facade object.
ORVO_GUARDED_TEXT(displayName, networking, SIPDisplayName)
ORVO_GUARDED_TEXT(sipUri, registration, SIPAddressOfRecord)
ORVO_GUARDED_TEXT(registrarUrl, registration, SIPRegistrarURL)
ORVO_GUARDED_TEXT(username, registration, SIPRegistrarUser)
ORVO_GUARDED_TEXT(sipProxy, networking, SIPProxy)
ORVO_GUARDED_TEXT(sipAltProxy, networking, alternativeSIPProxy)
ORVO_GUARDED_TEXT(sipCurrentProxy, networking, currentSIPProxy)
ORVO_GUARDED_TEXT(sipProxyUser, networking, SIPProxyUser)

#undef ORVO_GUARDED_TEXT

std::int64_t ZVSIPService::sipPort() const {
    return guarded(this, std::int64_t{0}, [&] { return networking()->preferredSIPPort(); });
}

std::int64_t ZVSIPService::securedSIPPort() const {
    return guarded(this, std::int64_t{0}, [&] { return networking()->preferredSecureSIPPort(); });
}

int ZVSIPService::secureSIPTransport() const {
    return guarded(this, 0, [&] { return int{networking()->secureSIPTransport()}; });
}

std::int64_t ZVSIPService::maximumSIPRequestSizeForUDP() const {
    return guarded(this, std::int64_t{0},
                   [&] { return networking()->maximumSIPRequestSizeForUDP(); });
}

// The fallback here is 3, the plain transport sipTransportPair() also gives for an unknown
// protocol.
int ZVSIPService::sipTransport() const {
    return guarded(this, 3, [&] { return int{networking()->SIPTransport()}; });
}

int ZVSIPService::sipTransportProtocol() const {
    return guarded(this, 0, [&] {
        const auto net = networking();
        // The prefix is needed: inside the class the bare name finds this method, which takes no
        // arguments, and not the free function.
        return orvo::sipTransportProtocol(net->SIPTransport(), net->secureSIPTransport());
    });
}

// Tests the pointer itself instead of going through guarded(), so a service that has ended answers
// 0 with no exception raised. isRegistrationEnabled() then reads as false.
int ZVSIPService::registrarState() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ ? sipRegistration_->state() : 0;
}

QString ZVSIPService::registeredTransport() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ ? QString::fromStdString(sipRegistration_->registeredTransport())
                            : QString();
}

int ZVSIPService::registrarReasonCode() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ ? sipRegistration_->reasonCode() : 0;
}

std::int64_t ZVSIPService::registrarSIPResponseCode() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ ? sipRegistration_->SIPResponseCode() : 0;
}

std::int64_t ZVSIPService::registrationTimeout() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ ? sipRegistration_->registrationTimeout() : 0;
}

std::int64_t ZVSIPService::failedRegistrationRetryTimeout() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ ? sipRegistration_->failedRegistrationRetryTimeout() : 0;
}

std::int64_t ZVSIPService::refreshPeriod() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ ? sipRegistration_->refreshPeriod() : 0;
}

bool ZVSIPService::bypassProxyForRegistration() const {
    ORVO_DCHECK_GUI_THREAD();
    return sipRegistration_ && sipRegistration_->bypassProxyForRegistration();
}

// State 3 is also what serverCertificate() asks for before it hands out a certificate.
bool ZVSIPService::isRegistered() const {
    return registrarState() == 3;
}

bool ZVSIPService::isRegistrationEnabled() const {
    return registrarState() != 0;
}

// Also true without a registration object, because registrarReasonCode() then gives 0.
bool ZVSIPService::isRegistrarReasonSuccess() const {
    return registrarReasonCode() == 0;
}

// Modes 1 and 2 both count as using a proxy. Mode 2 alone is automatic, so isAutoConfiguration()
// implies this.
bool ZVSIPService::useSIPProxy() const {
    ORVO_DCHECK_GUI_THREAD();
    return networking_ && networking_->SIPProxyMode() != 0;
}

bool ZVSIPService::isAutoConfiguration() const {
    ORVO_DCHECK_GUI_THREAD();
    return networking_ && networking_->SIPProxyMode() == 2;
}

int ZVSIPService::mediaEncryptionRequired() const {
    return guarded(
        this, 1, [&] { return mediaEncryptionRequirement(networking()->mediaEncryptionPolicy()); });
}

bool ZVSIPService::isBestEffort() const {
    ORVO_DCHECK_GUI_THREAD();
    return networking_ && (networking_->mediaEncryptionPolicy() & kBestEffortBit) != 0;
}

// Compatibility modes other than 1 read as 0, the same two-way split setServerType() writes.
int ZVSIPService::serverType() const {
    return guarded(this, 0, [&] { return networking()->SIPCompatibilityMode() == 1 ? 1 : 0; });
}

// A certificate object with an empty X509 text does not count. The registration state plays no
// part here, unlike in serverCertificate().
bool ZVSIPService::isSecuredConnection() const {
    return guarded(this, false, [&] {
        const auto certificate = registration()->serverCertificate();
        return certificate && !certificate->X509().empty();
    });
}

// nullopt means not registered or no certificate object; a certificate whose text is empty comes
// back as an empty QString.
std::optional<QString> ZVSIPService::serverCertificate() const {
    return guarded(this, std::optional<QString>(), [&]() -> std::optional<QString> {
        const auto reg = registration();
        if (reg->state() != 3) {
            return std::nullopt;
        }
        const auto certificate = reg->serverCertificate();
        if (!certificate) {
            return std::nullopt;
        }
        return QString::fromStdString(certificate->X509());
    });
}

// ---- setting

template <class Change>
void ZVSIPService::applyAnnounced(Change&& change) {
    // The change returns the engine's refusal and throwIfRefused() makes an exception of it. That
    // exception leaves before announce(), so observers hear only of settings the engine has
    // accepted.
    raised(this, [&] { throwIfRefused(change()); });
    announce();
}

// Values go to the facade unresolved: an absent one stays absent, in contrast to setSIPProxy(),
// which fills most gaps from the current settings.
void ZVSIPService::setSIPSettings(std::optional<QString> displayName,
                                  std::optional<std::int64_t> sipPort,
                                  std::optional<std::int64_t> sipTransport,
                                  std::optional<std::int64_t> maximumSipRequestSizeForUDP) {
    applyAnnounced([&] {
        return networking()->setSIPSettings(std8(displayName), sipPort, sipTransport,
                                            maximumSipRequestSizeForUDP);
    });
}

void ZVSIPService::setSIPDefaults(std::optional<QString> displayName,
                                  std::optional<std::int64_t> sipPort,
                                  std::optional<std::int64_t> sipTransport,
                                  std::optional<std::int64_t> maximumSipRequestSizeForUDP) {
    applyAnnounced([&] {
        return networking()->setSIPDefaults(std8(displayName), sipPort, sipTransport,
                                            maximumSipRequestSizeForUDP);
    });
}

void ZVSIPService::setSecureSIPSettings(std::optional<std::int64_t> securePort,
                                        std::optional<std::int64_t> secureSIPTransport,
                                        std::optional<bool> enableBestEffortIncomingTLS,
                                        std::optional<bool> enableBestEffortOutgoingTLS) {
    // Logged before the change, so a refused attempt leaves its values in the log too.
    ORVO_APP_LOG(6, secureSettingsLine(securePort, secureSIPTransport, enableBestEffortIncomingTLS,
                                       enableBestEffortOutgoingTLS));
    applyAnnounced([&] {
        return networking()->setSecureSIPSettings(securePort, secureSIPTransport,
                                                  enableBestEffortIncomingTLS,
                                                  enableBestEffortOutgoingTLS);
    });
}

void ZVSIPService::setSecureSIPDefaults(std::optional<std::int64_t> securePort,
                                        std::optional<std::int64_t> secureSIPTransport,
                                        std::optional<bool> enableBestEffortIncomingTLS,
                                        std::optional<bool> enableBestEffortOutgoingTLS) {
    ORVO_APP_LOG(6, secureSettingsLine(securePort, secureSIPTransport, enableBestEffortIncomingTLS,
                                       enableBestEffortOutgoingTLS));
    applyAnnounced([&] {
        return networking()->setSecureSIPDefaults(securePort, secureSIPTransport,
                                                  enableBestEffortIncomingTLS,
                                                  enableBestEffortOutgoingTLS);
    });
}

void ZVSIPService::setSIPProxy(std::optional<std::int64_t> mode, std::optional<QString> sipProxy,
                               std::optional<QString> alternativeSipProxy,
                               std::optional<QString> sipProxyUser,
                               std::optional<QString> sipProxyPassword,
                               std::optional<bool> sipProxyDomainCallsOnly,
                               std::optional<bool> savePassword) {
    // One arg() call fills all markers in a single pass, so a "%1" inside a typed address is not
    // itself replaced. The line does not mention the password, not even that one was given.
    ORVO_APP_LOG(6, QStringLiteral("mode: %1, proxy: %2, altProxy: %3, user: %4")
                        .arg(described(mode), described(sipProxy), described(alternativeSipProxy),
                             described(sipProxyUser)));
    applyAnnounced([&] {
        const auto net = networking();
        // Fields not given take their current value, so a caller can change one alone:
        // setUseSIPProxy(true) sends mode 1 with the present addresses and user. An empty text is
        // a given value and replaces the current one.
        const std::string proxy = sipProxy ? sipProxy->toStdString() : net->SIPProxy();
        const std::string alternative =
            alternativeSipProxy ? alternativeSipProxy->toStdString() : net->alternativeSIPProxy();
        const std::string user = sipProxyUser ? sipProxyUser->toStdString() : net->SIPProxyUser();
        const bool domainCallsOnly =
            sipProxyDomainCallsOnly.value_or(net->SIPProxyDomainCallsOnly());
        // The current mode when none is given, so the engine checks the
        // proxy against it; the engine keeps its password when none is given.
        const std::int64_t proxyMode = mode.value_or(net->SIPProxyMode());
        // savePassword is not filled from a current value; when absent it goes out as false.
        return net->setSIPProxy(proxyMode, proxy, alternative, user, std8(sipProxyPassword),
                                domainCallsOnly, savePassword.value_or(false));
    });
}

void ZVSIPService::setRegistrationOptions(
    std::optional<QString> sipAOR, std::optional<QString> sipRegistrarURL,
    std::optional<QString> user, std::optional<QString> password,
    std::optional<std::int64_t> registrationTimeout,
    std::optional<std::int64_t> failedRegistrationRetryTimeout,
    std::optional<std::int64_t> refreshPeriod, std::optional<bool> bypassProxyForRegistration,
    std::optional<QString> privateKey, std::optional<QString> certificate) {
    // Password, private key and certificate stay out of the log line.
    ORVO_APP_LOG(6, QStringLiteral("AOR: %1, registrar: %2, user: %3")
                        .arg(described(sipAOR), described(sipRegistrarURL), described(user)));
    applyAnnounced([&] {
        const ZVMEErrorPtr refusal = registration()->setSIPRegistration(
            std8(sipAOR), std8(sipRegistrarURL), std8(user), std8(password), registrationTimeout,
            failedRegistrationRetryTimeout, refreshPeriod, bypassProxyForRegistration, true,
            std8(privateKey), std8(certificate));
        // Remembered only after the engine has accepted it, so requestCertificate() does not send
        // a refused password. A call without a password keeps the earlier one, which the update in
        // OnCertificateRetrievalState() relies on.
        if (!refusal && password) {
            registrarPassword_ = password;
        }
        return refusal;
    });
}

void ZVSIPService::setDisplayName(const QString& displayName) {
    logged(this, [&] { setSIPSettings(displayName, std::nullopt, std::nullopt, std::nullopt); });
}

// Protocol 1 gives plain 3 and secure 1 with both TLS flags on; protocol 2 gives 1 and 0 with both
// off. The two setters announce separately, so observers may be told twice, and a refusal of the
// first keeps the second from running.
void ZVSIPService::setSipTransportProtocol(int transportProtocol) {
    logged(this, [&] {
        const auto [sip, secure] = sipTransportPair(transportProtocol);
        setSIPSettings(displayName(), std::nullopt, sip, std::nullopt);
        setSecureSIPSettings(std::nullopt, secure, secure != 0, secure != 0);
    });
}

// Acts only on a real change. Switching on while the mode is 2 therefore leaves 2 in place and
// does not turn it into 1.
void ZVSIPService::setUseSIPProxy(bool use) {
    ORVO_DCHECK_GUI_THREAD();
    if (use != useSIPProxy()) {
        setSIPProxy(use ? 1 : 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt);
    }
}

// Switching off goes to mode 1, so the proxy itself stays in use. From mode 0, switching off does
// nothing, because automatic is already false.
void ZVSIPService::setIsAutoConfiguration(bool automatic) {
    ORVO_DCHECK_GUI_THREAD();
    if (automatic != isAutoConfiguration()) {
        setSIPProxy(automatic ? 2 : 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt);
    }
}

// Writes the whole policy and not single bits: requirement 2 stores exactly 2, and a bit set
// earlier that is not part of that value is lost. Call setBestEffort() after this one if both are
// to hold.
void ZVSIPService::setMediaEncryptionRequired(int requirement) {
    logged(this, [&] {
        const int policy = mediaEncryptionPolicy(requirement);
        throwIfRefused(networking()->setMediaEncryptionPolicy(policy));
        ORVO_APP_LOG(6, QString::number(policy));
    });
}

// Reads the present policy and changes the one bit, so the other bits survive. No settings
// notification is posted.
void ZVSIPService::setBestEffort(bool bestEffort) {
    raised(this, [&] {
        const auto net = networking();
        const std::int32_t policy = net->mediaEncryptionPolicy();
        throwIfRefused(net->setMediaEncryptionPolicy(bestEffort ? (policy | kBestEffortBit)
                                                                : (policy & ~kBestEffortBit)));
    });
}

void ZVSIPService::setServerType(int serverType) {
    logged(this, [&] {
        throwIfRefused(networking()->setSIPCompatibilityMode(serverType == 1 ? 1 : 0));
        // The hook only supplies a readable name for the log; the engine has already taken the
        // mode by then.
        const auto& name = hooks().serverTypeName;
        ORVO_APP_LOG(6, name ? name(serverType) : QString::number(serverType));
    });
}

// Shared end of the proxy server setters. It leaves the domain-calls flag absent, which keeps the
// current one, and savePassword absent, which means false.
void ZVSIPService::applyProxy(std::optional<std::int64_t> mode, std::optional<QString> address,
                              std::optional<QString> alternative, std::optional<QString> user,
                              std::optional<QString> password) {
    withServerAddressMessage([&] {
        setSIPProxy(mode, std::move(address), std::move(alternative), std::move(user),
                    std::move(password), std::nullopt, std::nullopt);
    });
}

void ZVSIPService::setIsRegistrationEnabled(bool enabled) {
    logged(this, [&] {
        const auto net = networking();
        const auto reg = registration();
        // The proxy as it is, with the engine's password kept.
        const auto proxyMode = [&](std::int64_t mode) {
            // Goes to the facade directly and not through setSIPProxy(), so no settings
            // notification is posted. The refusal is dropped, and the steps after it still run.
            static_cast<void>(net->setSIPProxy(mode, net->SIPProxy(), std::nullopt,
                                               net->SIPProxyUser(), std::nullopt,
                                               net->SIPProxyDomainCallsOnly(), true));
        };
        // Proxy mode and encryption are set before enable(), so registration starts with them in
        // place. Requirement 1 stores policy 11.
        if (enabled) {
            proxyMode(2);
            setMediaEncryptionRequired(1);
            // Switching off runs the other way round: registration is disabled while the proxy is
            // still configured, then the mode goes to 0. If the state is already 0 nothing
            // happens, and the proxy mode stays as it was.
            static_cast<void>(reg->enable());
        } else if (reg->state() != 0) {
            static_cast<void>(reg->disable());
            proxyMode(0);
        }
    });
}

// This and the next two change the registration and not a setting, so nothing is announced here. A
// refusal reaches the caller as an exception; state changes are reported through
// OnSIPRegistrationState().
void ZVSIPService::registerNow() {
    raised(this, [&] { throwIfRefused(registration()->registerNow()); });
}

void ZVSIPService::registerEnable() {
    raised(this, [&] { throwIfRefused(registration()->enable()); });
}

void ZVSIPService::registerDisable() {
    raised(this, [&] { throwIfRefused(registration()->disable()); });
}

// Passes the address on as typed and leaves judging it to the engine, whose refusal becomes the
// server-address message. The overload with credentials parses and rewrites the address first.
void ZVSIPService::setProxyServerAddress(const QString& address) {
    ORVO_DCHECK_GUI_THREAD();
    if (address.isEmpty()) {
        throw requiredFieldIsEmptyException();
    }
    applyProxy(std::nullopt, address, std::nullopt, std::nullopt, std::nullopt);
}

// The address is checked before the engine is touched. An absent user keeps the current one, as
// setSIPProxy() fills it in.
void ZVSIPService::setProxyServerAddress(const QString& address, std::optional<QString> proxyUser,
                                         std::optional<QString> proxyPassword) {
    ORVO_DCHECK_GUI_THREAD();
    applyProxy(std::nullopt, checkedProxyAddress(address), std::nullopt, std::move(proxyUser),
               std::move(proxyPassword));
}

void ZVSIPService::setProxyServerMode(std::optional<std::int64_t> mode,
                                      std::optional<QString> address,
                                      std::optional<QString> proxyUser,
                                      std::optional<QString> proxyPassword) {
    ORVO_DCHECK_GUI_THREAD();
    // An absent mode also differs from 2, so the address is checked then too, and a missing one
    // becomes empty and fails as a required field. Mode 2 skips the check; without an address the
    // current one is kept.
    if (mode != 2) {
        address = checkedProxyAddress(address.value_or(QString()));
    }
    applyProxy(mode, std::move(address), std::nullopt, std::move(proxyUser),
               std::move(proxyPassword));
}

void ZVSIPService::setUserRegistration(const QString& addressOfRecord, const QString& username,
                                       const std::optional<QString>& password,
                                       const QString& registrar) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString::fromLatin1(__func__));
    if (addressOfRecord.isEmpty()) {
        throw requiredFieldIsEmptyException();
    }
    const auto serverAddressException = [] {
        return validationExceptionWithReason(
            QString::fromLatin1(kServerAddressValidationErrorMessage));
    };
    // A typed address that does not parse is refused, never left as it was.
    const auto aor = ZVSipAddress::parseSipAddress(addressOfRecord.trimmed());
    if (!aor) {
        throw serverAddressException();
    }
    // A blank registrar stays an empty text and is sent as a given value, not as nullopt, so
    // clearing the field is not mistaken for leaving it out.
    QString registrarUrl;
    if (!registrar.trimmed().isEmpty()) {
        const auto parsed = ZVSipAddress::parseSipAddress(registrar.trimmed());
        if (!parsed) {
            throw serverAddressException();
        }
        registrarUrl = parsed->addressWithProtocol();
    }
    // Both addresses have parsed by now, so what gets translated here is a validation refusal from
    // the engine itself. An absent password leaves the remembered one in place.
    withServerAddressMessage([&] {
        setRegistrationOptions(aor->addressWithProtocol(), registrarUrl, username.trimmed(),
                               password, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt);
    });
}

// The steps share one body: a refusal in setSIPSettings(), for example, skips those after it, and
// the policy is written last.
void ZVSIPService::setDefaultSettings(bool firstTimeSetup) {
    logged(this, [&] {
        setServerType(0);
        const auto& loginUserName = hooks().loginUserName;
        const std::optional<QString> stored = loginUserName ? loginUserName() : std::nullopt;
        // An empty stored name counts as none, so the display name is not set to an empty text.
        const QString name = stored && !stored->isEmpty() ? *stored : QStringLiteral("Orvo");
        // The transport is given only at first setup and left absent on later runs; the port and
        // the request size of 1300 are sent each time. The secure call below does the same with
        // its transport.
        setSIPSettings(name, 0, firstTimeSetup ? std::optional<std::int64_t>(0) : std::nullopt,
                       1300);
        setSecureSIPSettings(0, firstTimeSetup ? std::optional<std::int64_t>(1) : std::nullopt,
                             true, true);
        const std::int32_t mode = networking()->SIPProxyMode();
        // Mode 0 becomes 2, while 1 and 2 stay as they are, so a proxy set by hand is not switched
        // to automatic.
        setSIPProxy(mode == 0 ? 2 : mode, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    false, false);
        throwIfRefused(networking()->setMediaEncryptionPolicy(kDefaultPolicy));
    });
}

// ---- events

void ZVSIPService::OnSIPRegistrationState(std::int32_t state, std::int32_t reasonCode,
                                          std::int64_t SIPResponseCode,
                                          const QString& serverCertificate, const QString& stsURI) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("newState: %1, reasonCode: %2, SIPResponseCode: %3")
                        .arg(state)
                        .arg(reasonCode)
                        .arg(SIPResponseCode));
    // A request starts only while the provider is in state 0 or 1, so repeated registration events
    // do not ask again once it has moved on. An event without a service address skips this and is
    // still posted below.
    if (!stsURI.isEmpty() && certProvider_) {
        const std::int32_t providerState = certProvider_->state();
        if (providerState == 0 || providerState == 1) {
            requestCertificate(stsURI, serverCertificate);
        }
    }
    QVariantMap info;
    info.insert(QString::fromLatin1(kZVSIPServiceStateKey), int{state});
    info.insert(QString::fromLatin1(kZVSIPServiceReasonCodeKey), int{reasonCode});
    // std::int64_t is long on some platforms, and QVariant has no constructor for long; the cast
    // picks one it has.
    info.insert(QString::fromLatin1(kZVSIPServiceResponseCodeKey),
                static_cast<qlonglong>(SIPResponseCode));
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), nullptr, info);
}

void ZVSIPService::requestCertificate(const QString& stsURI, const QString& serverCertificate) {
    // Read once, so the registrar that is checked is the same text that is sent.
    const QString registrar = registrarUrl();
    // The credentials go only to the registrar's own service, and only once
    // the registrar proved itself over verified TLS.
    const bool verifiedTls = !serverCertificate.isEmpty() || isSecuredConnection();
    if (!verifiedTls || !isCertificateServiceOfRegistrar(stsURI, registrar)) {
        ORVO_APP_LOG(2, QStringLiteral("certificate service not asked: %1").arg(stsURI));
        return;
    }
    logged(this, [&] {
        // The password is the one setRegistrationOptions() remembered. It goes out as nullopt if
        // none has been accepted since this service was created.
        throwIfRefused(certProvider_->obtainCertificate(
            stsURI.toStdString(), registrar.toStdString(), endpoint_ ? endpoint_->EPID() : "",
            sipUri().toStdString(), username().toStdString(), std8(registrarPassword_)));
    });
}

void ZVSIPService::OnCertificateRetrievalState(std::int32_t, std::int32_t,
                                               const std::string& privateKey,
                                               const std::string& certificate) {
    ORVO_DCHECK_GUI_THREAD();
    // The provider's present state decides, not the one passed with the event. In a state other
    // than 3 the key and certificate are dropped unused.
    if (!certProvider_ || certProvider_->state() != 3) {
        return;
    }
    // A refusal is logged by the setter and ends here: no screen waits on it.
    try {
        withServerAddressMessage([&] {
            // Address, registrar and user are sent back as they stand, so the update adds the key
            // pair without changing the identity. The password is left absent, which keeps the
            // remembered one. Success announces a settings change like other calls of this setter.
            setRegistrationOptions(sipUri(), registrarUrl(), username(), std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt,
                                   QString::fromStdString(privateKey),
                                   QString::fromStdString(certificate));
        });
    } catch (const ZVException&) {
    }
}

}  // namespace orvo
