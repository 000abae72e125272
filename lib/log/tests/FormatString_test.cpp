/*
 * Exercises the printf-style format checking of the logging calls, first at compile time and then
 * at run time. A constexpr table and a group of static_asserts fix which formats are accepted and
 * which types the arguments are converted to. The fixture then logs through a category at Trace
 * priority and compares the last recorded message with the expected text, for immediate, lazy and
 * run-time formats.
 */
#include "zor/log/FormatString.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "RecordingAppender.h"
#include "zor/log/Category.h"

// Formats that must be refused are compiled one by one by the
// log_format_error.* tests (tests/compile_fail/FormatErrors.cpp).

namespace zor::log {
namespace {

using test::RecordingAppender;

// Unscoped, so it promotes to an integer by itself when passed through "...", unlike the scoped
// enumerations below.
enum Plain { PlainValue = 1 };
enum class Scoped { Value = 2 };
// With char as its underlying type, this one is accepted for %c as well as %d.
enum class Small : char { Letter = 'Q' };
// The value needs more than 32 bits: 1LL << 40 is 1099511627776, whose low 32 bits are all zero,
// so a conversion cut to int would print 0.
enum class Wide : long long { Big = 1LL << 40 };
// The largest value of the type shows a sign error at once: read as a signed byte, 255 would
// become -1.
enum class Tiny : std::uint8_t { Max = 255 };

// Each entry is checked when the table is compiled: a format refused here
// breaks the build.
template <class... Args>
consteval const char* Accepted(FormatString<Args...> format) {
    return format.c_str();
}
// Same check against the lazy argument mapping, under which a std::string may be given to %s.
template <class... Args>
consteval const char* AcceptedLazy(LazyFormatString<Args...> format) {
    return format.c_str();
}

// Nothing reads the table, hence maybe_unused; being constexpr is enough to have every entry
// evaluated. The template arguments list what the call would pass, and each * takes an int of its
// own ahead of the value: in "%-*.*d" the three ints are width, precision and number.
[[maybe_unused]] constexpr const char* kAccepted[] = {
    // No conversions.
    Accepted<>(""),
    Accepted<>("plain text"),
    Accepted<>("100%% done"),
    // Integers of int size, promoted, of either signedness.
    Accepted<int>("%d"),
    Accepted<int>("%i"),
    Accepted<int>("%u"),
    Accepted<unsigned>("%d"),
    Accepted<unsigned>("%o %% "),
    Accepted<unsigned>("%x"),
    Accepted<unsigned>("%X"),
    Accepted<short>("%d"),
    Accepted<short>("%hd"),
    Accepted<unsigned short>("%hu"),
    Accepted<char>("%d"),
    Accepted<signed char>("%hhd"),
    Accepted<unsigned char>("%hhu"),
    Accepted<int>("%hhx"),
    Accepted<bool>("%d"),
    Accepted<wchar_t>("%d"),
    Accepted<char16_t>("%d"),
    Accepted<char32_t>("%u"),
    Accepted<const int>("%d"),
    // Enumerations pass as their underlying value.
    Accepted<Plain>("%d"),
    Accepted<Scoped>("%d"),
    Accepted<Small>("%d"),
    Accepted<Small>("%c"),
    Accepted<Tiny>("%u"),
    Accepted<Wide>("%lld"),
    // Length modifiers.
    Accepted<long>("%ld"),
    Accepted<unsigned long>("%lu"),
    Accepted<long long>("%lld"),
    Accepted<unsigned long long>("%llx"),
    Accepted<std::size_t>("%zu"),
    Accepted<std::size_t>("%zx"),
    Accepted<std::ptrdiff_t>("%td"),
    Accepted<std::intmax_t>("%jd"),
    Accepted<std::uintmax_t>("%ju"),
    Accepted<std::int64_t>("%" PRId64),
    Accepted<std::uint64_t>("%" PRIu64),
    Accepted<std::uint64_t>("%" PRIx64),
    Accepted<std::int32_t>("%" PRId32),
    Accepted<std::uint16_t>("%" PRIu16),
    Accepted<std::uint8_t>("%" PRIu8),
    // Flags, width and precision.
    Accepted<int>("%-5d"),
    Accepted<int>("%+d"),
    Accepted<int>("% d"),
    Accepted<int>("%05d"),
    Accepted<int>("%.3d"),
    Accepted<int>("%.d"),
    Accepted<unsigned>("%#x"),
    Accepted<unsigned>("%#o"),
    Accepted<unsigned>("%-#10.4X"),
    Accepted<int, int>("%*d"),
    Accepted<int, int, int>("%-*.*d"),
    Accepted<unsigned, int>("%*d"),
    Accepted<int, const char*>("%.*s"),
    Accepted<char, int>("%*d"),
    // Floating point.
    Accepted<double>("%f"),
    Accepted<float>("%f"),
    Accepted<double>("%F %% "),
    Accepted<double>("%e"),
    Accepted<double>("%E"),
    Accepted<double>("%g"),
    Accepted<double>("%G"),
    Accepted<double>("%a"),
    Accepted<double>("%A"),
    Accepted<double>("%lf"),
    Accepted<double>("%+#012.3e"),
    Accepted<double>("% .2f"),
    Accepted<long double>("%Lf"),
    Accepted<long double>("%Lg"),
    // Characters and strings.
    Accepted<char>("%c"),
    Accepted<int>("%c"),
    Accepted<char>("%-3c"),
    Accepted<wchar_t>("%lc"),
    Accepted<std::wint_t>("%lc"),
    Accepted<const char*>("%s"),
    Accepted<char*>("%s"),
    Accepted<const char*>("%-20.5s"),
    Accepted<char[6]>("%s"),
    Accepted<const char[6]>("%s"),
    Accepted<const unsigned char*>("%s"),
    Accepted<const signed char*>("%s"),
    Accepted<const wchar_t*>("%ls"),
    // Pointers.
    Accepted<void*>("%p"),
    Accepted<const void*>("%p"),
    Accepted<int*>("%p"),
    Accepted<const char*>("%p"),
    Accepted<std::nullptr_t>("%p"),
    Accepted<void (*)()>("%p"),
    Accepted<int*>("%-18p"),
    // Several conversions.
    Accepted<const char*, int, unsigned long, double, void*>("%s(): %d of %lu at %.2f [%p]"),
    // Lazy events keep std::string copies and hand printf their C text.
    AcceptedLazy<std::string>("%s"),
    AcceptedLazy<const std::string&>("%.4s"),
    AcceptedLazy<std::string&, int>("%s=%d"),
    AcceptedLazy<Scoped>("%d"),
    AcceptedLazy<const char (&)[4]>("%s"),
};

// The argument types as printf receives them.
static_assert(std::is_same_v<FormatString<const char (&)[4]>, BasicFormatString<const char*>>);
// A scoped enumeration without a stated underlying type uses int.
static_assert(std::is_same_v<FormatString<Scoped>, BasicFormatString<int>>);
// The immediate form leaves std::string as it is, so callers pass c_str() for %s; the lazy form,
// asserted next, maps it to const char*.
static_assert(std::is_same_v<FormatString<std::string>, BasicFormatString<std::string>>);
static_assert(std::is_same_v<LazyFormatString<std::string&>, BasicFormatString<const char*>>);
static_assert(std::is_same_v<LazyFormatString<Small>, BasicFormatString<char>>);

class FormatStringTest : public ::testing::Test {
protected:
    // Trace priority lets the statements of every level used below reach the recorder.
    void SetUp() override {
        m_category.SetPriority(Priority::Trace);
        auto appender = std::make_unique<RecordingAppender>();
        // The raw pointer has to be read before the move empties the unique_ptr.
        m_recorder = appender.get();
        m_category.AddAppender(std::move(appender));
    }
    void TearDown() override { Category::GetRoot().Reset(); }

