#pragma once

// printf formats checked against their arguments at compile time.
//
// The logging entry points are templates (the threshold test stays inline), so
// the compiler's own -Wformat cannot see their formats. Instead the format
// parameter has the type BasicFormatString<T...>, whose constructor from a
// string literal is consteval: it parses the format and checks every
// conversion against the type that will reach printf's variable argument
// list. A mismatch calls one of the non-constexpr functions below, which ends
// constant evaluation; the compiler names that function in its error:
//
//     log.Debug("%d bytes", buffer.size());
//     error: call to non-'constexpr' function
//            'void zor::log::format_check::format_argument_does_not_match_conversion()
//             [with long unsigned int ArgumentNumber = 1; ArgumentType = long unsigned int]'
//
// The rules follow gcc's -Wformat: an integer conversion takes an argument of
// the size its length modifier names, of either signedness, after the default
// promotions (char, short, bool and enumerations reach %d as int; %ld takes
// long, %lld long long, %zu size_t, %jd intmax_t, %td ptrdiff_t); %s takes a
// pointer to (signed/unsigned) char, never a std::string; %p any pointer;
// %f and friends double or float, %Lf long double; %c an int; '*' an int.
// Flags, precision and length modifiers that do nothing for a conversion are
// refused as gcc warns about them. Refused as well: %n, and the glibc
// extensions (positional arguments, %m, %C, %S, 'L' or 'q' with integers, the
// ' and I flags). Unlike -Wformat, scoped enumerations are accepted: the
// entry points pass them as their underlying value.
//
// A format that is not a literal goes through the explicit RuntimeFormat
// wrapper, which is not checked; ready text goes through Category::LogText.

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>

namespace zor::log {

// A format known only at run time. Not checked: whoever wraps it vouches that
// it matches the arguments. Lazy events keep the pointer, so the text must
// outlive them.
struct RuntimeFormat {
    const char* text;
};

namespace format_check {

// What the format checker reports. Each is called only on a failing check
// inside the consteval constructor; being non-constexpr, the call ends
// constant evaluation and the compiler quotes the name.
inline void format_is_not_nul_terminated() {}
inline void format_contains_nul_character() {}
inline void format_ends_inside_a_conversion() {}
inline void format_has_unknown_conversion() {}
inline void format_conversion_n_is_not_allowed() {}
inline void format_positional_arguments_are_not_supported() {}
inline void format_flag_does_not_apply_to_conversion() {}
inline void format_flag_is_ignored_with_other_flag_or_precision() {}
inline void format_precision_does_not_apply_to_conversion() {}
inline void format_length_modifier_does_not_apply_to_conversion() {}
inline void format_has_more_conversions_than_arguments() {}
inline void format_has_more_arguments_than_conversions() {}
template <std::size_t ArgumentNumber, class ArgumentType>
void format_argument_does_not_match_conversion() {}
template <std::size_t ArgumentNumber, class ArgumentType>
void format_argument_cannot_be_passed_to_printf() {}

// How an argument travels through "...": its size class after the default
// promotions (signedness does not count, as with -Wformat) or the kind of
// pointer.
enum class ArgClass : unsigned char {
    Int,
    Long,
    LongLong,
    Double,
    LongDouble,
    CharPointer,
    WideCharPointer,
    OtherPointer,
    NullPointer,
    NotPrintable,
};

template <class T>
consteval ArgClass Classify() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return ArgClass::Int;
    } else if constexpr (std::is_enum_v<U>) {
        return Classify<std::underlying_type_t<U>>();
    } else if constexpr (std::is_integral_v<U>) {
        using Promoted = std::make_unsigned_t<decltype(+U())>;
        if constexpr (std::is_same_v<Promoted, unsigned int>) {
            return ArgClass::Int;
        } else if constexpr (std::is_same_v<Promoted, unsigned long>) {
            return ArgClass::Long;
        } else if constexpr (std::is_same_v<Promoted, unsigned long long>) {
            return ArgClass::LongLong;
        } else {
            return ArgClass::NotPrintable;
        }
    } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
        return ArgClass::Double;
    } else if constexpr (std::is_same_v<U, long double>) {
        return ArgClass::LongDouble;
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        return ArgClass::NullPointer;
    } else if constexpr (std::is_pointer_v<U>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_same_v<Pointee, char> || std::is_same_v<Pointee, signed char> ||
                      std::is_same_v<Pointee, unsigned char>) {
            return ArgClass::CharPointer;
        } else if constexpr (std::is_same_v<Pointee, wchar_t>) {
            return ArgClass::WideCharPointer;
        } else {
            return ArgClass::OtherPointer;
        }
    } else {
        return ArgClass::NotPrintable;
    }
}

template <class T>
inline constexpr bool kPrintable = Classify<T>() != ArgClass::NotPrintable;

