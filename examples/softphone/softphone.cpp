// A small program over the engine facade alone: starts the engine on an
// application profile, registers with a SIP registrar when one is given,
// places one call when asked (printing the audio packets received while it
// runs, then the call as the call log stored it), reads the call log's count
// and terminates.
//
//   softphone [--profile NAME] [--registrar URL --aor URL --user NAME --password TEXT]
//             [--call URL [--seconds N]]
//     --profile    default "SoftphoneExample"
//     --registrar  a SIP URL, e.g. "sip:127.0.0.2:5070"; --aor "sip:alice@127.0.0.2"
//     --call       the URL to call, e.g. "sip:bob@127.0.0.2:5070"
//     --seconds    how long the call runs once established, 1 to 3600 (default 5)
//
// Build against an installed engine:
//   g++ -std=c++20 softphone.cpp $(pkg-config --cflags --libs velmora)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVME.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kEstablished = 10;
constexpr std::int32_t kFinished = 17;
constexpr std::int32_t kRegistered = 3;
constexpr std::int32_t kOutgoing = 1;
constexpr std::int32_t kOutgoingFilter = 4;
constexpr std::int32_t kNewestFirst = 1;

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

// Keeps the last state the call reported.
class CallWatcher : public ZVMECallEvents {
public:
    void OnCallState(const std::shared_ptr<ZVMECall>& /*call*/, std::int32_t state,
                     std::int32_t /*mode*/, std::int32_t /*nextMode*/, std::int32_t reasonCode,
                     std::int64_t sipResultCode) override {
        m_state = state;
        m_reason = reasonCode;
        m_status = sipResultCode;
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

struct Options {
    std::string profile = "SoftphoneExample";
    std::optional<Account> account;
    std::optional<std::string> target;
    int seconds = 5;
};

const char kUsage[] =
    "usage: %s [--profile NAME] [--registrar URL --aor URL --user NAME --password TEXT]\n"
    "          [--call URL [--seconds N]]\n";

// The options of `argv`; nullopt, with the reason printed, for bad ones.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    std::optional<std::string> profile, registrar, aor, user, password, seconds;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        std::optional<std::string>* value = nullptr;
        if (name == "--profile") {
            value = &profile;
        } else if (name == "--registrar") {
            value = &registrar;
        } else if (name == "--aor") {
            value = &aor;
        } else if (name == "--user") {
            value = &user;
        } else if (name == "--password") {
            value = &password;
        } else if (name == "--call") {
            value = &options.target;
        } else if (name == "--seconds") {
            value = &seconds;
        } else {
            std::fprintf(stderr, "unknown option \"%s\"\n", name.c_str());
            return std::nullopt;
        }
        if (i + 1 == argc || argv[i + 1][0] == '\0') {
            std::fprintf(stderr, "%s needs a value\n", name.c_str());
            return std::nullopt;
        }
        if (value->has_value()) {
            std::fprintf(stderr, "%s given twice\n", name.c_str());
            return std::nullopt;
        }
        *value = argv[++i];
    }
    if (profile) {
        options.profile = *profile;
    }
    const int given =
        registrar.has_value() + aor.has_value() + user.has_value() + password.has_value();
    if (given != 0 && given != 4) {
        std::fprintf(stderr, "--registrar, --aor, --user and --password go together\n");
        return std::nullopt;
    }
    if (given == 4) {
        options.account = Account{*registrar, *aor, *user, *password};
    }
    if (seconds) {
        if (!options.target) {
            std::fprintf(stderr, "--seconds needs --call\n");
            return std::nullopt;
        }
        char* end = nullptr;
        const long n = std::strtol(seconds->c_str(), &end, 10);
        if (*end != '\0' || n < 1 || n > 3600) {
            std::fprintf(stderr, "--seconds \"%s\": a whole number from 1 to 3600 expected\n",
                         seconds->c_str());
            return std::nullopt;
        }
        options.seconds = static_cast<int>(n);
    }
    if (options.target && options.target->rfind("sip:", 0) != 0 &&
        options.target->rfind("sips:", 0) != 0 && options.target->rfind("tel:", 0) != 0) {
        std::fprintf(stderr, "--call \"%s\": a sip:, sips: or tel: URL expected\n",
                     options.target->c_str());
        return std::nullopt;
    }
    return options;
}

// Registers `account` (digest with its user and password) and waits up to
// `limit` for the registration; prints its outcome. Whether it was
// registered.
bool Register(ZVMEMainQueue& mainQueue, ZVMESIPRegistration& registration,
              RegistrationWatcher& watcher, const Account& account,
              std::chrono::milliseconds limit) {
    // The timers keep their settings; the password stays with the program.
    if (Failed("setSIPRegistration",
               registration.setSIPRegistration(
                   account.aor, account.registrar, account.user, account.password, std::nullopt,
                   std::nullopt, std::nullopt, false, false, std::nullopt, std::nullopt)) ||
        Failed("enable", registration.enable())) {
        return false;
    }
    const bool registered =
        mainQueue.RunUntil([&] { return watcher.m_state == kRegistered; }, limit);
    std::printf("registration state %d reason %d status %lld\n", watcher.m_state, watcher.m_reason,
                static_cast<long long>(watcher.m_status));
    return registered;
}

// The audio packets the call has received so far; nullopt without an audio
// stream.
std::optional<std::uint64_t> AudioPacketsReceived(const ZVMECall& call) {
    std::shared_ptr<ZVMECallInfo> info = call.callInfo();
    std::shared_ptr<ZVMECallRTPInfo> rtp = info ? info->RTPInfo() : nullptr;
    ZVMEErrorPtr error;
    std::shared_ptr<ZVMECallRTPStreamInfo> audio =
        rtp ? rtp->objectForKey("audio", &error) : nullptr;
    std::shared_ptr<ZVMECallRTPTotalInfo> received = audio ? audio->totalReceiving() : nullptr;
    if (!received) {
        return std::nullopt;
    }
    return received->packets();
}

