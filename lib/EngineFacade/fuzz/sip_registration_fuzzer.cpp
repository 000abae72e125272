// The SIP registration setter's argument checks on arbitrary texts and
// numbers: every entry names a refused argument by its index and name, once,
// with a code of the table; a text entry holds the text given and an offset
// within it; a number is refused exactly when it is out of its range, and
// its entry holds the number and that range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EngineFacade/ValidationErrorsBase.h"
#include "EngineFacade/ZVMESIPRegistrationImpl.h"
#include "FuzzInput.h"
#include "ZVME/ZVMEError.h"
#include "zor/log/Category.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

using facade::fuzz::Reader;

struct Bounds {
    std::int64_t minimum;
    std::int64_t maximum;
};

// Whether a text is one the checks leave to the engine.
bool LeftToEngine(const std::optional<std::string>& text) {
    return !text || text->empty() || text->rfind("h323:", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    // Which arguments are given, then the numbers, then the two texts.
    const std::uint8_t given = in.Byte();
    const std::int64_t timeoutValue = in.Number();
    const std::int64_t retryValue = in.Number();
    const std::int64_t refreshValue = in.Number();
    const std::int64_t storedTimeout = in.Number();
    const std::size_t aorLength = in.Byte();
    std::optional<std::string> aor;
    std::optional<std::string> registrar;
    std::optional<std::int64_t> timeout;
    std::optional<std::int64_t> retry;
    std::optional<std::int64_t> refresh;
    if (given & 1) {
        aor = in.Text(aorLength);
    }
    if (given & 2) {
        registrar = in.Text(in.data.size());
    }
    if (given & 4) {
        timeout = timeoutValue;
    }
    if (given & 8) {
        retry = retryValue;
    }
    if (given & 16) {
        refresh = refreshValue;
    }
    const std::int64_t refreshTimeout = timeout.value_or(storedTimeout);

    static zor::log::Category& log = zor::log::Category::GetInstance("SIPRegistration");
    facade::ValidationErrorsBase errors("007EF2F7-0D1C-4ab6-BBC9-D436A09D7F2F",
                                        "ZVMESIPRegistration");
    ZVMESIPRegistrationImpl::CheckRegistration(errors, log, aor, registrar, timeout, retry, refresh,
                                               refreshTimeout);

    // What each number argument must give: refused exactly out of range.
    const Bounds timeoutBounds{300, 86400};
    const Bounds retryBounds{30, 3600};
    const Bounds refreshBounds{60,
                               refreshTimeout < INT64_MIN + 30 ? INT64_MIN : refreshTimeout - 30};
    const auto outside = [](const std::optional<std::int64_t>& value, Bounds bounds) {
        return value && (*value < bounds.minimum || *value > bounds.maximum);
    };
    const bool numberRefused = outside(timeout, timeoutBounds) || outside(retry, retryBounds) ||
                               outside(refresh, refreshBounds);
    if (errors.ErrorCount() == 0) {
        Check(!numberRefused);
        return 0;
    }
    const ZVMEErrorPtr error = errors.InvalidArgs("setSIPRegistration:");
    Check(error && error->code() == -1 && error->validationErrors());
    const auto entries = error->validationErrors()->allObjects();
    Check(entries.size() == error->validationErrors()->count() && !entries.empty());

    bool seen[8] = {};
    std::int64_t last = 0;
    for (const auto& entry : entries) {
        Check(entry != nullptr);
        const std::int64_t index = entry->parameterIndex();
        Check(index >= 1 && index <= 7 && !seen[index] && index > last);
        seen[index] = true;
        last = index;
        Check(entry->errorCode() >= 0 && entry->errorCode() <= 12);
        if (index == 1 || index == 2) {
            const std::optional<std::string>& text = index == 1 ? aor : registrar;
            Check(entry->parameterName() == (index == 1 ? "sipAOR" : "sipRegistrarURL"));
            Check(!LeftToEngine(text));
            auto string = std::dynamic_pointer_cast<ZVMEStringValidationError>(entry);
            if (string) {
                Check(string->value() == *text);
                Check(string->offset() >= 0 &&
                      static_cast<std::size_t>(string->offset()) <= text->size());
            }
            continue;
        }
        const char* name = index == 5   ? "registrationTimeout"
                           : index == 6 ? "failedRegistrationRetryTimeout"
                           : index == 7 ? "refreshPeriod"
                                        : nullptr;
        Check(name != nullptr && entry->parameterName() == name);
        const std::optional<std::int64_t>& value = index == 5   ? timeout
                                                   : index == 6 ? retry
                                                                : refresh;
        const Bounds bounds = index == 5 ? timeoutBounds : index == 6 ? retryBounds : refreshBounds;
        Check(outside(value, bounds));
        auto number = std::dynamic_pointer_cast<ZVMEIntegerValidationError>(entry);
        Check(number != nullptr);
        Check(number->value() == *value && number->minValue() == bounds.minimum &&
              number->maxValue() == bounds.maximum);
    }
    // Every refused number has its entry.
    Check(seen[5] == outside(timeout, timeoutBounds));
    Check(seen[6] == outside(retry, retryBounds));
    Check(seen[7] == outside(refresh, refreshBounds));
    return 0;
}
