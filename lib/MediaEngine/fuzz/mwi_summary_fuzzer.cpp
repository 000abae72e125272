// Reads any input as a message-summary body into a mailbox. Nothing may
// crash, hang or read outside its buffers; every summary the mailbox reports
// holds 32-bit counts, its waiting flag says whether any count is not 0, and
// the mailbox's own summary agrees with the last report.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "MWI/Mailbox.h"
#include "MWI/MailboxEndpoint.h"
#include "MWI/SimpleMessageSummaryScanner.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "zor/base/SettingsIO.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Endpoint final : public MWI::IMailboxEndpoint {
public:
    events::GenericEventsSource& GetEventsSource() override { return source; }
    std::optional<zor::sip::KDSIPRegistrationState> GetSIPRegistrationState() const override {
        return zor::sip::KD_Registered;
    }
    events::GenericEventsSource source;
};

class Checker : public GlobalEndpointEventHandler {
public:
    void OnMailboxUpdate(KDMessageType type, bool waiting,
                         const std::shared_ptr<MWI::MessagesSummary>& summary) override {
        check(type >= KDMBT_Audio && type <= KDMBT_Fax);
        check(summary != nullptr);
        for (const std::int64_t count : {summary->newMessages, summary->newUrgentMessages,
                                         summary->oldMessages, summary->oldUrgentMessages}) {
            check(count >= 0 && count <= 0xFFFFFFFFLL);
        }
        check(waiting == summary->AnyWaiting());
        last = summary;
    }
    void OnMailboxServerChanged(const std::string& uri) override {
        check(uri.rfind("sip:", 0) == 0 || uri.rfind("sips:", 0) == 0);
    }
    std::shared_ptr<MWI::MessagesSummary> last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    Checker checker;
    Endpoint endpoint;
    endpoint.source.AddHandler(&checker);
    {
        MWI::Mailbox mailbox(zor::base::SettingsIO::CreateDummySettingsIO("mwi"), &endpoint);
        MWI::SimpleMessageSummaryScanner scanner(&mailbox);
        scanner.Scan(std::string(reinterpret_cast<const char*>(data), size));
        if (checker.last) {
            bool same = false;
            for (const auto type : {KDMBT_Audio, KDMBT_Video, KDMBT_Message, KDMBT_Fax}) {
                same = same || mailbox.GetMessagesSummary(type) == checker.last;
            }
            check(same);
        }
    }
    endpoint.source.RemoveHandler(&checker);
    return 0;
}
