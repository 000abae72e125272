// The engine bridge over a real engine on the run's temporary profile folders:
// what it makes and in which order, what it passes on, how it ends, and that
// nothing is left of a start that failed. Facade doubles only where the
// engine cannot fail (no endpoint, a throwing call after the start).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVMediaEngineInternal.h"
#include "BridgeTestEngine.h"
#include "CapturedLog.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "ForwardingFacade.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"

namespace {

using orvo::AppError;
using orvo::ZVEngine;
using orvo::ZVMediaEngineInternal;

// Chooses the point at which a start goes wrong. `noEndpoint` makes `SpyEngine::endpoint()` answer
// null even though the real engine behind it has started; `traversalThrows` lets the bridge get as
// far as its last wrapper and throws there, when the event handler is already registered.
enum class Fault { none, noEndpoint, traversalThrows };

// What the bridge asked of the facade, in order.
struct Trail {
    // Repeated calls are appended again, so one step can occur several times; the order checks
    // look only at its first occurrence.
    std::vector<std::string> steps;
    // These two count the bridge's own handler alone. The call center's handler appears in `steps`
    // but not here, so equal counts mean that the bridge took back what it registered.
    int handlersAdded = 0;
    int handlersRemoved = 0;
    void add(const std::string& step) { steps.push_back(step); }
    // The first occurrence of `step`; steps.size() when absent.
    std::size_t first(const std::string& step) const {
        // The "absent" answer matters to the order checks. In a chain a < b < c a missing b gets
        // steps.size(), and the comparison b < c then fails. Only a missing last step would pass,
        // since anything found is below steps.size(); the tests therefore compare the last step
        // with steps.size() separately.
        return std::find(steps.begin(), steps.end(), step) - steps.begin();
    }
};

bool isBridgeHandler(const ZVMEEndpointEvents* handler) {
    // The cast looks at the object's real type, so a handler of another class, or a null pointer,
    // gives false.
    return dynamic_cast<const orvo::ZVEngineNotifications*>(handler) != nullptr;
}

// The call center's own handler (a private class of it).
bool isCallCenterHandler(const ZVMEEndpointEvents* handler) {
    // The class can't be named here, so the run-time type name is searched. That name is mangled
    // and also carries the enclosing scopes, hence a search for a part of it instead of a
    // comparison. `typeid` on a dereferenced null pointer throws std::bad_typeid, so the handler
    // must not be null.
    return std::string(typeid(*handler).name()).find("ZVCallCenter") != std::string::npos;
}

// Holds no state of its own beyond the shared trail, so it doesn't matter that each request to the
// endpoint makes a new one.
class SpyRecordingNotifications : public orvo::test::ForwardingRecordingNotificationService {
public:
    SpyRecordingNotifications(std::shared_ptr<ZVMERecordingNotificationService> inner,
                              std::shared_ptr<Trail> trail)
        : ForwardingRecordingNotificationService(std::move(inner)), trail_(std::move(trail)) {}
    // The engine accepts it once the call center has switched CSTA on.
    ZVMEErrorPtr start() override {
        // The call is forwarded first because its result decides which step is written. The
        // expected step "recording notifications started" thus proves that the engine accepted the
        // call, not merely that it was made.
        ZVMEErrorPtr error = inner_->start();
        trail_->add(error ? "recording notifications refused" : "recording notifications started");
        return error;
    }
    ZVMEErrorPtr stop() override {
        // Written before forwarding, so whatever the real stop sets off lands behind this step in
        // the trail.
        trail_->add("recording notifications stop");
        return inner_->stop();
    }

private:
    std::shared_ptr<Trail> trail_;
};

// Notes which service the bridge asks for and then hands out the real one. Only the recording
// notification service is wrapped in turn, because its start and stop are part of the order under
// test.
class SpyEndpoint : public orvo::test::ForwardingEndpoint {
public:
    SpyEndpoint(std::shared_ptr<ZVMEEndpoint> inner, std::shared_ptr<Trail> trail, Fault fault)
        : ForwardingEndpoint(std::move(inner)), trail_(std::move(trail)), fault_(fault) {}
    std::shared_ptr<ZVMENetworking> networking() const override {
        trail_->add("networking");
        return inner_->networking();
    }
    std::shared_ptr<ZVMEMediaControls> mediaControls() const override {
        trail_->add("mediaControls");
        return inner_->mediaControls();
    }
    std::shared_ptr<ZVMERecordingManager> recordingManager() const override {
        trail_->add("recordingManager");
        return inner_->recordingManager();
    }
    std::shared_ptr<ZVMERecordingNotificationService> recordingNotificationService()
        const override {
        trail_->add("recordingNotificationService");
        return std::make_shared<SpyRecordingNotifications>(inner_->recordingNotificationService(),
                                                           trail_);
    }
    std::shared_ptr<ZVMETextHistorySettings> textHistorySettings() const override {
        trail_->add("textHistorySettings");
        return inner_->textHistorySettings();
    }
    std::shared_ptr<ZVMEIceFirewallTraversal> iceFirewallTraversal() const override {
        trail_->add("iceFirewallTraversal");
        // The step is already in the trail when this throws, and the bridge's handler has been
        // added by then. The bridge must therefore undo a half-finished start, which the handler
        // counts in NothingIsLeftOfAFailedStart check.
        if (fault_ == Fault::traversalThrows) {
            throw std::runtime_error("no traversal");
        }
        return inner_->iceFirewallTraversal();
    }
    void addEventHandler(std::shared_ptr<ZVMEEndpointEvents> handler) const override {
        if (isBridgeHandler(handler.get())) {
            trail_->add("handler added");
            ++trail_->handlersAdded;
        } else if (isCallCenterHandler(handler.get())) {
            trail_->add("call center handler added");
        }
        // The handler is moved away here, so the checks on its type have to come before this line;
        // afterwards the pointer is empty.
        inner_->addEventHandler(std::move(handler));
    }
    void removeEventHandler(const std::shared_ptr<ZVMEEndpointEvents>& handler) const override {
        if (isBridgeHandler(handler.get())) {
            trail_->add("handler removed");
            ++trail_->handlersRemoved;
        } else if (isCallCenterHandler(handler.get())) {
            trail_->add("call center handler removed");
        }
        // The engine gets the very pointer that was registered, not a wrapper, so it can find the
        // handler by identity.
        inner_->removeEventHandler(handler);
    }

private:
    std::shared_ptr<Trail> trail_;
    Fault fault_;
};

// Runs a real media engine of its own, made with a GuiExecutor, and reports to the trail. One is
// made for each call of the factory that `spyOn` installs.
class SpyEngine : public orvo::test::ForwardingMediaEngine {
public:
    SpyEngine(std::shared_ptr<Trail> trail, Fault fault)
        : ForwardingMediaEngine(newZVMEMediaEngine(std::make_shared<orvo::GuiExecutor>())),
          trail_(std::move(trail)),
          fault_(fault) {}
    ZVMEErrorPtr terminate() override {
        // Noted before the real engine shuts down, so a handler removed only during that shutdown
        // would show up behind this step and fail the order check.
        trail_->add("engine terminate");
        return inner_->terminate();
    }
    std::shared_ptr<ZVMEEndpoint> endpoint() const override {
        auto real = inner_->endpoint();
        // A real engine without an endpoint also ends here, so that SpyEndpoint is never built
        // around a null pointer.
        if (fault_ == Fault::noEndpoint || !real) {
            return nullptr;
        }
        // Each call returns a new wrapper, so two results of a spied engine can't be compared by
        // pointer. The test that compares endpoints runs without the spy.
        return std::make_shared<SpyEndpoint>(real, trail_, fault_);
    }

private:
    std::shared_ptr<Trail> trail_;
    Fault fault_;
};

// The profile's lock file (the engine's settings live beside it).
QString lockFile(const QString& profile) {
    // With XDG_DATA_HOME at /tmp/run and the profile "P" this gives /tmp/run/P/Profile.lck. The
    // variable is read at each call.
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(profile + "/Profile.lck");
}

// Whether some process holds the profile's lock. The engine leaves the file
// (emptied) when it lets the profile go.
bool lockHeld(const QString& profile) {
    const QByteArray path = QFile::encodeName(lockFile(profile));
    // Opened without O_CREAT, so asking never creates the file. A profile that was never used has
    // no file and counts as free.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    // An flock lock belongs to the open file description, so this new descriptor conflicts with a
    // lock taken elsewhere in this same process as well as in another one. LOCK_NB makes the
    // attempt fail at once instead of waiting for the holder. If the lock is obtained here,
    // closing the descriptor gives it back.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    struct stat info {};
    const bool empty = ::fstat(fd, &info) == 0 && info.st_size == 0;
    ::close(fd);
    // Free means both unlocked and emptied. An unlocked file with 5 bytes left in it still counts
    // as held, and so does one whose size can't be read.
    return held || !empty;
}

// The bridge and its media engine are process-wide, so each test has to leave none behind for the
// next.
class ZVEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        // This also covers a test that an ASSERT ended early, since TearDown still runs then. An
        // engine left alive would make the next test's `create` throw "already initialized".
        if (ZVEngine* engine = ZVEngine::sharedEngine()) {
            engine->terminate();
        }
        // Takes the spy factory away; otherwise later tests would get engines that write into this
        // test's trail.
        ZVMediaEngineInternal::setFactory({});
    }
    void spyOn(Fault fault = Fault::none) {
        // The lambda keeps its own shared pointer to the current trail. A test that replaces
        // `trail` must call this again, or the steps keep going to the old one.
        ZVMediaEngineInternal::setFactory(
            [trail = trail, fault] { return std::make_shared<SpyEngine>(trail, fault); });
    }
    // `error` may be null when the caller doesn't look at it. The bridge receives the address of
    // the fixture's clock, which outlives it because TearDown ends the engine before the members
    // are destroyed.
    bool create(const QString& profile, std::optional<AppError>* error) {
        return ZVEngine::createEngineInstanceWithApplicationProfile(profile, true, error, &clock);
    }
    orvo::ManualAppClock clock;
    std::shared_ptr<Trail> trail = std::make_shared<Trail>();
};

