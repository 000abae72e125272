// Fuzzes the reader of conference invitations. Whatever the text, the reader
// returns without throwing, and a text it refuses changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zor/msproto/ConfInviteSession.h"

namespace {

constexpr std::size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    zor::msproto::InvitationDocument document;
    if (!zor::msproto::ReadInvitationDocument(text, document) &&
        (!document.focusUri.empty() || !document.conversationId.empty() || document.audio ||
         document.video || document.im)) {
        std::abort();
    }
    return 0;
}
