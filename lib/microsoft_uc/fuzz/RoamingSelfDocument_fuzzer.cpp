// Fuzzes the reader of the roaming-self answer. Whatever the text, the reader
// returns one of its kinds without throwing; values it reads are trimmed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zor/msproto/RoamingSelfDocument.h"

namespace {

bool Trimmed(const std::string& s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    };
    return s.empty() || (!space(s.front()) && !space(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    zor::msproto::RoamingSelfValues values;
    const auto result = zor::msproto::ReadRoamingSelfDocument(text, values);
    if (result.ok() && (!Trimmed(values.telephonyMode) || !Trimmed(values.lineUri))) {
        std::abort();
    }
    return 0;
}
