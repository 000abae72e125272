#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "UIControls/EmailAddress.h"

namespace {

const struct {
    const char* address;
    bool valid;
} kAddresses[] = {
    {"jane.doe@example.com", true},
    {"JANE.DOE@EXAMPLE.COM", true},
    {"a+b_c%d-e@mail.example.co", true},
    {"ab@cd.ef", true},
    {"a@b.cd", true},  // the shortest form
    {"", false},
    {"jane.doe", false},
    {"jane@example", false},
    {".jane@example.com", false},
    {"jane..doe@example.com", false},
    {"jane@-example.com", false},
    {"jane@exa-mple.com", true},
    {"jane@example.c0m", false},
    {"jane doe@example.com", false},
    {"jane@example.com ", false},
    {"jane@example.com\nx", false},
    {"jäne@example.com", false},
    {"a.b.c.d.e.f.g.h.i@example.com", true},
    {"a.b.c.d.e.f.g.h.i.j@example.com", false},  // nine dotted parts
    {"j@a.b.c.d.e.f.g.h.com", true},
    {"j@a.b.c.d.e.f.g.h.i.com", false},  // nine labels before the top level
};

TEST(IsValidEmailAddress, CaseInsensitiveWholeMatch) {
    for (const auto& c : kAddresses) {
        EXPECT_EQ(orvo::IsValidEmailAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
    }
}

// The same expression through PCRE2's own tool, case-insensitive.
TEST(IsValidEmailAddress, AgreesWithPcre2grep) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pcre2grep"));
    if (tool.isEmpty()) {
        GTEST_SKIP() << "pcre2grep is not installed";
    }
    const QString expression = QStringLiteral(
        R"(^(?=[A-Z0-9][A-Z0-9@._%+-]{5,253}+$)[A-Z0-9_%+-]{0,63}+([\.][A-Z0-9_%+-]{1,63}){0,8}+)"
        R"(@(?:(?=[A-Z0-9-]{1,63}+\.)[A-Z0-9]++(?:-[A-Z0-9]++)*+\.){1,8}+[A-Z]{2,63}+$)");
    for (const auto& c : kAddresses) {
        const QString address = QString::fromUtf8(c.address);
        if (address.isEmpty() || address.contains(QLatin1Char('\n'))) {
            continue;  // the tool matches lines
        }
        QProcess grep;
        grep.start(tool, {QStringLiteral("-i"), QStringLiteral("-u"), expression});
        ASSERT_TRUE(grep.waitForStarted(5000));
        grep.write(address.toUtf8() + '\n');
        grep.closeWriteChannel();
        ASSERT_TRUE(grep.waitForFinished(5000));
        EXPECT_EQ(grep.exitCode() == 0, orvo::IsValidEmailAddress(address)) << c.address;
    }
}

}  // namespace
