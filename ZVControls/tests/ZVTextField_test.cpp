// The validating fields: the three address checks over case tables, each
// case also through ICU and the e-mail cases through pcre2test; each
// field's rule and colours; the "*" placeholder over editing; the
// underlined field's colours over pointer and editing, painted at scale 1
// and 2.

#include <PixelRules.h>
#include <RegexOracles.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVEmailValidation.h"
#include "ZVControls/ZVTextField.h"

namespace {

using namespace zvcontrols;
using namespace zvcontrols::test;

// Ties a validator to the regular expression it goes with, so one row can put the same text to the
// function and to another regex engine. The name serves only to label failures.
struct Check {
    const char* name;
    bool (*check)(const QString&);
    const char* pattern;
};
// Rows keep pointers to these three objects, so comparing a row's pointer with &kEmail is enough
// to pick out the e-mail rows.
const Check kEmail{"isEmailAddressValid", isEmailAddressValid, kEmailAddressPattern};
const Check kRegistrar{"isRegistrarAddressValid", isRegistrarAddressValid,
                       kRegistrarAddressPattern};
const Check kURI{"isURIValid", isURIValid, kURIPattern};

struct Case {
    const Check* check;
    QString text;
    bool valid;
};
// The longest last label the rows accept; the rows that append one more "a" make 64 characters and
// expect refusal. It has to be defined above kCases, because globals of one source file are
// initialised in the order they are written.
const QString kLabel63(63, u'a');
const std::vector<Case> kCases = {
    {&kEmail, "jane.doe@example.com", true},
    {&kEmail, "a_b%c+d-e@x-y.example.museum", true},
    {&kEmail, "JANE@EXAMPLE.COM", true},
    {&kEmail, "jane@example." + kLabel63, true},
    {&kEmail, "jane@example." + kLabel63 + "a", false},
    {&kEmail, "jane@example.c", false},
    {&kEmail, "ja ne@example.com", false},
    {&kEmail, "@example.com", false},
    {&kEmail, "jane@example", false},
    {&kEmail, "jane@example.com\n", false},
    {&kRegistrar, "example.com", true},
    {&kRegistrar, "sip:example.com", true},
    {&kRegistrar, "sip:sip:pbx.example.com", true},
    {&kRegistrar, "pbx.example.com:5060", true},
    {&kRegistrar, "sip:pbx.example.info:5061", true},
    {&kRegistrar, "pbx.example.co.uk", true},
    {&kRegistrar, "10.0.0.1", true},
    {&kRegistrar, "10.0.0.1:5060", true},
    {&kRegistrar, "300.300.300.300", true},
    {&kRegistrar, "999.1.1.1:1", true},
    {&kRegistrar, "example", false},
    {&kRegistrar, "example.museum", true},
    {&kRegistrar, "pbx.example." + kLabel63, true},
    {&kRegistrar, "pbx.example." + kLabel63 + "a", false},
    {&kRegistrar, "example.com:", false},
    {&kRegistrar, "example.com:123456", false},
    {&kRegistrar, "a.b", false},
    {&kRegistrar, "user@example.com", false},
    {&kURI, "alice@example.com", true},
    {&kURI, "sip:alice@example.com", true},
    {&kURI, "sip:a.b-c@pbx.example.info", true},
    {&kURI, "alice@example.museum", true},
    {&kURI, "alice@example." + kLabel63, true},
    {&kURI, "alice@example." + kLabel63 + "a", false},
    {&kURI, "alice@example.c", false},
    {&kURI, "example.com", false},
    {&kURI, "alice @example.com", false},
};

TEST(ZVEmailValidation, CasesAgreeWithIcu) {
    for (const Case& c : kCases) {
        // EXPECT rather than ASSERT, so a failing row is reported and the remaining rows still
        // run.
        EXPECT_EQ(c.check->check(c.text), c.valid) << c.check->name << " " << c.text.toStdString();
        EXPECT_EQ(icuMatches(c.check->pattern, c.text), c.valid)
            << "ICU: " << c.check->name << " " << c.text.toStdString();
    }
}

// Address literals, which the patterns leave to code.
TEST(ZVEmailValidation, RegistrarsAndURIsOnAddressLiterals) {
    // These rows go through the functions alone. The port rows mark two separate limits: 65536 is
    // one above the largest port, while "00080" has the value 80 but five digits, where "0080"
    // with four passes. A bare IPv6 address is accepted for a registrar but needs brackets after
    // the "@" of a URI. "2001:db8::1:5060:1:2:3:4" already writes eight groups, which leaves none
    // for "::" to stand for.
    const std::vector<Case> rows = {
        {&kURI, "user@10.0.0.5", true},
        {&kURI, "sip:alice@10.0.0.1", true},
        {&kURI, "user@[2001:db8::5]", true},
        {&kURI, "user@[::ffff:10.0.0.5]", true},
        {&kURI, "user@10.0.0.5:5060", false},
        {&kURI, "user@[2001:db8::5]:5060", false},
        {&kURI, "user@256.0.0.5", false},
        {&kURI, "user@0.0.0.5", false},
        {&kURI, "user@10.0.0", false},
        {&kURI, "user@2001:db8::5", false},
        {&kURI, "user@[2001:db8::g]", false},
        {&kURI, "user@[2001:db8:::5]", false},
        {&kURI, "@10.0.0.5", false},
        {&kURI, "us er@10.0.0.5", false},
        {&kURI, "a@b@10.0.0.5", false},
        {&kRegistrar, "[2001:db8::1]", true},
        {&kRegistrar, "sip:[2001:db8::1]:5061", true},
        {&kRegistrar, "[2001:db8::1]:0080", true},
        {&kRegistrar, "2001:db8::1", true},
        {&kRegistrar, "::1", true},
        {&kRegistrar, "[2001:db8::1]:65536", false},
        {&kRegistrar, "[2001:db8::1]:00080", false},
        {&kRegistrar, "[2001:db8::1]:", false},
        {&kRegistrar, "[2001:db8::1", false},
        {&kRegistrar, "[10.0.0.1]", false},
        {&kRegistrar, "2001:db8::1:5060:1:2:3:4", false},
        {&kRegistrar, "[fe80::1%eth0]", false},
        {&kRegistrar, "user@[2001:db8::1]", false},
    };
    for (const Case& c : rows) {
        EXPECT_EQ(c.check->check(c.text), c.valid) << c.check->name << " " << c.text.toStdString();
    }
}

TEST(ZVEmailValidation, EmailCasesAgreeWithPcre2test) {
    // Filled in step with the expected flags, so index i means the same row in the texts, the
    // flags and the answers.
    QStringList texts;
    std::vector<bool> expected;
    for (const Case& c : kCases) {
        if (c.check == &kEmail) {
            texts.append(c.text);
            expected.push_back(c.valid);
        }
    }
    // The texts go over in one call, and the answers are read back by position.
    const auto answers = pcre2testMatches(kEmailAddressPattern, texts);
    // Must end the test here, because the loop below dereferences the answers.
    ASSERT_TRUE(answers) << "pcre2test (pcre2-utils) missing or unreadable";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*answers)[i], expected[i]) << texts[static_cast<qsizetype>(i)].toStdString();
    }
}

