#include "ZVControls/ZVEmailValidation.h"

namespace zvcontrols {

// The registrar pattern backtracks exponentially on some texts ("a." many
// times then "!"): PCRE2's match and depth limits end such a match.
QRegularExpression boundedWholeTextPattern(const char* pattern, bool caseInsensitive) {
    return QRegularExpression(QStringLiteral("(*LIMIT_MATCH=200000)(*LIMIT_DEPTH=10000)") +
                                  QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)),
                              caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                              : QRegularExpression::NoPatternOption);
}

bool matchesBounded(const QRegularExpression& re, const QString& text) {
    return text.size() <= kMaxValidatedLength && re.match(text).hasMatch();
}

bool matchesWholeText(const QString& text, const char* pattern, bool caseInsensitive) {
    return matchesBounded(boundedWholeTextPattern(pattern, caseInsensitive), text);
}

bool isEmailAddressValid(const QString& text) {
    static const QRegularExpression re = boundedWholeTextPattern(kEmailAddressPattern);
    return matchesBounded(re, text);
}

bool isRegistrarAddressValid(const QString& text) {
    static const QRegularExpression re = boundedWholeTextPattern(kRegistrarAddressPattern);
    return matchesBounded(re, text);
}

bool isURIValid(const QString& text) {
    static const QRegularExpression re = boundedWholeTextPattern(kURIPattern);
    return matchesBounded(re, text);
}

}  // namespace zvcontrols
