// Register pressed -> registered shown: the registration page's model over
// the application's engine and call controller (UDP, digest) against
// kamailio, from the press to the model handing the page status 5. Beside
// it, in the same run and alternately, baresip registers the same account
// at the same kamailio; its time is REGISTER-to-200 on the wire (first
// REGISTER of the registration's Call-ID to its 200, kernel time stamps on
// loopback), and ours on the wire is reported too. Runs in a network
// namespace of its own with the veth pair of the call tests.
//
// Target: p50 of ours (press to shown) <= 1.5x baresip's p50 + 20 ms.
// Flags: --register-runs=N (20).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngine.h"
#include "BenchHome.h"
#include "BaresipPeer.h"
#include "Call/CallCenterController.h"
#include "Core/Base/AppClock.h"
#include "KamailioRegistrar.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "SignIn/Keychain.h"
#include "SignIn/RegistrationController.h"
#include "VethPair.h"
#include "WireTap.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvo::test::KamailioRegistrar;

// Limit of each single wait, not of a whole run; one run of ours waits for status 5 and again for
// status 0.
constexpr int kLimitMs = 20000;
// The account both register (its password has no space, which baresip's
// account line would cut).
constexpr const char* kUser = "bob";

// Wall clock time, for subtracting from the capture's stamps. The press-to-shown figure uses the
// steady clock instead, which a clock adjustment cannot bend.
std::int64_t RealNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The page as the model sees it: the time the status last changed to `id`.
class Page final : public orvo::HVNRegistrationSettingsViewModelViewDelegate {
public:
    // Starts at 0, the value a run also waits for after unregistering, so each press for
    // registration begins from 0.
    unsigned shown = 0;
    Clock::time_point shownAt;
    std::int64_t shownAtRealNs = 0;  // the wire's clock
    // Not cleared between runs: an error shown while unregistering makes the next run fail as
    // well.
    std::optional<orvo::AppError> error;

    void showError(const std::optional<QString>&, int) override {}
    void showProvisionController() override {}
    void showManualController() override {}
    void showActivityIndicator(bool) override {}
    void showRegistrationView() override {}
    void showErrorMessage(const orvo::AppError& e) override { error = e; }
    void updateProvisionRegistrationView() override {}
    void setProvisionRegistrationControlsEnabled(bool) override {}
    void updateManualRegistrationView() override {}
    void setManualRegistrationControlsEnabled(bool) override {}
    void setRegistrationStatusInfo(const orvo::HVNRegistrationStatusInfo& s) override {
        // A repeated report of the same status keeps the first stamp, so the time taken is that of
        // the change and not of a later refresh.
        if (s.curentRegistrationStatus() != shown) {
            shown = s.curentRegistrationStatus();
            shownAt = Clock::now();
            shownAtRealNs = RealNs();
        }
    }
    void setRegistrationButtonTitle(const QString&) override {}
    void setInputEnabled(bool) override {}
    void setSegmentControlEnabled(bool) override {}
    void clearAllFields() override {}
};

