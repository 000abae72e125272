// Fuzzes the validators and address helpers on any text (UTF-8 decoded). Each
// validator answers within a bounded time; the IP check agrees with its
// pattern; the helpers give parts of their input, and a security PIN added
// is removed again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "FuzzCheck.h"
#include "UIControls/EmailAddress.h"
#include "UIControls/StringHelpers.h"

namespace {

constexpr char kIP[] =
    R"(([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])(\.([0-9]|[1-9][0-9]|1[0-9][0-9]|)"
    R"(2[0-4][0-9]|25[0-5])){3}(:[0-9]+)?)";

using fuzz::check;

// The validator's answer, checked to come within half a second.
template <typename F>
bool timed(F&& validator, const QString& text) {
    return fuzz::timed(std::chrono::milliseconds(500), [&] { return validator(text); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    const QString pin = nul < 0 ? QString() : QString::fromUtf8(bytes.mid(nul + 1));

    for (auto* validator : {orvo::isEmailAddressValid, orvo::isRegisterSignInAddressValid,
                            orvo::isRegisterURIValid, orvo::isRegisterProxyAddressValid,
                            orvo::isValidPortNumber, orvo::isValidSip, orvo::IsValidEmailAddress}) {
        timed(validator, text);
    }
    check(timed(orvo::isValidIP, text) == orvo::matchesWholeText(text, kIP));

    check(orvo::removeSipPrefix(text) == text ||
          orvo::kSipScheme + orvo::removeSipPrefix(text) == text);
    check(text.contains(orvo::removeUserId(text)));
    check(text.contains(orvo::removeDomain(text)));
    check(text.startsWith(orvo::removePortNumberSuffix(text)));
    const QString unpinned = orvo::removeSecurityPin(text);
    check(unpinned.size() <= text.size() &&
          text.endsWith(
              unpinned.mid(unpinned.indexOf(u'@') < 0 ? unpinned.size() : unpinned.indexOf(u'@'))));
    // A PIN without "@" added to an address without one before its "@" goes again.
    const qsizetype at = text.indexOf(u'@');
    if (!pin.isEmpty() && !pin.contains(u'@') &&
        !text.left(at < 0 ? text.size() : at).contains(u':')) {
        check(orvo::removeSecurityPin(orvo::addSecurityPin(text, pin)) == text);
    }
    const QString joined = orvo::addressStringWithDomain(text, pin);
    check(joined == text || joined.startsWith(text + u'@'));
    return 0;
}
