// Fuzzes a launch URL through the join screen's rules: the address it dials,
// then the name, address and PIN checks. What passes the checks has no
// control character in the name, fits the lengths and has an ASCII PIN.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QRegularExpression>
#include <QString>

#include "App/Bridge/ZVLaunchParameters.h"
#include "SignIn/HVNLoginViewModel.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckJoin(const QString& name, const QString& address, const QString& pin) {
    const orvo::JoinValidation v = orvo::validateCall(name, address, pin);
    const auto error = v.error();
    Check(error.has_value() == (v.userName || v.address || v.securityPin));
    if (!v.userName) {
        Check(!name.isEmpty() && name.size() <= 100);
        for (const QChar c : name) {
            Check(c.category() != QChar::Other_Control);
        }
    }
    if (!v.address) {
        Check(!address.isEmpty() && address.size() <= 75);
    }
    if (!v.securityPin) {
        for (const QChar c : pin) {
            Check(c.unicode() < 0x80 && c.isLetterOrNumber());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto p = orvo::ZVLaunchParametersUtils::parseURLString(text)) {
        const QString address = orvo::launchRequestAddress(p->room(), p->host(), p->port());
        const QString room = p->room().value_or(QString());
        Check(address.isEmpty() || address == room || address.contains(u'@') ||
              !address.contains(QRegularExpression(QStringLiteral("[^0-9.:]"))));
        CheckJoin(p->userName().value_or(QString()), address, p->pin().value_or(QString()));
        // The description shows a PIN masked.
        if (p->pin() && !p->pin()->isEmpty()) {
            Check(p->description().contains(QStringLiteral("pin: '***'")));
        }
    }
    // The raw text as each field.
    CheckJoin(text, text, text);
    return 0;
}
