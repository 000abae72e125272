// Fuzzes the text fields' three address checks on any text (UTF-8
// decoded): each answers within a bounded time, text over 255 characters
// is never valid, and a valid address passes the matching field's rule.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzCheck.h"
#include "ZVControls/ZVEmailValidation.h"

namespace {

using fuzz::check;

bool timed(bool (*validator)(const QString&), const QString& text) {
    return fuzz::timed(std::chrono::milliseconds(500), [&] { return validator(text); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (auto* validator : {zvcontrols::isEmailAddressValid, zvcontrols::isRegistrarAddressValid,
                            zvcontrols::isURIValid}) {
        const bool valid = timed(validator, text);
        check(!valid || (text.size() <= 255 && !text.isEmpty()));
    }
    // "sip:" before a valid URI keeps it valid.
    if (zvcontrols::isURIValid(text) && text.size() <= 251) {
        check(zvcontrols::isURIValid(QStringLiteral("sip:") + text));
    }
    return 0;
}