// Runs the event loop until `done` or the limit; whether it holds.
template <typename Done>
bool Pump(Done done, int ms = kLimitMs) {
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before each round of events, so one that already holds returns at
    // once. It runs many times during a wait and should have no side effects.
    while (!done()) {
        if (waited.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The first registration whose first REGISTER passes `mine`: that
// REGISTER's and its 200's time stamps; none when the capture lacks either.
struct WireRegistration {
    std::int64_t requestNs = 0;
    std::int64_t okNs = 0;
    // Covers the whole digest exchange. With the first REGISTER at 0, a 401 at 0.4 ms, the
    // REGISTER with credentials at 0.6 ms and the 200 at 1.1 ms, it gives 1.1 ms.
    double ms() const { return static_cast<double>(okNs - requestNs) / 1e6; }
};
template <typename Mine>
std::optional<WireRegistration> WireRegister(const std::vector<zor::bench::WireMessage>& messages,
                                             Mine mine) {
    for (const auto& request : messages) {
        // Status 0 marks a request. `mine` tells the two clients apart, as both talk to the same
        // registrar port.
        if (request.status != 0 || request.method != "REGISTER" || !mine(request)) {
            continue;
        }
        for (const auto& answer : messages) {
            // The Call-ID ties the 200 to this registration across the challenge; a 401 fails the
            // status test and is passed over.
            if (answer.callId == request.callId && answer.method == "REGISTER" &&
                answer.status == 200 && answer.ns > request.ns) {
                return WireRegistration{request.ns, answer.ns};
            }
        }
        // The search ends with the first matching REGISTER. Going on to the repeated one with
        // credentials would time only part of the exchange.
        return std::nullopt;
    }
    return std::nullopt;
}

// Sorts its own copy, so the caller's values keep their order. For an even count it takes the
// upper of the two middle values: of 20, the 11th smallest. An empty list gives 0, which the step
// times can be when no run of ours was found in the capture.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int ReadRuns(int argc, char** argv) {
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--register-runs=", 16) == 0) {
            // Text that is no number reads as 0 and becomes 1. At least one run is needed, since
            // the summary takes the maximum of both lists.
            runs = std::max(1, std::atoi(argv[i] + 16));
        }
    }
    return runs;
}

}  // namespace

