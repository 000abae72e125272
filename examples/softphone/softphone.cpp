// A small program over the engine facade alone: starts the engine on an
// application profile, registers with a SIP registrar when one is given,
// reads the call log's count and terminates.
//
//   softphone [profile [registrar aor user password]]
//     profile    default "SoftphoneExample"
//     registrar  a SIP URL, e.g. "sip:127.0.0.2:5070"; aor "sip:alice@127.0.0.2"
//
// Build against an installed engine:
//   g++ -std=c++20 softphone.cpp $(pkg-config --cflags --libs velmora)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVME.h"

namespace {

// Prints a failure; whether there was one.
bool Failed(const char* what, const ZVMEErrorPtr& error) {
    if (!error) {
        return false;
    }
    std::fprintf(stderr, "%s: error %lld %s\n", what, static_cast<long long>(error->code()),
                 error->description().c_str());
    return true;
}

// Keeps the last registration state the endpoint reported; it runs on the
// main queue, like every event handler.
class RegistrationWatcher : public ZVMEEndpointEvents {
public:
    void OnSIPRegistrationState(std::int32_t state, std::int32_t reasonCode,
                                std::int64_t SIPResponseCode,
                                const std::shared_ptr<ZVMECertificate>& /*certificate*/,
                                const std::string& /*stsURI*/) override {
        m_state = state;
        m_reason = reasonCode;
        m_status = SIPResponseCode;
    }
    std::int32_t m_state = -1;
    std::int32_t m_reason = 0;
    std::int64_t m_status = 0;
};

struct Account {
    std::string registrar;
    std::string aor;
    std::string user;
    std::string password;
};

// Registers `account` (digest with its user and password), waits up to
// `limit` for the registration, prints its outcome and unregisters again.
// Whether it was registered.
bool RegisterOnce(ZVMEMainQueue& mainQueue, ZVMEEndpoint& endpoint, const Account& account,
                  std::chrono::milliseconds limit) {
    std::shared_ptr<ZVMESIPRegistration> registration = endpoint.SIPRegistration();
    if (!registration) {
        std::fprintf(stderr, "no SIP registration\n");
        return false;
    }
    auto watcher = std::make_shared<RegistrationWatcher>();
    endpoint.addEventHandler(watcher);
    bool registered = false;
    // The timers keep their settings; the password stays with the program.
    if (!Failed("setSIPRegistration",
                registration->setSIPRegistration(
                    account.aor, account.registrar, account.user, account.password, std::nullopt,
                    std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt)) &&
        !Failed("enable", registration->enable())) {
        registered = mainQueue.RunUntil([&] { return watcher->m_state == 3; }, limit);
        std::printf("registration state %d reason %d status %lld\n", watcher->m_state,
                    watcher->m_reason, static_cast<long long>(watcher->m_status));
        if (registered && !Failed("disable", registration->disable())) {
            mainQueue.RunUntil([&] { return watcher->m_state == 0; }, limit);
            std::printf("unregistered: state %d\n", watcher->m_state);
        }
    }
    endpoint.removeEventHandler(watcher);
    return registered;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string profile = argc > 1 ? argv[1] : "SoftphoneExample";
    std::optional<Account> account;
    if (argc == 6) {
        account = Account{argv[2], argv[3], argv[4], argv[5]};
    } else if (argc > 2) {
        std::fprintf(stderr, "usage: %s [profile [registrar aor user password]]\n", argv[0]);
        return 2;
    }
    // The program's main thread runs this queue; the engine's events and
    // views arrive on it.
    auto mainQueue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> engine = newZVMEMediaEngine(mainQueue);
    if (!engine) {
        std::fprintf(stderr, "the engine could not be made\n");
        return 1;
    }
    if (Failed("initialize", engine->initialize(profile))) {
        return 1;
    }
    std::printf("engine %s on profile %s\n", engine->version().c_str(),
                engine->applicationProfile().c_str());
    int status = 0;
    {
        std::shared_ptr<ZVMEEndpoint> endpoint = engine->endpoint();
        if (account && (!endpoint ||
                        !RegisterOnce(*mainQueue, *endpoint, *account, std::chrono::seconds(20)))) {
            status = 1;
        }
        std::shared_ptr<ZVMECallLog> callLog = endpoint ? endpoint->callLog() : nullptr;
        if (!callLog) {
            std::fprintf(stderr, "no call log\n");
            status = 1;
        } else {
            std::printf("call log entries: %lld (missed %lld)\n",
                        static_cast<long long>(callLog->entries()),
                        static_cast<long long>(callLog->missedCalls()));
        }
        // Every other facade object goes before the root.
    }
    mainQueue->RunPending();
    if (Failed("terminate", engine->terminate())) {
        status = 1;
    }
    engine.reset();
    mainQueue->RunPending();
    std::printf("terminated\n");
    return status;
}
