#pragma once

#include "zor/medialib/Error.h"

#include <initializer_list>
#include <string>
#include <type_traits>

// Helpers with which graphs build their chains.
namespace zor::medialib {

class Filter;
class IPin;

// Connects A's output pin `outName` to B's input pin `inName`. A name the
// filter lacks throws Error::NoSuchPin and connects nothing.
Error connect_out_to_in(Filter* a, const std::string& outName, const std::string& inName,
                        Filter* b);
// Connects an output pin to B's input pin `inName`.
Error connect_out_to_in(IPin* out, const std::string& inName, Filter* b);
inline Error connect_out_to_in(Filter& a, const std::string& outName, const std::string& inName,
                               Filter& b) {
    return connect_out_to_in(&a, outName, inName, &b);
}

// Connects each filter's "out" to the next one's "in". Every link is tried,
// also after a failure (a missing pin counts as that link's error); the
// first error is the result, else the last link's.
Error connect_out_to_in_sequentially(std::initializer_list<Filter*> filters);

template <class First, class Second, class... Rest>
Error connect_out_to_in_sequentially(First& first, Second& second, Rest&... rest) {
    static_assert(std::is_base_of_v<Filter, First> && std::is_base_of_v<Filter, Second> &&
                      (std::is_base_of_v<Filter, Rest> && ...),
                  "connect_out_to_in_sequentially joins filters");
    return connect_out_to_in_sequentially({static_cast<Filter*>(&first),
                                           static_cast<Filter*>(&second),
                                           static_cast<Filter*>(&rest)...});
}

// Puts F in front of T's input pin `targetName`: the output feeding that
// pin now feeds F's `inName`, and F's `outName` feeds T. When nothing feeds
// T's pin, F's output is still connected to it.
Error insert_filter_before(const std::string& inName, Filter* f, const std::string& outName,
                           const std::string& targetName, Filter* t);

// For set-up calls that must succeed: a non-zero code is logged at error
// with the expression, file and line and thrown as the Error, so a graph's
// set-up fails visibly.
void ShouldAlwaysSucceed_Func(Error result, const char* expression, const char* file, int line);

#define ShouldAlwaysSucceed(expr) \
    ::zor::medialib::ShouldAlwaysSucceed_Func((expr), #expr, __FILE__, __LINE__)

// Marks the calling thread while a filter restarts its downstream chain
// (stop, media change, start) only because its input format changed, so
// filters below can keep state a real stop would clear. Markers nest: only
// the outermost one that set the mark clears it.
class media_chain_restart {
public:
    explicit media_chain_restart(bool restart);
    ~media_chain_restart();
    media_chain_restart(const media_chain_restart&) = delete;
    media_chain_restart& operator=(const media_chain_restart&) = delete;

    // True while the calling thread carries a marker.
    static bool is_restart();

private:
    bool owns_marker = false;
};

}  // namespace zor::medialib
