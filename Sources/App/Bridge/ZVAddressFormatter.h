#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orvo {

class ZVSimpleContact;

// Turns what users type into the full "sip:" address a call is placed to.
class ZVAddressFormatter {
public:
    // The registrar URL while a SIP service exists with registration enabled,
    // else nullopt. The engine bridge installs it; none installed: nullopt.
    using RegistrarSource = std::function<std::optional<QString>()>;
    static void setRegistrarSource(RegistrarSource source);

    static std::optional<QString> addressStringWithContact(const ZVSimpleContact& contact);
    static std::optional<QString> normalizeAddressString(const QString& text);
    // As normalizeAddressString, with the registrar and default domain given.
    static std::optional<QString> normalize(const QString& text,
                                            const std::optional<QString>& registrarUrl,
                                            const std::optional<QString>& defaultDomain);
};

}  // namespace orvo
