// Log statements whose format does not fit the arguments. Each case is
// compiled on its own (-DCASE_<name>) by the test log_format_error.<compiler>.<name>,
// which passes when the compiler refuses it with an error matching the
// regular expression on the case's "// error:" line. Without a case the file
// must compile cleanly.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zor/log/Category.h"
#include "zor/log/EventDelivery.h"

enum class Color { Red };

void Statements(zor::log::Category& log, events::EventDelivery& delivery, int i, long l,
                long long ll, std::int64_t i64, std::size_t size, double d, const char* text,
                const std::string& owned, void* pointer, Color color) {
    using zor::log::Priority;
    using zor::log::RuntimeFormat;
#if defined(CASE_int_for_long)
    // error: format_argument_does_not_match_conversion
    log.Debug("%d", l);
#elif defined(CASE_int_for_size)
    // error: format_argument_does_not_match_conversion
    log.Info("%d bytes", size);
#elif defined(CASE_long_for_long_long)
    // error: format_argument_does_not_match_conversion
    log.Warn("%ld", ll);
#elif defined(CASE_long_long_for_int64)
    // error: format_argument_does_not_match_conversion
    log.Error("%lld", i64);
#elif defined(CASE_size_for_int)
    // error: format_argument_does_not_match_conversion
    log.Notice("%zu", i);
#elif defined(CASE_second_argument)
    // error: does_not_match_conversion.*(ArgumentNumber = 2|<2UL)
    log.Trace("%d %d", i, l);
#elif defined(CASE_string_for_std_string)
    // error: format_argument_cannot_be_passed_to_printf
    log.Debug("%s", owned);
#elif defined(CASE_string_for_int)
    // error: format_argument_does_not_match_conversion
    log.Fatal("%s", i);
#elif defined(CASE_string_for_void_pointer)
    // error: format_argument_does_not_match_conversion
    log.Critical("%s", pointer);
#elif defined(CASE_string_for_nullptr)
    // error: format_argument_does_not_match_conversion
    log.Debug("%s", nullptr);
#elif defined(CASE_string_for_enum)
    // error: format_argument_does_not_match_conversion
    log.Debug("%s", color);
#elif defined(CASE_pointer_for_int)
    // error: format_argument_does_not_match_conversion
    log.Debug("%p", i);
#elif defined(CASE_double_for_int)
    // error: format_argument_does_not_match_conversion
    log.Debug("%f", i);
#elif defined(CASE_long_double_for_double)
    // error: format_argument_does_not_match_conversion
    log.Debug("%Lf", d);
#elif defined(CASE_char_for_string)
    // error: format_argument_does_not_match_conversion
    log.Debug("%c", text);
#elif defined(CASE_star_for_size)
    // error: format_argument_does_not_match_conversion
    log.Debug("%.*s", size, text);
#elif defined(CASE_too_few_arguments)
    // error: format_has_more_conversions_than_arguments
    log.Debug("%d %s", i);
#elif defined(CASE_missing_star_argument)
    // error: format_has_more_conversions_than_arguments
    log.Debug("%*d", i);
#elif defined(CASE_too_many_arguments)
    // error: format_has_more_arguments_than_conversions
    log.Debug("%d", i, i);
#elif defined(CASE_arguments_without_conversion)
    // error: format_has_more_arguments_than_conversions
    log.Debug("done", i);
#elif defined(CASE_n_conversion)
    // error: format_conversion_n_is_not_allowed
    log.Debug("%n", &i);
#elif defined(CASE_unknown_conversion)
    // error: format_has_unknown_conversion
    log.Debug("%k", i);
#elif defined(CASE_trailing_percent)
    // error: format_ends_inside_a_conversion
    log.Debug("100%");
#elif defined(CASE_length_without_conversion)
    // error: format_ends_inside_a_conversion
    log.Debug("%ll", ll);
#elif defined(CASE_positional_argument)
    // error: format_positional_arguments_are_not_supported
    log.Debug("%1$d", i);
#elif defined(CASE_hash_flag_with_d)
    // error: format_flag_does_not_apply_to_conversion
    log.Debug("%#d", i);
#elif defined(CASE_zero_flag_with_s)
    // error: format_flag_does_not_apply_to_conversion
    log.Debug("%05s", text);
#elif defined(CASE_zero_flag_with_minus)
    // error: format_flag_is_ignored_with_other_flag_or_precision
    log.Debug("%-05d", i);
#elif defined(CASE_precision_with_c)
    // error: format_precision_does_not_apply_to_conversion
    log.Debug("%.2c", i);
#elif defined(CASE_length_with_s)
    // error: format_length_modifier_does_not_apply_to_conversion
    log.Debug("%hs", text);
#elif defined(CASE_long_double_length_with_d)
    // error: format_length_modifier_does_not_apply_to_conversion
    log.Debug("%Ld", ll);
#elif defined(CASE_embedded_nul)
    // error: format_contains_nul_character
    log.Debug("a\0%d", i);
#elif defined(CASE_runtime_text_as_format)
    // error: (cannot convert|no known conversion from).*FormatString
    log.Debug(text);
#elif defined(CASE_runtime_format_with_std_string)
    // error: numbers, enumerations or pointers
    log.Debug(RuntimeFormat{text}, owned);
#elif defined(CASE_log_with_priority)
    // error: format_argument_does_not_match_conversion
    log.Log(Priority::Info, "%u", d);
#elif defined(CASE_lazy_long_for_int)
    // error: format_argument_does_not_match_conversion
    log.TraceLazy("%d", l);
#elif defined(CASE_lazy_string_for_int)
    // error: format_argument_does_not_match_conversion
    log.LogLazy(Priority::Info, "%d", owned);
#elif defined(CASE_make_lazy_event)
    // error: format_argument_does_not_match_conversion
    (void)zor::log::MakeLazyEvent(log.GetSharedFullName(), Priority::Info, "%s", i);
#elif defined(CASE_trace_raise_mismatch)
    // error: format_argument_does_not_match_conversion
    delivery.TraceRaise("Event", "OnEvent", ". State = %s", i);
#elif defined(CASE_trace_raise_missing_argument)
    // error: format_has_more_conversions_than_arguments
    delivery.TraceRaise("Event", "OnEvent", ". State = %d");
#else
    // Every entry point with fitting arguments.
    log.Log(Priority::Info, "%d %ld %lld %zu %f %s %s %p %d", i, l, ll, size, d, text,
            owned.c_str(), pointer, color);
    log.Fatal("%" PRId64, i64);
    log.Critical("%s", "literal");
    log.Error("%5.1f", d);
    log.Warn("%c", 'c');
    log.Notice("%%");
    log.Info("%-*s|", i, text);
    log.Debug("%#lx", l);
    log.Trace("%p", nullptr);
    log.Debug(RuntimeFormat{text}, i);
    log.TraceLazy("%s %d", owned, color);
    log.LogLazy(Priority::Debug, "%s", text);
    (void)zor::log::MakeLazyEvent(log.GetSharedFullName(), Priority::Info, "%d", i);
    delivery.TraceRaise("Event", "OnEvent");
    delivery.TraceRaise("Event", "OnEvent", ". State = %d", color);
#endif
}
