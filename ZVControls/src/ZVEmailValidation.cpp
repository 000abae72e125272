#include "ZVControls/ZVEmailValidation.h"

#include <QRegularExpression>

namespace zvcontrols {

namespace {

constexpr qsizetype kMaxValidatedLength = 255;

// The registrar pattern backtracks exponentially on some texts ("a." many
// times then "!"): PCRE2's match and depth limits end such a match.
QRegularExpression wholeText(const char* pattern) {
    return QRegularExpression(QStringLiteral("(*LIMIT_MATCH=200000)(*LIMIT_DEPTH=10000)") +
                              QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
}

bool matches(const QRegularExpression& re, const QString& text) {
    return text.size() <= kMaxValidatedLength && re.match(text).hasMatch();
}

}  // namespace

bool isEmailAddressValid(const QString& text) {
    static const QRegularExpression re = wholeText(kEmailAddressPattern);
    return matches(re, text);
}

bool isRegistrarAddressValid(const QString& text) {
    static const QRegularExpression re = wholeText(kRegistrarAddressPattern);
    return matches(re, text);
}

bool isURIValid(const QString& text) {
    static const QRegularExpression re = wholeText(kURIPattern);
    return matches(re, text);
}

}  // namespace zvcontrols
