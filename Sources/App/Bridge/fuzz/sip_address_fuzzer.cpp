// Fuzzes the dial-string parser, the normalizer and the long-name contact
// parser on UTF-8 text. A parsed address has no control characters, no
// leading "sip:" from input that began with it, and a room and room-and-pin
// that prefix it; a normalized one begins with "sip:"; a contact has a
// non-empty name and URI.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QList>
#include <QString>

#include <optional>

#include "App/Bridge/ZVAddressFormatter.h"
#include "App/Bridge/ZVContact.h"
#include "App/Bridge/ZVSipAddress.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool HasControl(const QString& text) {
    for (char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString domain = QStringLiteral("reg.example");
    for (const auto& def : {std::optional<QString>(domain), std::optional<QString>()}) {
        const auto a = orvo::ZVSipAddress::parse(text, def);
        if (a) {
            Check(!a->address().isEmpty() && !HasControl(a->address()));
            Check(!text.startsWith(QLatin1String("sip:")) ||
                  !a->address().contains(QLatin1String("sip:")));
            Check(a->address().startsWith(a->roomAndPin()));
            Check(a->roomAndPin().startsWith(a->room()));
            Check(a->fullAddress() == QLatin1String("sip:") + a->address());
            Check(a->address().count(u'@') <= 1);
        }
        const auto full = orvo::ZVAddressFormatter::normalize(text, QStringLiteral("sip:r"), def);
        Check(full.has_value() == a.has_value());
        Check(!full || full->startsWith(QLatin1String("sip:")));
    }
    const auto contact = orvo::ZVContact::contactWithLongName(text);
    if (contact) {
        Check(!contact->name().isEmpty() && !contact->uri().isEmpty());
        Check(contact->isEqualToContact(&*contact));
    }
    return 0;
}