    std::string Last() const {
        std::vector<std::string> messages = m_recorder->Messages();
        return messages.empty() ? std::string("<none>") : messages.back();
    }

    Category& m_category = Category::GetInstance("formatstring.test");
    RecordingAppender* m_recorder = nullptr;
};

// Checked formats reach printf unchanged, with the arguments as printf
// expects them; scoped enumerations (which "..." does not promote) arrive as
// their value.
TEST_F(FormatStringTest, CheckedStatementsFormatAsPrintfDoes) {
    const char text[] = "array";
    const std::string owned = "owned";
    // 1.50 is four characters, padded on the left to five; "ab" is padded on the right to six; the
    // # flag adds the 0x.
    m_category.Debug("%5.2f|%-6s|%#x|%c", 1.5, "ab", 255u, 'z');
    EXPECT_EQ(Last(), " 1.50|ab    |0xff|z");
    // An array, a C string taken from a std::string, and a precision that cuts "truncated" to its
    // first three characters.
    m_category.Info("%s %s %.3s", text, owned.c_str(), "truncated");
    EXPECT_EQ(Last(), "array owned tru");
    m_category.Warn("%d %c %u %lld", Scoped::Value, Small::Letter, Tiny::Max, Wide::Big);
    EXPECT_EQ(Last(), "2 Q 255 1099511627776");
    // Each * consumes an argument before its value: 4 and 9 give "   9", then 3 and 1 with the -
    // flag give "1  ".
    m_category.Error("%zu %" PRId64 " %*d|%-*d|", std::size_t{7}, std::int64_t{-8}, 4, 9, 3, 1);
    EXPECT_EQ(Last(), "7 -8    9|1  |");
    m_category.Trace("%p %ld%%", nullptr, -3L);
    // How %p prints a null pointer is left to the C library; "(nil)" is the glibc spelling.
    EXPECT_EQ(Last(), "(nil) -3%");
    m_category.Log(Priority::Notice, "no arguments, 100%%");
    // The text is still treated as a format when there are no arguments, so %% comes out as a
    // single percent sign.
    EXPECT_EQ(Last(), "no arguments, 100%");
}

TEST_F(FormatStringTest, LazyStatementsTakeStringsAndEnumerations) {
    std::string key = "key";
    // Covers a named string, an enumeration and a temporary string that is destroyed at the end of
    // this statement.
    m_category.TraceLazy("%s=%d (%s)", key, Scoped::Value, std::string("temporary"));
    // Changing the string after the call must not affect the logged text, which still reads "key".
    key = "changed";
    EXPECT_EQ(Last(), "key=2 (temporary)");
    m_category.LogLazy(Priority::Info, "%c%c", Small::Letter, 'x');
    EXPECT_EQ(Last(), "Qx");
}

// A format made at run time is the caller's responsibility; it is passed on
// as it is.
TEST_F(FormatStringTest, RuntimeFormatIsPassedThrough) {
    // Joined at run time, this text cannot go through the compile-time check; wrapping its pointer
    // in RuntimeFormat selects the unchecked path, so the arguments must match %s and %d by hand.
    const std::string format = std::string("%s") + " has %d " + "entries";
    m_category.Info(RuntimeFormat{format.c_str()}, "table", 3);
    EXPECT_EQ(Last(), "table has 3 entries");

    // Static and const, so the pointer handed to the lazy call stays valid however long an event
    // refers to it.
    static const std::string lazyFormat = "lazy %s";
    m_category.TraceLazy(RuntimeFormat{lazyFormat.c_str()}, std::string("text"));
    EXPECT_EQ(Last(), "lazy text");
}

}  // namespace
}  // namespace zor::log
