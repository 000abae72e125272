// createNewCallEx's Call-ID and URL checks on arbitrary texts: a Call-ID is
// refused exactly when it is given, not empty and not RFC 3261's
// word ["@" word], its entry at the first character no Call-ID can go on
// with; a URL is refused when missing (code 12) or, unless empty or
// beginning with "h323:", when the SIP URL parser refuses it (code 2 at an
// offset within it); entries hold the text given, in index order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "EngineFacade/ValidationErrorsBase.h"
#include "EngineFacade/ZVMECallsImpl.h"
#include "FuzzInput.h"
#include "ZVME/ZVMEError.h"
#include "zor/log/Category.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// RFC 3261 word characters, and a text some Call-ID begins with.
const std::regex kPrefix(
    R"(([-.!%*_+`'~()<>:\\"/\[\]?{}A-Za-z0-9]+(@[-.!%*_+`'~()<>:\\"/\[\]?{}A-Za-z0-9]*)?)?)");
const std::regex kCallID(
    R"([-.!%*_+`'~()<>:\\"/\[\]?{}A-Za-z0-9]+(@[-.!%*_+`'~()<>:\\"/\[\]?{}A-Za-z0-9]+)?)");

// Where a text stops being the start of a Call-ID, or its end when it is one
// cut short; nothing for a Call-ID.
std::optional<std::size_t> Refused(const std::string& text) {
    if (std::regex_match(text, kCallID)) {
        return std::nullopt;
    }
    for (std::size_t length = 1; length <= text.size(); ++length) {
        if (!std::regex_match(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length),
                              kPrefix)) {
            return length - 1;
        }
    }
    return text.size();
}

bool ParserRefuses(const std::string& url) {
    try {
        zor::sip::SipURLParser parser(url);
    } catch (const SipParsingException&) {
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    facade::fuzz::Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    // Which texts are given, the Call-ID's length, the Call-ID, the URL.
    const std::uint8_t given = in.Byte();
    const std::size_t callIDLength = in.Byte();
    std::optional<std::string> callID;
    std::optional<std::string> url;
    if (given & 1) {
        callID = in.Text(callIDLength);
    }
    if (given & 2) {
        url = in.Text(in.data.size());
    }

    static zor::log::Category& log = zor::log::Category::GetInstance("endpoint::Calls");
    facade::ValidationErrorsBase errors(ZVMECallsImpl::kIdentity.interfaceID,
                                        ZVMECallsImpl::kIdentity.interfaceName);
    ZVMECallsImpl::CheckNewCallEx(errors, log, callID, url);

    const std::optional<std::size_t> callIDFault =
        callID && !callID->empty() ? Refused(*callID) : std::nullopt;
    const bool urlMissing = !url;
    const bool urlFault =
        urlMissing || (!url->empty() && url->rfind("h323:", 0) != 0 && ParserRefuses(*url));
    if (errors.ErrorCount() == 0) {
        Check(!callIDFault && !urlFault);
        return 0;
    }
    const ZVMEErrorPtr error =
        errors.InvalidArgs("createNewCallEx:remoteURL:remoteDisplayName:remoteContact:error:");
    Check(error && error->code() == -1 && error->validationErrors());
    const auto entries = error->validationErrors()->allObjects();
    Check(entries.size() == error->validationErrors()->count());
    Check(entries.size() == (callIDFault ? 1u : 0u) + (urlFault ? 1u : 0u));
    std::int64_t last = 0;
    for (const auto& entry : entries) {
        Check(entry != nullptr);
        const std::int64_t index = entry->parameterIndex();
        Check((index == 1 || index == 2) && index > last);
        last = index;
        if (index == 1) {
            Check(callIDFault && entry->parameterName() == "callID");
            Check(entry->errorCode() == KDVE_InvalidCharacter);
            const auto text = std::dynamic_pointer_cast<ZVMEStringValidationError>(entry);
            Check(text && text->value() == *callID);
            Check(text->offset() == static_cast<std::int64_t>(*callIDFault));
            continue;
        }
        Check(urlFault && entry->parameterName() == "remoteURL");
        if (urlMissing) {
            Check(entry->errorCode() == KDVE_NullPointer);
            continue;
        }
        Check(entry->errorCode() == KDVE_InvalidSyntax);
        const auto text = std::dynamic_pointer_cast<ZVMEStringValidationError>(entry);
        Check(text && text->value() == *url);
        Check(text->offset() >= 0 && static_cast<std::size_t>(text->offset()) <= url->size());
    }
    return 0;
}
