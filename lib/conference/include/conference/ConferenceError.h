#pragma once

// The last broken rule a conference object reported, and the throw that
// records it.

#include <cstdint>
#include <string>

#include "zor/base/NonCopyable.h"

namespace zor::base {
class Exception;
}
namespace zor::log {
class Category;
}

namespace conference {

// Embedded in each checked object, which clears it on entry to a checked
// operation and writes it directly. Used on the engine's dispatcher only.
class ConferenceError : public zor::base::NonCopyable {
public:
    explicit ConferenceError(zor::log::Category& owner) : category(owner) {}
    virtual ~ConferenceError() = default;

    void Clear() {
        code = 0;
        description.clear();
    }

    std::int64_t code = 0;
    std::string description;
    // The owner's category, where the recording throw writes its line.
    zor::log::Category& category;
};

// Records the exception's code and description in `error`, writes the error
// line to the error's category, then throws a copy of the exception's kind.
[[noreturn]] void ThrowRecorded(ConferenceError& error, const zor::base::Exception& exception);

}  // namespace conference