TEST(ZVEmailValidation, LongAndBacktrackingTextsAreInvalidInBoundedTime) {
    // Over 255 characters: invalid, although the pattern matches.
    const QString longEmail = QString(250, u'a') + "@x.com";
    // 250 letters and the 6 characters of "@x.com" make 256. The pattern accepts them, so the
    // refusal that follows can only come from the function's own length limit.
    EXPECT_TRUE(icuMatches(kEmailAddressPattern, longEmail));
    EXPECT_FALSE(isEmailAddressValid(longEmail));
    // 249 + 6 = 255, the longest length still accepted.
    EXPECT_TRUE(isEmailAddressValid(QString(249, u'a') + "@x.com"));
    // Exponential backtracking in the registrar pattern ends at the limit.
    QElapsedTimer timer;
    // Started right before the call, so the elapsed milliseconds cover that one check.
    timer.start();
    // 120 repeats of "a." give 240 characters that can be divided among the pattern's repeats in
    // very many ways, and the final "!" makes all of them fail.
    EXPECT_FALSE(isRegistrarAddressValid(QString("a.").repeated(120) + "!"));
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(ZVTextField, EachFieldsRuleAndColour) {
    struct Row {
        const char* name;
        // A factory, so the field is built inside the loop and no state passes from one row to the
        // next.
        std::function<ZVTextField*()> make;
        // No value is distinct from a blank one: the user name field accepts " " but refuses
        // nullopt, which reaches setValue as a null QString.
        std::optional<QString> value;
        bool valid;
    };
    const Row rows[] = {
        {"base, none", [] { return new ZVTextField; }, std::nullopt, true},
        {"registrar, none", [] { return new ZVRegistrarTextField; }, std::nullopt, false},
        {"registrar", [] { return new ZVRegistrarTextField; }, "pbx.example.com:5060", true},
        {"registrar, bad", [] { return new ZVRegistrarTextField; }, "pbx", false},
        {"uri, none", [] { return new ZVSipUriTextField; }, std::nullopt, false},
        {"uri", [] { return new ZVSipUriTextField; }, "sip:a@example.com", true},
        {"user name, blank", [] { return new ZVUserNameTextField; }, " ", true},
        {"user name, none", [] { return new ZVUserNameTextField; }, std::nullopt, false},
        {"e-mail", [] { return new ZVEmailTextField; }, "a@example.com", true},
        {"e-mail, bad", [] { return new ZVEmailTextField; }, "a@example", false},
        {"e-mail, none", [] { return new ZVEmailTextField; }, std::nullopt, false},
        {"underlined, none", [] { return new ZVUnderlinedTextField; }, std::nullopt, true},
    };
    for (const Row& row : rows) {
        // The new field has no parent widget, so the unique_ptr is its only owner.
        std::unique_ptr<ZVTextField> field(row.make());
        // Qt compares null and empty strings as equal, so either one passes here.
        EXPECT_EQ(field->controlStringValue(), QString()) << row.name;
        // Puts a text in the field that differs from the value set next, so the checks below can
        // tell the two apart.
        field->setText("typed");
        field->setValue(row.value.value_or(QString()));
        EXPECT_EQ(field->validateValue(), row.valid) << row.name;
        EXPECT_EQ(field->textColor(), row.valid ? defaultTextFieldValidValueColor()
                                                : defaultTextFieldInvalidValueColor())
            << row.name;
        EXPECT_EQ(field->text(), "typed") << row.name;
        // Typing alone changes neither the value nor the result.
        QTest::keyClicks(field.get(), "x@example.com");
        // The field now shows an address typed after "typed". A rule that read the text instead of
        // the stored value would turn the row "e-mail, none" valid.
        EXPECT_EQ(field->validateValue(), row.valid) << row.name;
        EXPECT_EQ(field->controlStringValue(), row.value.value_or(QString())) << row.name;
    }
}

TEST(ZVTextField, PlaceholderOverEditing) {
    struct Row {
        bool base, required;
        const char* shown;
        QColor colour;
    };
    // The placeholder follows the required flag and the colour follows the field's rule. The base
    // field accepts no value, so its "*" has the valid colour; the registrar field that is not
    // required shows nothing yet keeps the invalid colour.
    const Row rows[] = {
        {false, true, "*", defaultTextFieldInvalidValueColor()},
        {true, true, "*", defaultTextFieldValidValueColor()},
        {false, false, "", defaultTextFieldInvalidValueColor()},
    };
    for (const Row& row : rows) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        ZVTextField* field = row.base ? new ZVTextField : new ZVRegistrarTextField;
        // Gives the focus somewhere to go, which is how editing of the first field is ended below.
        auto* other = new QLineEdit;
        // The layout makes the window the parent of both fields, so they are deleted with it at
        // the end of the row.
        layout->addWidget(field);
        layout->addWidget(other);
        field->setRequiredValue(row.required);
        // Unlike setText, this changes the shown text and the stored value together.
        field->setControlStringValue("pbx.example.com");
        EXPECT_EQ(field->text(), "pbx.example.com");
        EXPECT_EQ(field->controlStringValue(), "pbx.example.com");
        field->setControlStringValue("");
        EXPECT_EQ(field->text(), row.shown);
        // The "*" is display only and must not be stored as a value.
        EXPECT_FALSE(field->value());
        EXPECT_EQ(field->textColor(), row.colour);
        // Editing clears "*"; ending it without a value brings it back, in
        // the action's fixed colours.
        ASSERT_TRUE(focus(*field));
        EXPECT_TRUE(field->isFirstResponder());
        EXPECT_EQ(field->text(), "");
        ASSERT_TRUE(focus(*other));
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_EQ(field->text(), row.shown);
        // Depends on the class alone: the registrar field that is not required also ends up red,
        // although it shows no text.
        EXPECT_EQ(field->textColor(), row.base ? QColor(Qt::black) : QColor(Qt::red));
    }
}