// Returns 0 when the bench is skipped for a missing program or network, and 1 when a set-up step
// or a run fails. A missed target is only printed and leaves the result at 0.
int RunRegisterBench(int argc, char** argv) {
    const int runs = ReadRuns(argc, argv);
    if (!KamailioRegistrar::available() || !zor::sip::test::HaveBaresip()) {
        std::printf("register bench skipped: kamailio or baresip is missing\n");
        return 0;
    }
    if (!bench::SetUpVethPair()) {
        std::printf("register bench skipped: the veth pair could not be set up\n");
        return 0;
    }
    // The engine's profile and the settings in folders of the run's own.
    BenchHome home(QDir::tempPath() + "/signin-bench-XXXXXX");
    if (!home.valid()) {
        return 1;
    }
    // SIGNIN_BENCH_KEEP=1 keeps the folders (the engine's logs) for a look.
    if (std::getenv("SIGNIN_BENCH_KEEP") != nullptr) {
        home.keep();
        std::printf("folders kept in %s\n", qPrintable(home.path()));
    }
    QCoreApplication app(argc, argv);

    KamailioRegistrar registrar(600);
    if (!registrar.started()) {
        std::fprintf(stderr, "kamailio did not start:\n%s\n", registrar.log().c_str());
        return 1;
    }
    // The engine and the controllers are handed this one clock by address or reference, so it is
    // declared ahead of the guard that terminates the engine and outlives it.
    orvo::QtAppClock clock;
    std::optional<orvo::AppError> engineError;
    if (!orvo::ZVEngine::createEngineInstanceWithApplicationProfile(
            QStringLiteral("OrvoRegisterBench"), true, &engineError, &clock)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    // Ends the engine on every return from here on, including those inside the block below. The
    // call center, controllers and model are declared later and so are destroyed before the engine
    // is terminated.
    struct Terminate {
        ~Terminate() {
            if (orvo::ZVEngine* engine = orvo::ZVEngine::sharedEngine()) {
                engine->terminate();
            }
        }
    } terminate;
    int result = 0;
    {
        orvo::CallCenterController callCenter(clock);
        callCenter.setupWithEngine(orvo::ZVEngine::sharedEngine());
        orvo::AppSettings settings(home.filePath(QStringLiteral("Orvo.conf")));
        orvo::Keychain keychain(orvo::Keychain::Options{
            orvo::kOrvoApplicationId, home.filePath(QStringLiteral("data")).toStdString(),
            std::string(), std::chrono::milliseconds(5000)});
        // The store keeps to services declared above it, so settings, keychain and clock are still
        // there when the controller that owns the store goes.
        orvo::RegistrationController::Parts parts;
        parts.infoStore = std::make_unique<orvo::HVNRegistrationInfoManager>(
            orvo::HVNRegistrationInfoManager::Services{&settings, &keychain, &clock});
        orvo::RegistrationController controller(std::move(parts));
        controller.setSipTransportProtocol(3);  // UDP, as baresip
        // Declared before the model, which is given its address as delegate, so the model is
        // destroyed first.
        Page page;
        orvo::HVNRegistrationSettingsViewModel model(settings);
        model.setViewDelegate(&page);
        model.setCallCenterController(&callCenter);
        model.setRegistrationController(&controller);
        // The calls a page would make, once the delegate and both controllers are in place. The
        // fields are filled in once here; the runs below only press the button.
        model.didLoadView();
        model.didRefreshView();
        const std::string aor = KamailioRegistrar::addressOfRecord(kUser);
        model.didChangeTextField(orvo::HVNRegistrationFieldSignInAddress,
                                 QString::fromStdString(aor));
        model.didChangeTextField(orvo::HVNRegistrationFieldUserName, QString::fromLatin1(kUser));
        model.didChangeTextField(orvo::HVNRegistrationFieldRegistrar,
                                 QString::fromStdString(registrar.hostPort()));
        model.didChangeTextField(orvo::HVNRegistrationFieldPassword,
                                 QString::fromStdString(KamailioRegistrar::password(kUser)));

        zor::test::TempDir peerDir;
        zor::sip::test::BaresipOptions options;
        options.directory = peerDir.Path();
        options.user = kUser;
        options.seconds = 600;
        // One baresip process serves all runs. Its account is added and deleted in each, so its
        // start-up time stays out of the figures.
        zor::sip::test::BaresipPeer baresip(options);
        if (!baresip.Ready()) {
            std::fprintf(stderr, "baresip did not start:\n%s\n", baresip.Log().c_str());
            return 1;
        }
        const std::string peerAor = "sip:" + std::string(kUser) + "@" + registrar.hostPort();
        const std::string account = "<" + peerAor + ">;auth_pass=" +
                                    KamailioRegistrar::password(kUser) +
                                    ";regint=600;answermode=manual";
        // Both clients register the same user, so the port in the contact is what tells baresip's
        // binding from ours in the registrar's location text.
        const std::string peerContact = ":" + std::to_string(baresip.SipPort());

        // Ours: press -> status 5 at the page; with the wire's REGISTER and 200
        // the time splits into press -> first REGISTER, the exchange, and 200
        // -> shown.
        std::vector<double> ours, toRequest, oursWire, toShown, theirs;
        // Registers, records the times and unregisters again. A negative `run` does all of it
        // without recording. The page must show 0 on entry: a status 5 left from before would end
        // the wait at once with an old stamp.
        const auto registerOurs = [&](int run) {
            // The capture starts before the press, so that the first REGISTER is in it.
            zor::bench::WireTap tap(registrar.port());
            const auto pressed = Clock::now();
            const std::int64_t pressedNs = RealNs();
            model.didPressRegisterManualButton();
            // An error ends the wait as well, so a refused registration fails here instead of
            // using up the limit.
            if (!Pump([&] { return page.shown == 5 || page.error; }) || page.error) {
                std::fprintf(stderr, "run %d: not registered (status %u)\n%s\n", run, page.shown,
                             registrar.log().c_str());
                return false;
            }
            // Stopped before the button is pressed again, so the REGISTER that removes the binding
            // stays out of the list.
            const auto& seen = tap.Stop();
            const auto wire = WireRegister(
                seen, [&](const zor::bench::WireMessage& m) { return m.from != baresip.SipPort(); });
            if (run >= 0) {
                ours.push_back(
                    std::chrono::duration<double, std::milli>(page.shownAt - pressed).count());
                // Without a wire match the run still counts in `ours`, which needs only the press
                // and the page; the step lists may then be shorter.
                if (wire) {
                    // The three steps share the wall clock and join end to end. Press at 0,
                    // REGISTER at 4 ms, 200 at 6 ms and shown at 9 ms give 4, 2 and 3 ms.
                    toRequest.push_back(static_cast<double>(wire->requestNs - pressedNs) / 1e6);
                    oursWire.push_back(wire->ms());
                    toShown.push_back(static_cast<double>(page.shownAtRealNs - wire->okNs) / 1e6);
                }
            }
            // The same button unregisters when registered. Both the page and the registrar must
            // agree that it is over before baresip takes its turn with the same user.
            model.didPressRegisterManualButton();
            if (!Pump([&] { return page.shown == 0; }) || !registrar.waitBound(kUser, false)) {
                std::fprintf(stderr, "run %d: not unregistered\n", run);
                return false;
            }
            return true;
        };
        const auto registerBaresip = [&](int run) {
            zor::bench::WireTap tap(registrar.port());
            // Checked here because baresip's time comes from the capture alone.
            if (!tap.Ok()) {
                std::fprintf(stderr, "no capture: %s\n", tap.Error().c_str());
                return false;
            }
            if (!baresip.Command("uanew", account).ok ||
                baresip.WaitEvent("REGISTER_OK", std::chrono::seconds(20)).type.empty()) {
                std::fprintf(stderr, "run %d: baresip did not register\n%s\n", run,
                             baresip.Log().c_str());
                return false;
            }
            const auto& seen = tap.Stop();
            const auto wire = WireRegister(
                seen, [&](const zor::bench::WireMessage& m) { return m.from == baresip.SipPort(); });
            if (!wire) {
                std::fprintf(stderr, "run %d: baresip's REGISTER not captured\n", run);
                return false;
            }
            if (run >= 0) {
                theirs.push_back(wire->ms());
            }
            baresip.Command("uadel", peerAor);
            // Waits through Pump so that our engine's events go on being handled meanwhile. The
            // binding must be gone before the next run of ours, whose own check asks for the user
            // and not for one contact.
            if (!Pump([&] {
                    return registrar.location(kUser).find(peerContact) == std::string::npos;
                })) {
                std::fprintf(stderr, "run %d: baresip did not unregister\n", run);
                return false;
            }
            return true;
        };
        // One round unmeasured: the engine's networking comes up after start.
        if (!registerOurs(-1) || !registerBaresip(-1)) {
            return 1;
        }
        // The sides take turns, so a slow spell of the machine tends to touch both. The first
        // failure ends the loop, and no summary is printed for a partial set.
        for (int run = 0; run < runs; ++run) {
            if (!registerOurs(run) || !registerBaresip(run)) {
                result = 1;
                break;
            }
        }
        if (result == 0) {
            const double p50 = Median(ours);
            const double peer = Median(theirs);
            // The fixed 20 ms outweighs the factor when the peer is quick: a peer p50 of 2 ms
            // allows 1.5 * 2 + 20 = 23 ms.
            const double target = 1.5 * peer + 20;
            std::printf(
                "register pressed -> registered shown, p50 of %d: ours %.2f ms (on the wire "
                "%.2f ms), baresip REGISTER-to-200 %.2f ms; target <= 1.5 x %.2f + 20 = %.2f ms "
                "%s\n",
                runs, p50, Median(oursWire), peer, peer, target, p50 <= target ? "met" : "MISSED");
            std::printf("  ours max %.2f ms, baresip max %.2f ms\n",
                        *std::max_element(ours.begin(), ours.end()),
                        *std::max_element(theirs.begin(), theirs.end()));
            // Each median is taken on its own, so the three need not add up to the p50 above.
            std::printf("  ours, p50 of each step: press -> first REGISTER %.2f ms, REGISTER -> "
                        "200 %.2f ms, 200 -> shown %.2f ms\n",
                        Median(toRequest), Median(oursWire), Median(toShown));
        }
    }
    return result;
}