TEST_F(ZVEngineTest, MakesTheWrappersInOrderAndPassesEndpointEventsOn) {
    spyOn();
    std::optional<AppError> error;
    ASSERT_TRUE(create("EngineBridgeMake", &error));
    EXPECT_FALSE(error);
    ZVEngine* engine = ZVEngine::sharedEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->profile(), "EngineBridgeMake");
    EXPECT_NE(engine->networking(), nullptr);
    EXPECT_NE(engine->sipService(), nullptr);
    EXPECT_NE(engine->mediaControls(), nullptr);
    EXPECT_NE(engine->callCenter(), nullptr);
    EXPECT_NE(engine->recordingManager(), nullptr);
    EXPECT_NE(engine->transcriptionManager(), nullptr);
    EXPECT_TRUE(ZVMediaEngineInternal::isSharedMediaEngineInitialized());
    EXPECT_TRUE(lockHeld(("EngineBridgeMake")));
    EXPECT_FALSE(ZVEngine::version().isEmpty());

    // The handler comes first, so that no event of the later wrappers is missed, and the recording
    // notifications start only after the call center has added its handler.
    const std::vector<std::string> order = {"handler added",
                                            "networking",
                                            "mediaControls",
                                            "call center handler added",
                                            "recordingManager",
                                            "recordingNotificationService",
                                            "recording notifications started",
                                            "textHistorySettings",
                                            "iceFirewallTraversal"};
    // Compares neighbours only, which is enough because "less than" carries through the chain:
    // nine steps need eight comparisons.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_LT(trail->first(order[i]), trail->first(order[i + 1]))
            << order[i] << " before " << order[i + 1];
    }
    // Needed for the last step alone, which the loop would accept even if it never happened.
    EXPECT_LT(trail->first(order.back()), trail->steps.size());
    EXPECT_EQ(trail->handlersAdded, 1);

    // The registered handler posts the engine's events.
    QObject context;
    std::vector<QVariantMap> heard;
    orvo::NotificationCenter::defaultCenter().observe(
        orvo::ZVEngineAudioInputMuteStateChangedNotification, &context,
        [&](const orvo::Notification& n) {
            EXPECT_EQ(n.sender, nullptr);
            heard.push_back(n.userInfo);
        });
    // The present state is read first and then inverted, so the call is a real change whatever
    // state the engine started in.
    const bool muted = engine->mediaControls()->audioInputMute();
    engine->mediaControls()->setAudioInputMute(!muted);
    // The event may arrive after the setter has returned, so the test waits for it instead of
    // looking at once.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front().value(orvo::kZVAudioInputMuteKey), QVariant(!muted));
}