consteval bool IsPointer(ArgClass c) {
    return c == ArgClass::CharPointer || c == ArgClass::WideCharPointer ||
           c == ArgClass::OtherPointer || c == ArgClass::NullPointer;
}

// Names the offending argument (1-based) and its type in the error.
template <std::size_t I, class Arg>
consteval void ReportArgumentIf(std::size_t index) {
    if (I == index) {
        if constexpr (Classify<Arg>() == ArgClass::NotPrintable) {
            format_argument_cannot_be_passed_to_printf<I + 1, Arg>();
        } else {
            format_argument_does_not_match_conversion<I + 1, Arg>();
        }
    }
}
template <class... Args, std::size_t... I>
consteval void ReportArgument([[maybe_unused]] std::size_t index, std::index_sequence<I...>) {
    (ReportArgumentIf<I, Args>(index), ...);
}

// Takes the next argument for a conversion that expects `expected` (any
// pointer when `anyPointer`).
template <class... Args>
consteval void Consume(std::size_t& next, ArgClass expected, bool anyPointer) {
    constexpr ArgClass classes[sizeof...(Args) + 1] = {Classify<Args>()..., ArgClass::NotPrintable};
    if (next == sizeof...(Args)) {
        format_has_more_conversions_than_arguments();
    }
    const ArgClass actual = classes[next];
    if (actual == ArgClass::NotPrintable ||
        (anyPointer ? !IsPointer(actual) : actual != expected)) {
        ReportArgument<Args...>(next, std::index_sequence_for<Args...>{});
    }
    ++next;
}

consteval bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Walks `format` (length characters before the terminating NUL) and checks
// each argument it consumes against the type of that argument.
template <class... Args>
consteval void Check(const char* format, std::size_t length) {
    std::size_t next = 0;

    if (format[length] != '\0') {
        format_is_not_nul_terminated();
    }
    // format[length] is the terminator, so reading one past a conversion's
    // last character is always in bounds.
    for (std::size_t i = 0; i < length; ++i) {
        if (format[i] == '\0') {
            format_contains_nul_character();
        }
        if (format[i] != '%') {
            continue;
        }
        ++i;
        if (format[i] == '%') {
            continue;
        }

        bool minus = false, plus = false, space = false, hash = false, zero = false;
        for (;; ++i) {
            const char c = format[i];
            if (c == '-') {
                minus = true;
            } else if (c == '+') {
                plus = true;
            } else if (c == ' ') {
                space = true;
            } else if (c == '#') {
                hash = true;
            } else if (c == '0') {
                zero = true;
            } else {
                break;
            }
        }
        if (format[i] == '*') {
            Consume<Args...>(next, ArgClass::Int, false);
            ++i;
        } else {
            while (IsDigit(format[i])) {
                ++i;
            }
        }
        if (format[i] == '$') {
            format_positional_arguments_are_not_supported();
        }
        bool precision = false;
        if (format[i] == '.') {
            precision = true;
            ++i;
            if (format[i] == '*') {
                Consume<Args...>(next, ArgClass::Int, false);
                ++i;
            } else {
                while (IsDigit(format[i])) {
                    ++i;
                }
            }
        }

        enum class Length { None, hh, h, l, ll, j, z, t, L };
        Length lengthModifier = Length::None;
        switch (format[i]) {
            case 'h':
                lengthModifier = format[i + 1] == 'h' ? Length::hh : Length::h;
                break;
            case 'l':
                lengthModifier = format[i + 1] == 'l' ? Length::ll : Length::l;
                break;
            case 'j':
                lengthModifier = Length::j;
                break;
            case 'z':
                lengthModifier = Length::z;
                break;
            case 't':
                lengthModifier = Length::t;
                break;
            case 'L':
                lengthModifier = Length::L;
                break;
            default:
                break;
        }
        if (lengthModifier == Length::hh || lengthModifier == Length::ll) {
            i += 2;
        } else if (lengthModifier != Length::None) {
            ++i;
        }

        if (i >= length) {
            format_ends_inside_a_conversion();
        }
        const char conversion = format[i];
        bool isInteger = false, isSigned = false, isFloating = false;
        switch (conversion) {
            case 'd':
            case 'i':
                isSigned = true;
                isInteger = true;
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                isInteger = true;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                isFloating = true;
                break;
            case 'c':
            case 's':
            case 'p':
                break;
            case 'n':
                format_conversion_n_is_not_allowed();
                break;
            case '\0':
                format_contains_nul_character();
                break;
            default:
                format_has_unknown_conversion();
                break;
        }

        // Flags and precision that printf ignores here (gcc warns about each).
        const bool alternateForm =
            isFloating || conversion == 'o' || conversion == 'x' || conversion == 'X';
        if ((hash && !alternateForm) || (zero && !isInteger && !isFloating) ||
            ((plus || space) && !isSigned && !isFloating)) {
            format_flag_does_not_apply_to_conversion();
        }
        if ((zero && minus) || (plus && space) || (zero && precision && isInteger)) {
            format_flag_is_ignored_with_other_flag_or_precision();
        }
        if (precision && (conversion == 'c' || conversion == 'p')) {
            format_precision_does_not_apply_to_conversion();
        }

        if (isInteger) {
            ArgClass expected = ArgClass::Int;
            switch (lengthModifier) {
                case Length::None:
                case Length::hh:
                case Length::h:
                    expected = ArgClass::Int;
                    break;
                case Length::l:
                    expected = ArgClass::Long;
                    break;
                case Length::ll:
                    expected = ArgClass::LongLong;
                    break;
                case Length::j:
                    expected = Classify<std::intmax_t>();
                    break;
                case Length::z:
                    expected = Classify<std::size_t>();
                    break;
                case Length::t:
                    expected = Classify<std::ptrdiff_t>();
                    break;
                case Length::L:
                    format_length_modifier_does_not_apply_to_conversion();
                    break;
            }
            Consume<Args...>(next, expected, false);
        } else if (isFloating) {
            // 'l' has no effect on a floating conversion; C99 allows it.
            if (lengthModifier != Length::None && lengthModifier != Length::l &&
                lengthModifier != Length::L) {
                format_length_modifier_does_not_apply_to_conversion();
            }
            Consume<Args...>(
                next, lengthModifier == Length::L ? ArgClass::LongDouble : ArgClass::Double, false);
        } else if (conversion == 'c' || conversion == 's') {
            if (lengthModifier != Length::None && lengthModifier != Length::l) {
                format_length_modifier_does_not_apply_to_conversion();
            }
            const bool wide = lengthModifier == Length::l;
            if (conversion == 'c') {
                Consume<Args...>(next, wide ? Classify<std::wint_t>() : ArgClass::Int, false);
            } else {
                Consume<Args...>(next, wide ? ArgClass::WideCharPointer : ArgClass::CharPointer,
                                 false);
            }
        } else {  // 'p'
            if (lengthModifier != Length::None) {
                format_length_modifier_does_not_apply_to_conversion();
            }
            Consume<Args...>(next, ArgClass::OtherPointer, true);
        }
    }
    if (next != sizeof...(Args)) {
        format_has_more_arguments_than_conversions();
    }
}

}  // namespace format_check

