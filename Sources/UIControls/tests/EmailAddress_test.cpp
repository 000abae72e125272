/*
 * Checks IsValidEmailAddress against one table of addresses and expected verdicts, which both
 * tests share. The first test asks the function alone; the second also runs the addresses through
 * pcre2test with the expression written out, so that table, function and expression must all
 * agree. A row added to the table is therefore checked both ways, unless its address is empty.
 */
#include <RegexOracles.h>
#include <gtest/gtest.h>

#include <vector>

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

// The same expression through pcre2test, case-insensitive.
TEST(IsValidEmailAddress, AgreesWithPcre2test) {
    constexpr char kExpression[] =
        R"(^(?=[A-Z0-9][A-Z0-9@._%+-]{5,253}+$)[A-Z0-9_%+-]{0,63}+([\.][A-Z0-9_%+-]{1,63}){0,8}+)"
        R"(@(?:(?=[A-Z0-9-]{1,63}+\.)[A-Z0-9]++(?:-[A-Z0-9]++)*+\.){1,8}+[A-Z]{2,63}+$)";
    QStringList texts;
    std::vector<bool> expected;
    for (const auto& c : kAddresses) {
        // The empty address is left to the first test. Texts and verdicts are appended together,
        // so an index means the same row in both lists.
        if (*c.address != 0) {
            texts.append(QString::fromUtf8(c.address));
            expected.push_back(c.valid);
        }
    }
    const auto answers = zvcontrols::test::pcre2testMatches(kExpression, texts, true);
    ASSERT_TRUE(answers) << "pcre2test (pcre2-utils) missing or unreadable";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*answers)[i], expected[i]) << texts[static_cast<qsizetype>(i)].toStdString();
        EXPECT_EQ(orvo::IsValidEmailAddress(texts[static_cast<qsizetype>(i)]), expected[i]);
    }
}

}  // namespace