// Calls `target`, lets the call run for `seconds` once established (a line
// of received audio packets each second), hangs up and prints the call as
// the call log stored it. Whether all of that went as it should.
bool CallOnce(ZVMEMainQueue& mainQueue, ZVMEEndpoint& endpoint, const std::string& target,
              int seconds) {
    std::shared_ptr<ZVMECalls> calls = endpoint.calls();
    if (!calls) {
        std::fprintf(stderr, "no calls\n");
        return false;
    }
    if (!mainQueue.RunUntil([&] { return calls->isNewCallAllowed(); }, 30s)) {
        std::fprintf(stderr, "new calls not allowed: reason %d\n", calls->reasonCode());
        return false;
    }
    ZVMEErrorPtr error;
    std::shared_ptr<ZVMECall> call = calls->createNewCall(target, std::nullopt, &error);
    if (!call) {
        Failed("createNewCall", error);
        return false;
    }
    const std::string callID = call->callID();
    auto watcher = std::make_shared<CallWatcher>();
    call->addEventHandler(watcher);
    bool ok = !Failed("invite", call->invite());
    if (ok) {
        ok = mainQueue.RunUntil(
            [&] { return watcher->m_state == kEstablished || watcher->m_state == kFinished; }, 30s);
        ok = ok && watcher->m_state == kEstablished;
        if (!ok) {
            std::fprintf(stderr, "call not established: state %d reason %d status %lld\n",
                         watcher->m_state, watcher->m_reason,
                         static_cast<long long>(watcher->m_status));
        }
    }
    if (ok) {
        std::printf("call established: %s\n", target.c_str());
        const auto start = std::chrono::steady_clock::now();
        for (int second = 1; second <= seconds && ok; ++second) {
            mainQueue.RunUntil(
                [&] { return watcher->m_state != kEstablished; },
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    start + std::chrono::seconds(second) - std::chrono::steady_clock::now()));
            if (watcher->m_state != kEstablished) {
                std::fprintf(stderr, "the call ended early: state %d reason %d\n", watcher->m_state,
                             watcher->m_reason);
                ok = false;
                break;
            }
            const std::optional<std::uint64_t> packets = AudioPacketsReceived(*call);
            if (!packets) {
                std::fprintf(stderr, "the call has no audio stream\n");
                ok = false;
                break;
            }
            std::printf("%d s: audio packets received %llu\n", second,
                        static_cast<unsigned long long>(*packets));
        }
    }
    if (watcher->m_state != kFinished && !Failed("hangup", call->hangup()) &&
        !mainQueue.RunUntil([&] { return watcher->m_state == kFinished; }, 20s)) {
        std::fprintf(stderr, "the call did not finish: state %d\n", watcher->m_state);
        ok = false;
    }
    call->removeEventHandler(watcher);
    call.reset();
    Failed("removeTerminatedCalls", calls->removeTerminatedCalls());
    if (!ok) {
        return false;
    }
    std::printf("call finished\n");

    // The call log stores the record on a queue of its own.
    std::shared_ptr<ZVMECallLog> callLog = endpoint.callLog();
    std::shared_ptr<ZVMECallInfo> stored;
    if (callLog) {
        mainQueue.RunUntil(
            [&] {
                ZVMEErrorPtr queryError;
                for (const auto& entry :
                     callLog->query(kOutgoingFilter, kNewestFirst, &queryError)) {
                    if (entry && entry->callID() == callID) {
                        stored = entry;
                    }
                }
                return stored != nullptr;
            },
            10s);
    }
    if (!stored) {
        std::fprintf(stderr, "the call log does not hold call %s\n", callID.c_str());
        return false;
    }
    std::printf("call log: %s %s end reason %d\n",
                stored->type() == kOutgoing ? "outbound" : "inbound", stored->remoteURL().c_str(),
                stored->endReasonCode());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // One line at a time, also into a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, kUsage, argv[0]);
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
    if (Failed("initialize", engine->initialize(options->profile))) {
        return 1;
    }
    std::printf("engine %s on profile %s\n", engine->version().c_str(),
                engine->applicationProfile().c_str());
    int status = 0;
    {
        std::shared_ptr<ZVMEEndpoint> endpoint = engine->endpoint();
        std::shared_ptr<ZVMESIPRegistration> registration =
            endpoint ? endpoint->SIPRegistration() : nullptr;
        auto watcher = std::make_shared<RegistrationWatcher>();
        bool registered = false;
        if (!endpoint) {
            std::fprintf(stderr, "no endpoint\n");
            status = 1;
        } else if (options->account) {
            endpoint->addEventHandler(watcher);
            registered = registration &&
                         Register(*mainQueue, *registration, *watcher, *options->account, 20s);
            if (!registered) {
                std::fprintf(stderr, "not registered\n");
                status = 1;
            }
        }
        if (endpoint && status == 0 && options->target &&
            !CallOnce(*mainQueue, *endpoint, *options->target, options->seconds)) {
            status = 1;
        }
        if (registered && !Failed("disable", registration->disable())) {
            mainQueue->RunUntil([&] { return watcher->m_state == 0; }, 20s);
            std::printf("unregistered: state %d\n", watcher->m_state);
        }
        if (endpoint && options->account) {
            endpoint->removeEventHandler(watcher);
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