TEST(ZVUnderlinedTextField, UnderlineOverPointerAndEditing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new ZVUnderlinedTextField;
    field->setAccessibleName("Display name");
    auto* other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    // The pixel positions below rest on this size: column 60 is the middle, and the background
    // region covers x 80 to 120 and stops 4 above the bottom edge, clear of the underline.
    field->setFixedSize(120, 24);
    EXPECT_FALSE(field->isRequiredValue());
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->originalBackgroundColor(), panelBackgroundColor());
    const QColor rest = textFieldUnderlineColor();
    const QColor enter = textFieldUnderlineEnterColor();
    const QColor edit = Qt::black;
    // Paints the field afresh at both scales and stops at the first mismatch, so the failure names
    // the scale.
    const auto underlineShown = [&](const QColor& expected) {
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(*field, dpr);
            // The middle of the last device row: (60, 23) at scale 1 and (120, 47) at scale 2. The
            // comparison is exact, with no tolerance.
            const QColor c = image.pixelColor(static_cast<int>(60 * dpr), image.height() - 1);
            if (c != expected) {
                return ::testing::AssertionFailure()
                       << "underline " << c.name().toStdString() << " at scale " << dpr << ", not "
                       << expected.name().toStdString();
            }
        }
        return ::testing::AssertionSuccess();
    };
    struct Step {
        const char* name;
        // Returns void because ASSERT_TRUE needs that. A failed ASSERT leaves only the lambda, and
        // the loop still goes on to check the underline.
        std::function<void()> act;
        QColor underline;
    };
    // The steps build on one another and their order matters. Editing outranks the pointer, so the
    // underline stays black while the pointer comes and goes; the last step disables the field
    // before the pointer enters, so the enter colour must not appear.
    const Step steps[] = {
        {"rest", [] {}, rest},
        {"pointer over", [&] { hover(*field, true); }, enter},
        {"pointer gone", [&] { hover(*field, false); }, rest},
        {"editing", [&] { ASSERT_TRUE(focus(*field)); }, edit},
        {"pointer over while editing", [&] { hover(*field, true); }, edit},
        {"pointer gone while editing", [&] { hover(*field, false); }, edit},
        {"editing ended", [&] { ASSERT_TRUE(focus(*other)); }, rest},
        {"disabled, pointer over",
         [&] {
             field->setEnabled(false);
             hover(*field, true);
         },
         rest},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(underlineShown(step.underline)) << step.name;
    }
    // The field is still disabled from the last step, and its text now has the colour of the
    // resting underline.
    EXPECT_EQ(field->textColor(), rest);
    // Disabled: the original background; a stored underline shows at the
    // next paint.
    EXPECT_TRUE(regionIs(renderAt(*field, 1), QRectF(80, 0, 40, 20), panelBackgroundColor()));
    field->setUnderlineColor(Qt::red);
    EXPECT_TRUE(underlineShown(Qt::red));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    // Stops before the pointer is used. Qt keeps ownership of the interface, so the test does not
    // delete it.
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), "Display name");
    EXPECT_TRUE(iface->state().disabled);
}

}  // namespace
