// Fuzzes the reader of the provisioning answer. Whatever the text, the
// reader returns one of its kinds without throwing; a read that succeeds
// leaves a port range that is either the default or a sound one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zor/msproto/ProvisioningDocument.h"

namespace {

constexpr std::size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    zor::msproto::ProvisioningData record;
    const zor::msproto::ProvisioningReadResult result =
        zor::msproto::ReadProvisioningDocument(text, record);
    if (result.ok()) {
        const bool fallback = record.ucMinMediaPort == 1024 && record.ucMaxMediaPort == 65535 &&
                              !record.ucPortRangeEnabled;
        const bool sound = record.ucMinMediaPort != 0 &&
                           record.ucMinMediaPort < record.ucMaxMediaPort &&
                           record.ucMaxMediaPort <= 65535;
        if (!fallback && !sound) {
            std::abort();
        }
    }
    return 0;
}
