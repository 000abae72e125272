// Fuzzes the reader of the token creation time a security service writes.
// Whatever the text, a time read writes back as a wsu text of 19
// characters that reads as the same time, and the certificate step's
// Timestamp built from it is the fixed frame around two such texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "zor/msproto/WTAuthSecurityAlgotithm.h"

namespace {

constexpr std::size_t kMaxInput = 256;

bool SameTime(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    using W = WTAuthSecurityAlgotithm;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto time = W::WsuTimeStringToTime(text);
    const auto timestamp = W::CreateTimestamp(text);
    if (!time) {
        return 0;
    }
    std::string written;
    W::TimeToWsuString(&written, &*time);
    const auto again = W::WsuTimeStringToTime(written);
    if (written.size() != 19 || !again || !SameTime(*time, *again)) {
        std::abort();
    }
    const auto expires = W::AddMinutes(*time, 5);
    if (expires.has_value() != timestamp.has_value() ||
        (timestamp && timestamp->find("<wsu:Created>" + written + "Z</wsu:Created>") ==
                          std::string::npos)) {
        std::abort();
    }
    return 0;
}
