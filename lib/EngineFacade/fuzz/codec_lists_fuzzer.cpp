// The offered codec lists' checks on arbitrary texts: a list is refused
// exactly when, its leading and trailing separators left aside, it holds an
// empty element or a name the available list lacks, or it holds only
// separators; each refusal is one entry naming the list by index and name,
// with the list given, the code of the fault and an offset within the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "EngineFacade/ValidationErrorsBase.h"
#include "EngineFacade/ZVMECodecSettingsImpl.h"
#include "FuzzInput.h"
#include "ZVME/ZVMEError.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

using facade::fuzz::Reader;

struct Element {
    std::string_view text;
    std::size_t offset;
};

std::vector<Element> Split(std::string_view list) {
    std::vector<Element> elements;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = list.find(',', at);
        const std::size_t end = comma == std::string_view::npos ? list.size() : comma;
        elements.push_back({list.substr(at, end - at), at});
        if (comma == std::string_view::npos) {
            return elements;
        }
        at = comma + 1;
    }
}

// The fault a list must be refused for.
struct Fault {
    std::int64_t code;
    std::optional<std::int64_t> offset;  // unset: any offset within the list
};

std::optional<Fault> Expected(const std::optional<std::string>& list,
                              const std::string& available) {
    if (!list || list->empty()) {
        return std::nullopt;
    }
    std::vector<Element> elements = Split(*list);
    while (!elements.empty() && elements.front().text.empty()) {
        elements.erase(elements.begin());
    }
    while (!elements.empty() && elements.back().text.empty()) {
        elements.pop_back();
    }
    if (elements.empty()) {
        return Fault{0, std::nullopt};
    }
    std::set<std::string_view> known;
    for (const Element& name : Split(available)) {
        known.insert(name.text);
    }
    for (const Element& element : elements) {
        if (element.text.empty()) {
            return Fault{2, static_cast<std::int64_t>(element.offset)};
        }
        if (known.count(element.text) == 0) {
            return Fault{9, static_cast<std::int64_t>(element.offset)};
        }
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    // Which lists are given and their lengths, then the available names of
    // each kind, then the lists.
    const std::uint8_t given = in.Byte();
    const std::size_t audioAvailableLength = in.Byte();
    const std::size_t videoAvailableLength = in.Byte();
    const std::size_t audioLength = in.Byte();
    const std::string audioAvailable = in.Text(audioAvailableLength);
    const std::string videoAvailable = in.Text(videoAvailableLength);
    std::optional<std::string> audio;
    std::optional<std::string> video;
    if (given & 1) {
        audio = in.Text(audioLength);
    }
    if (given & 2) {
        video = in.Text(in.data.size());
    }

    facade::ValidationErrorsBase errors(ZVMECodecSettingsImpl::kIdentity.interfaceID,
                                        ZVMECodecSettingsImpl::kIdentity.interfaceName);
    ZVMECodecSettingsImpl::CheckOfferedList(errors, 1, "audioCodecs", audio, audioAvailable);
    ZVMECodecSettingsImpl::CheckOfferedList(errors, 2, "videoCodecs", video, videoAvailable);

    const std::optional<Fault> faults[2] = {Expected(audio, audioAvailable),
                                            Expected(video, videoAvailable)};
    if (errors.ErrorCount() == 0) {
        Check(!faults[0] && !faults[1]);
        return 0;
    }
    const ZVMEErrorPtr error = errors.InvalidArgs("setOfferedCodecs:videoCodecs:");
    Check(error && error->code() == -1 && error->validationErrors());
    const auto entries = error->validationErrors()->allObjects();
    Check(entries.size() == error->validationErrors()->count() && !entries.empty());

    bool seen[3] = {};
    std::int64_t last = 0;
    for (const auto& entry : entries) {
        Check(entry != nullptr);
        const std::int64_t index = entry->parameterIndex();
        Check((index == 1 || index == 2) && !seen[index] && index > last);
        seen[index] = true;
        last = index;
        Check(entry->parameterName() == (index == 1 ? "audioCodecs" : "videoCodecs"));
        const std::optional<Fault>& fault = faults[index - 1];
        Check(fault.has_value());
        const std::int64_t code = entry->errorCode();
        Check(code == 0 || code == 2 || code == 9);
        Check(code == fault->code);
        const std::string& text = index == 1 ? *audio : *video;
        auto string = std::dynamic_pointer_cast<ZVMEStringValidationError>(entry);
        Check(string != nullptr);
        Check(string->value() == text);
        Check(string->offset() >= 0 && static_cast<std::size_t>(string->offset()) <= text.size());
        if (fault->offset) {
            Check(string->offset() == *fault->offset);
        }
    }
    // Every refused list has its entry.
    Check(seen[1] == faults[0].has_value());
    Check(seen[2] == faults[1].has_value());
    return 0;
}
