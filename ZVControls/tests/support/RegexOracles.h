// Whole-text matches by the validators' reference engines: ICU's
// uregex_matches (the patterns' own dialect) and pcre2test (PCRE2 outside
// Qt). Tests that include this link ICU.
#pragma once

#include <gtest/gtest.h>

#include <unicode/uregex.h>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>

namespace zvcontrols::test {

inline bool icuMatches(const char* pattern, const QString& text, bool caseInsensitive = false) {
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* re =
        uregex_openC(pattern, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << pattern;
    uregex_setText(re, reinterpret_cast<const UChar*>(text.utf16()),
                   static_cast<int32_t>(text.size()), &status);
    const bool matched = uregex_matches(re, -1, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    uregex_close(re);
    return matched;
}

// pcre2test's whole-text answer for each of `texts` (none when the tool is
// missing or its output cannot be read).
inline std::optional<std::vector<bool>> pcre2testMatches(const char* pattern,
                                                         const QStringList& texts,
                                                         bool caseInsensitive = false) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pcre2test"));
    if (tool.isEmpty()) {
        return std::nullopt;
    }
    // \A(?:...)\z; the subjects as \x{} escapes (none may be empty).
    QByteArray script =
        QByteArray("/\\A(?:") + pattern + ")\\z/utf" + (caseInsensitive ? ",caseless" : "") + "\n";
    for (const QString& text : texts) {
        for (const char32_t u : text.toUcs4()) {
            script += "\\x{" + QByteArray::number(static_cast<uint>(u), 16) + "}";
        }
        script += "\n";
    }
    QTemporaryDir dir;
    QFile file(dir.filePath("cases"));
    if (!file.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    file.write(script + "\n");
    file.close();
    QProcess process;
    process.start(tool, {QStringLiteral("-q"), file.fileName()});
    if (!process.waitForFinished(30000)) {
        return std::nullopt;
    }
    std::vector<bool> answers;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith(" 0:")) {
            answers.push_back(true);
        } else if (line.startsWith("No match")) {
            answers.push_back(false);
        }
    }
    if (answers.size() != static_cast<size_t>(texts.size())) {
        return std::nullopt;
    }
    return answers;
}

}  // namespace zvcontrols::test