// On a private sound daemon in the test's own network: the daemon's volume
// change reaches the screens through the bridge's handler.
TEST(ZVEngineRealPeer, ASpeakerVolumeChangeArrivesWithTheNewVolume) {
    // The order counts: first the network, then the daemon, then the engine, so that the engine
    // finds this daemon when it starts.
    VELMORA_NET_ISOLATED(.veth = true);
    zor::platform::test::PulseAudioServer pulse;
    // No server address means that the daemon didn't come up on this machine; the test is then
    // skipped with the daemon's log and not counted as a failure.
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    orvo::ManualAppClock clock;
    std::optional<AppError> error;
    ASSERT_TRUE(ZVEngine::createEngineInstanceWithApplicationProfile("EngineBridgeVolume", false,
                                                                     &error, &clock));
    QObject context;
    std::vector<QVariantMap> heard;
    orvo::NotificationCenter::defaultCenter().observe(
        orvo::ZVEngineAudioOutputVolumeChangedNotification, &context,
        [&](const orvo::Notification& n) { heard.push_back(n.userInfo); });
    // Two different values, so at least one of them is a change from whatever volume the sink had
    // at the start.
    for (const qint64 volume : {40, 65}) {
        SCOPED_TRACE(volume);
        std::string output;
        heard.clear();
        ASSERT_TRUE(zor::platform::test::Pactl(
            ("set-sink-volume spk " + std::to_string(volume) + "%").c_str(), &output))
            << output;
        // Other volume events may come in between, so any matching one will do. The whole map is
        // compared: for 40% it must hold the number 40 under the volume key and nothing else.
        ASSERT_TRUE(orvo::test::waitUntil([&] {
            return std::any_of(heard.begin(), heard.end(), [&](const QVariantMap& info) {
                return info == QVariantMap{{orvo::kZVAudioOutputVolumeKey, QVariant(volume)}};
            });
        }));
    }
    // This test has no fixture, so it ends the engine itself while the local clock still exists.
    ZVEngine::sharedEngine()->terminate();
}