// A printf format checked against arguments of the types T... as they are
// handed to printf's variable argument list (before the default promotions).
// Made from a string literal (checked at compile time) or from a
// RuntimeFormat (not checked). Holds only the pointer.
template <class... T>
class BasicFormatString {
public:
    template <std::size_t N>
    consteval BasicFormatString(const char (&format)[N])  // NOLINT: implicit by design
        : m_text(format) {
        format_check::Check<T...>(format, N - 1);
    }

    constexpr BasicFormatString(RuntimeFormat format) noexcept  // NOLINT: implicit by design
        : m_text(format.text) {
        static_assert((format_check::kPrintable<T> && ...),
                      "printf arguments are numbers, enumerations or pointers");
    }

    constexpr const char* c_str() const noexcept { return m_text; }

private:
    const char* m_text;
};

namespace details {

// The type an argument of an immediately formatted statement reaches printf
// as: arrays and functions decay, enumerations pass as their underlying
// value (see printf_arg).
template <class A>
struct PrintfArgType {
    using D = std::decay_t<A>;
    using type = typename std::conditional_t<std::is_enum_v<D>, std::underlying_type<D>,
                                             std::type_identity<D>>::type;
};

template <class T>
constexpr auto printf_arg(const T& value) noexcept
    -> std::enable_if_t<std::is_enum_v<T>, std::underlying_type_t<T>> {
    return static_cast<std::underlying_type_t<T>>(value);
}
template <class T>
constexpr auto printf_arg(const T& value) noexcept
    -> std::enable_if_t<!std::is_enum_v<T>, const T&> {
    return value;
}

// The same for a lazy event, which keeps decayed copies and hands strings to
// printf as their C text (see lazy_arg in Event.h).
template <class A>
struct LazyArgType {
    using D = std::decay_t<A>;
    using type =
        typename std::conditional_t<std::is_same_v<D, std::string>, std::type_identity<const char*>,
                                    std::conditional_t<std::is_enum_v<D>, std::underlying_type<D>,
                                                       std::type_identity<D>>>::type;
};

}  // namespace details

// The format of a statement formatted at once with arguments Args.
template <class... Args>
using FormatString = BasicFormatString<typename details::PrintfArgType<Args>::type...>;

// The format of a lazy event with arguments Args.
template <class... Args>
using LazyFormatString = BasicFormatString<typename details::LazyArgType<Args>::type...>;

}  // namespace zor::log
