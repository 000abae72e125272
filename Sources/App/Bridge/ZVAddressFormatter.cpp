/*
 * Completes typed or stored addresses by parsing them and, where no host was given, appending the
 * registrar's domain. The public entry points end in normalize(), which depends only on its
 * arguments.
 */
#include "App/Bridge/ZVAddressFormatter.h"

#include "App/Bridge/StringUtils.h"
#include "App/Bridge/ZVContact.h"
#include "App/Bridge/ZVSipAddress.h"

namespace orvo {

namespace {

// Holds the one shared source, empty until setRegistrarSource() is called.
ZVAddressFormatter::RegistrarSource& registrarSource() {
    static ZVAddressFormatter::RegistrarSource source;
    return source;
}

}  // namespace

void ZVAddressFormatter::setRegistrarSource(RegistrarSource source) {
    registrarSource() = std::move(source);
}

std::optional<QString> ZVAddressFormatter::addressStringWithContact(
    const ZVSimpleContact& contact) {
    return normalizeAddressString(contact.url());
}

std::optional<QString> ZVAddressFormatter::normalizeAddressString(const QString& text) {
    const auto& source = registrarSource();
    // An empty std::function throws when called, hence the test.
    return normalize(text, source ? source() : std::nullopt,
                     HVNCoreConfig::defaultRegistrarDomain());
}

std::optional<QString> ZVAddressFormatter::normalize(const QString& text,
                                                     const std::optional<QString>& registrarUrl,
                                                     const std::optional<QString>& defaultDomain) {
    const auto parsed = ZVSipAddress::parse(text, defaultDomain);
    if (!parsed) {
        return std::nullopt;
    }
    QString full = parsed->fullAddress();
    if (registrarUrl && !isValidIP(parsed->address()) && !full.contains(u'@') &&
        !full.contains(u'\\')) {
        const QString domain = trimSpacesAndTabs(removeSipPrefix(*registrarUrl));
        // A blank registrar would leave a dangling '@'.
        if (!domain.isEmpty()) {
            full += u'@' + domain;
        }
    }
    return full;
}

}  // namespace orvo