TEST_F(ZVEngineTest, TerminatesInReverseAndLetsTheProfileGo) {
    spyOn();
    ASSERT_TRUE(create("EngineBridgeEnd", nullptr));
    // Both texts are taken while the engine runs, to be compared with those of the second engine
    // below.
    const QString uuid = ZVEngine::endpointUUID();
    const QString agent = ZVEngine::appUserAgentString();
    EXPECT_FALSE(uuid.isEmpty());
    EXPECT_FALSE(agent.isEmpty());
    // Forgets the steps of the creation, so that `first` finds only those of the shutdown. The
    // handler counters are left alone; nothing has been removed up to here.
    trail->steps.clear();

    ZVEngine::sharedEngine()->terminate();
    EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    EXPECT_EQ(ZVMediaEngineInternal::sharedMediaEngine(), nullptr);
    // The reverse of the creation: the recording notifications stop while both handlers are still
    // registered, and the engine itself goes last, when nobody listens any more.
    const std::vector<std::string> order = {"recording notifications stop",
                                            "call center handler removed", "handler removed",
                                            "engine terminate"};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_LT(trail->first(order[i]), trail->first(order[i + 1]))
            << order[i] << " before " << order[i + 1];
    }
    EXPECT_LT(trail->first(order.back()), trail->steps.size());
    EXPECT_EQ(trail->handlersRemoved, 1);
    // Checked right after `terminate` returns, without waiting: the profile has to be free by
    // then, since a new engine may be created on it at once.
    EXPECT_FALSE(lockHeld(("EngineBridgeEnd")));
    EXPECT_EQ(ZVEngine::version(), "");

    // Made again: the kept texts stay what they were.
    ASSERT_TRUE(create("EngineBridgeEnd", nullptr));
    EXPECT_EQ(ZVEngine::endpointUUID(), uuid);
    EXPECT_EQ(ZVEngine::appUserAgentString(), agent);
}

TEST_F(ZVEngineTest, ASecondCreationThrowsAndLeavesTheFirstRunning) {
    ASSERT_TRUE(create("EngineBridgeTwice", nullptr));
    ZVEngine* first = ZVEngine::sharedEngine();
    // Caught by hand instead of with EXPECT_THROW because the name and the reason are checked too.
    // An exception of another type leaves the test body and is reported by the test framework as a
    // failure.
    try {
        create("EngineBridgeTwice", nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const orvo::ZVException& exception) {
        EXPECT_EQ(exception.name(), "ZVEngineException");
        EXPECT_EQ(exception.reason(), "ZVEngine already initialized");
    }
    // The failed attempt must neither replace the running bridge nor take the engine or the
    // profile lock away from it.
    EXPECT_EQ(ZVEngine::sharedEngine(), first);
    EXPECT_TRUE(ZVMediaEngineInternal::isSharedMediaEngineInitialized());
    EXPECT_TRUE(lockHeld(("EngineBridgeTwice")));
}

TEST_F(ZVEngineTest, AnEngineWithoutVersionLogsAndAnswersNothing) {
    orvo::test::CapturedLog log;
    // No engine has been created here, so the answer is an empty text plus exactly one line in the
    // log, not a crash.
    EXPECT_EQ(ZVEngine::version(), "");
    EXPECT_EQ(log.count("ERROR: MediaEngine is not initialized"), 1);
}

// Another process holding the profile: the application's own child.
class ProfileHolder {
public:
    // Blocks until the child has written its first output, up to 10 seconds for the start and 30
    // for the output. If either runs out, `line_` stays empty, and the caller notices because it
    // expects "up".
    explicit ProfileHolder(const QString& profile) {
        child_.start(QStringLiteral(ORVO_PROFILE_HOLDER_CHILD), {profile});
        if (child_.waitForStarted(10000) && child_.waitForReadyRead(30000)) {
            line_ = QString::fromUtf8(child_.readLine()).trimmed();
        }
    }
    ~ProfileHolder() {
        // Closing its input tells the child to end; it is killed only if it hasn't done so after
        // 30 seconds.
        child_.closeWriteChannel();
        if (!child_.waitForFinished(30000)) {
            child_.kill();
            // Waits once more after the kill, so that the process is gone before the QProcess
            // object is destroyed.
            child_.waitForFinished();
        }
    }
    const QString& line() const { return line_; }

private:
    QProcess child_;
    QString line_;
};

TEST_F(ZVEngineTest, NothingIsLeftOfAFailedStart) {
    const struct {
        const char* name;
        QString profile;
        Fault fault;
        bool holdProfile;
        bool nullRoot;
        QString domain;
        // In these rows an error of the engine keeps the engine's domain and code, while a start
        // that fails for the bridge's own reasons is reported as ZVEngineErrorDomain with code 2.
        qint64 code;
        // In the error's description ("": none; null: not looked at).
        const char* description;
    } rows[] = {
        {"profile held by another process", "EngineBridgeHeld", Fault::none, true, false,
         "ZVMEErrorDomain", 80001, "is in use by process"},
        {"malformed profile", "", Fault::none, false, false, "ZVMEErrorDomain", -1, nullptr},
        {"no engine root", "EngineBridgeNoRoot", Fault::none, false, true, "ZVEngineErrorDomain", 2,
         ""},
        {"no endpoint after the start", "EngineBridgeNoEndpoint", Fault::noEndpoint, false, false,
         "ZVEngineErrorDomain", 2, "Failed to initialize Media Engine"},
        {"a facade call throws after the start", "EngineBridgeThrows", Fault::traversalThrows,
         false, false, "ZVEngineErrorDomain", 2, "Failed to initialize Media Engine"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new trail for each row, made before `spyOn` copies the pointer; the counts below
        // therefore belong to this row alone.
        trail = std::make_shared<Trail>();
        if (row.nullRoot) {
            ZVMediaEngineInternal::setFactory([] { return std::shared_ptr<ZVMEMediaEngine>(); });
        } else {
            spyOn(row.fault);
        }
        std::optional<ProfileHolder> holder;
        if (row.holdProfile) {
            // The child must own the profile before the bridge tries to start, hence the check for
            // "up" ahead of `create`.
            holder.emplace(row.profile);
            ASSERT_EQ(holder->line(), "up");
        }
        std::optional<AppError> error;
        EXPECT_FALSE(create(row.profile, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, row.domain);
        EXPECT_EQ(error->code, row.code);
        const QString description =
            error->userInfo.value(orvo::kLocalizedDescriptionKey).toString();
        if (!row.description) {
        } else if (*row.description) {
            EXPECT_TRUE(description.contains(row.description)) << description.toStdString();
        } else {
            EXPECT_EQ(description, "");
        }
        EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
        EXPECT_EQ(ZVMediaEngineInternal::sharedMediaEngine(), nullptr);
        EXPECT_FALSE(ZVMediaEngineInternal::isSharedMediaEngineInitialized());
        // Only the row with the throwing call gets far enough to register the handler: one added,
        // one removed. In the others the start ends earlier and both counts stay at 0.
        EXPECT_EQ(trail->handlersAdded, row.fault == Fault::traversalThrows ? 1 : 0);
        EXPECT_EQ(trail->handlersRemoved, trail->handlersAdded);
        // An empty profile name can't be started again either, so the retry below makes no sense
        // for it.
        if (row.profile.isEmpty()) {
            continue;
        }
        // For the held profile the lock still belongs to the child at this point, so it can't be
        // expected to be free.
        if (!row.holdProfile) {
            EXPECT_FALSE(lockHeld((row.profile)));
        }
        // The profile is free again once its holder went.
        holder.reset();
        // The retry runs on an engine without the fault. Its success shows that the failed start
        // left neither a shared engine nor a lock in the way.
        ZVMediaEngineInternal::setFactory({});
        std::optional<AppError> again;
        EXPECT_TRUE(create(row.profile, &again)) << (again ? again->code : 0);
        if (ZVEngine* engine = ZVEngine::sharedEngine()) {
            // Ends the engine of the retry; otherwise the next row's `create` would throw instead
            // of returning an error.
            engine->terminate();
        }
    }
}

TEST_F(ZVEngineTest, AnEngineStartedElsewhereIsRefusedAndLeftRunning) {
    std::optional<AppError> rootError;
    // Starts the shared engine directly, behind the bridge's back. The bridge must then refuse it
    // and, as it didn't start that engine, must not shut it down while cleaning up.
    const auto root = ZVMediaEngineInternal::createSharedMediaEngineWithProfile(
        "EngineBridgeElsewhere", &rootError);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(rootError);
    std::optional<AppError> error;
    EXPECT_FALSE(create("EngineBridgeElsewhere", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "ZVEngineErrorDomain");
    EXPECT_EQ(error->code, 2);
    EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    EXPECT_EQ(ZVMediaEngineInternal::sharedMediaEngine(), root);
    EXPECT_TRUE(root->isInitialized());
    EXPECT_TRUE(lockHeld("EngineBridgeElsewhere"));
    // A second request hands out the same root.
    EXPECT_EQ(ZVMediaEngineInternal::createSharedMediaEngineWithProfile("Other", nullptr), root);
    // Has to be called here because TearDown only ends a bridge, and there is none. The test still
    // holds `root`, so the engine stops because it is told to, not because the last reference
    // went.
    ZVMediaEngineInternal::releaseSharedMediaEngine();
    EXPECT_FALSE(root->isInitialized());
    EXPECT_FALSE(lockHeld("EngineBridgeElsewhere"));
}

TEST_F(ZVEngineTest, TheMediaEngineRootBeforeAndAfterItsStart) {
    // An object of the test's own, not the shared one, so its start and end leave the shared
    // engine alone.
    ZVMediaEngineInternal internal;
    EXPECT_FALSE(internal.isInitialized());
    EXPECT_EQ(internal.endpoint(), nullptr);
    // This object knows its version before the start, unlike ZVEngine::version(), which answers an
    // empty text without an engine.
    EXPECT_FALSE(internal.version().isEmpty());
    EXPECT_EQ(internal.applicationProfile(), "");
    // An empty optional means success, so "false" is the good result here and for `terminate`
    // below.
    ASSERT_FALSE(internal.initialize("EngineBridgeRoot"));
    EXPECT_TRUE(internal.isInitialized());
    EXPECT_NE(internal.endpoint(), nullptr);
    EXPECT_EQ(internal.endpoint(), internal.endpoint());
    // After the start this is the path of the settings file and no longer just the name that was
    // passed in.
    EXPECT_TRUE(internal.applicationProfile().endsWith("EngineBridgeRoot/settings.conf"));
    // Refused: still initialized.
    const std::optional<AppError> again = internal.initialize("EngineBridgeRoot");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 80000);
    EXPECT_TRUE(internal.isInitialized());
    EXPECT_FALSE(internal.terminate());
    EXPECT_FALSE(internal.isInitialized());
    EXPECT_EQ(internal.endpoint(), nullptr);
    EXPECT_FALSE(lockHeld(("EngineBridgeRoot")));
}

}  // namespace
