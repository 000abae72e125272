/*
 * Drives a recording session through its states on a fake media side, a fake free-space value and
 * a clock the tests advance themselves. The session lives on the dispatcher thread, so the helpers
 * wrap each access in SyncCall, which returns when the work is done. Every state change is
 * delivered twice, through the signal and through the handler, and both land in one log so that
 * their order can be compared. A typical test makes a session, brings it into a state, clears the
 * logs with Forget, gives one command, and then compares result, state, announcements and media
 * calls.
 */
#include "recording/Session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DetailsHooks.h"
#include "DispatcherFixture.h"
#include "FakeRecordable.h"
#include "LogCapture.h"
#include "TestFiles.h"

namespace {

using recording::Session;
using recording::test::FakeFreeSpace;
using recording::test::FakeRecordable;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = FakeFreeSpace::kMiB;

// One delivery of a state change. Both kinds of delivery share this type and one list, so a
// comparison covers their relative order too.
struct Announcement {
    std::string from;  // "signal" or "handler"
    // As used in the expected pairs: 0 idle, 1 recording, 2 paused, 3 stopped.
    int state;
    // 0 for no reason, 1 for insufficient disk space.
    int reason;
    bool operator==(const Announcement&) const = default;
};

// Lets a failed comparison print readable entries, such as signal(2,1) for a pause for lack of
// space.
std::ostream& operator<<(std::ostream& out, const Announcement& a) {
    return out << a.from << '(' << a.state << ',' << a.reason << ')';
}

class AnnouncementLog : public recording::SessionEventHandler {
public:
    void OnStateChanged(KDRecordingSessionState state, KDRSSReasonCode reason) override {
        entries.push_back({"handler", state, reason});
    }
    // Written on the dispatcher thread, also by the signal callback in Make, so it has to be read
    // and cleared there.
    std::vector<Announcement> entries;
};

// Both deliveries of each change, signal first.
std::vector<Announcement> Both(std::initializer_list<std::pair<int, int>> changes) {
    std::vector<Announcement> out;
    // The pair {2, 1} gives signal(2,1) and then handler(2,1), so n changes give 2n entries.
    for (const auto& [state, reason] : changes) {
        out.push_back({"signal", state, reason});
        out.push_back({"handler", state, reason});
    }
    return out;
}

class SessionTest : public zor::net::test::DispatcherFixture {
protected:
    // The directory exists but holds no session.mp4, so a test that needs the file has to write
    // it.
    void SetUp() override { m_location = m_dir.MakeDirectory("2021-03-04 09.05.07 Orvo Meeting"); }

    void TearDown() override {
        // The session has to be destroyed on its own thread. A test that has already reset it
        // leaves a null pointer, for which this does nothing.
        m_dispatcher->SyncCall([this] { m_session.reset(); });
    }

    // A stored session begins in Stopped, a new one in Idle. Calling this again replaces the
    // previous session on the dispatcher thread but leaves the log as it is, so earlier entries
    // stay until Forget.
    void Make(bool stored = false) {
        m_dispatcher->SyncCall([this, stored] {
            m_session = stored ? Session::load_stored(m_media, m_location)
                               : Session::create_new(m_media, m_location);
            // The handler is registered before the signal is connected, yet the signal is expected
            // first: the order comes from the session, not from who registered earlier.
            m_session->AddHandler(&m_log);
            m_session->connect(
                [this](Session* session, KDRecordingSessionState state, KDRSSReasonCode reason) {
                    // The signal has to name the session that changed, not just any session.
                    EXPECT_EQ(session, m_session.get());
                    m_log.entries.push_back({"signal", state, reason});
                });
        });
    }

    // Runs one command by name and returns its result, so that the table in Transitions can list
    // commands as text. The reference capture is fine because SyncCall waits for the lambda.
    bool Do(const std::string& command) {
        return m_dispatcher->SyncCall([this, &command] {
            if (command == "Start") {
                return m_session->Start();
            }
            if (command == "Pause") {
                return m_session->Pause();
            }
            // The lower-case pause takes a reason, which is then announced with the change; Pause
            // has none.
            if (command == "PauseForSpace") {
                return m_session->pause(KDRSSRC_InsufficientDiskSpace);
            }
            if (command == "Stop") {
                return m_session->Stop();
            }
            ADD_FAILURE() << "unknown command " << command;
            return false;
        });
    }

    KDRecordingSessionState State() {
        return m_dispatcher->SyncCall([this] { return m_session->GetState(); });
    }

    std::vector<Announcement> Announced() {
        return m_dispatcher->SyncCall([this] { return m_log.entries; });
    }

    // Clears what was recorded but leaves the session's state and timers alone, so the checks that
    // follow see only what happens next.
    void Forget() {
        m_dispatcher->SyncCall([this] { m_log.entries.clear(); });
        m_media.ClearCalls();
    }

    std::string StartCall() const { return "start:" + m_location + "/session.mp4"; }

    zor::test::TempDir m_dir;
    std::string m_location;
    FakeFreeSpace m_space;
    FakeRecordable m_media;
    AnnouncementLog m_log;
    // Declared last and so destroyed first: the media side and the log it refers to outlive it.
    std::unique_ptr<Session> m_session;
};

// Each row is one state and one command. For "paused start, volume full", Start and Pause run with
// plenty of space, then the space drops to 200 MiB. Start returns false, the session stays paused,
// {2, 1} is announced again, and the media side is never asked to resume.
TEST_F(SessionTest, Transitions) {
    struct Case {
        const char* name;
        bool stored;
        // Commands that bring the session into the starting state; each has to succeed.
        std::vector<std::string> setup;
        const char* command;
        // Like start_fails, applied only after the setup, which always runs with enough space and
        // a working media side.
        bool low_space;
        bool start_fails;
        bool result;
        KDRecordingSessionState state;
        std::vector<std::pair<int, int>> announced;
        std::vector<std::string> media;  // "START" stands for the start call with the file
    };
    const Case cases[] = {
        {"idle start",
         false,
         {},
         "Start",
         false,
         false,
         true,
         KDRSS_Recording,
         {{1, 0}},
         {"START"}},
        {"idle start refused", false, {}, "Start", false, true, false, KDRSS_Idle, {}, {"START"}},
        // Nothing was started: a pause is refused, a stop leaves the media side
        // alone.
        {"idle pause", false, {}, "Pause", false, false, false, KDRSS_Idle, {}, {}},
        {"idle stop", false, {}, "Stop", false, false, true, KDRSS_Stopped, {{3, 0}}, {}},
        {"recording start", false, {"Start"}, "Start", false, false, true, KDRSS_Recording, {}, {}},
        {"recording pause",
         false,
         {"Start"},
         "Pause",
         false,
         false,
         true,
         KDRSS_Paused,
         {{2, 0}},
         {"pause"}},
        {"recording pause for space",
         false,
         {"Start"},
         "PauseForSpace",
         false,
         false,
         true,
         KDRSS_Paused,
         {{2, 1}},
         {"pause"}},
        {"recording stop",
         false,
         {"Start"},
         "Stop",
         false,
         false,
         true,
         KDRSS_Stopped,
         {{3, 0}},
         {"stop"}},
        {"paused start",
         false,
         {"Start", "Pause"},
         "Start",
         false,
         false,
         true,
         KDRSS_Recording,
         {{1, 0}},
         {"resume"}},
        {"paused start, volume full",
         false,
         {"Start", "Pause"},
         "Start",
         true,
         false,
         false,
         KDRSS_Paused,
         {{2, 1}},
         {}},
        {"paused pause",
         false,
         {"Start", "Pause"},
         "Pause",
         false,
         false,
         true,
         KDRSS_Paused,
         {},
         {}},
        {"paused pause for space",
         false,
         {"Start", "Pause"},
         "PauseForSpace",
         false,
         false,
         true,
         KDRSS_Paused,
         {},
         {}},
        {"paused stop",
         false,
         {"Start", "Pause"},
         "Stop",
         false,
         false,
         true,
         KDRSS_Stopped,
         {{3, 0}},
         {"stop"}},
        {"stopped start",
         false,
         {"Start", "Stop"},
         "Start",
         false,
         false,
         false,
         KDRSS_Stopped,
         {},
         {}},
        {"stopped pause",
         false,
         {"Start", "Stop"},
         "Pause",
         false,
         false,
         false,
         KDRSS_Stopped,
         {},
         {}},
        {"stopped stop",
         false,
         {"Start", "Stop"},
         "Stop",
         false,
         false,
         true,
         KDRSS_Stopped,
         {},
         {}},
        {"stored start", true, {}, "Start", false, false, false, KDRSS_Stopped, {}, {}},
        {"stored pause", true, {}, "Pause", false, false, false, KDRSS_Stopped, {}, {}},
        {"stored stop", true, {}, "Stop", false, false, true, KDRSS_Stopped, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have left little space or a refusing media side, so both are set
        // back before the setup runs.
        m_space.Set(100000 * kMiB);
        m_media.SetStartResult(true);
        Make(c.stored);
        for (const std::string& step : c.setup) {
            ASSERT_TRUE(Do(step));
        }
        // Drops the traces of the setup, so the row lists only what its own command causes.
        Forget();
        // 200 MiB lies below the 250 MiB a session needs to resume.
        m_space.Set(c.low_space ? 200 * kMiB : 100000 * kMiB);
        m_media.SetStartResult(!c.start_fails);

        EXPECT_EQ(Do(c.command), c.result);
        EXPECT_EQ(State(), c.state);
        std::vector<std::pair<int, int>> announced(c.announced.begin(), c.announced.end());
        std::vector<Announcement> expected;
        for (const auto& change : announced) {
            const auto both = Both({change});
            expected.insert(expected.end(), both.begin(), both.end());
        }
        EXPECT_EQ(Announced(), expected);
        std::vector<std::string> media;
        for (const std::string& call : c.media) {
            // The path in the start call depends on the temporary directory and is known only at
            // run time, so the table uses a placeholder.
            media.push_back(call == "START" ? StartCall() : call);
        }
        EXPECT_EQ(m_media.Calls(), media);
        m_dispatcher->SyncCall([&] {
            // An idle session is neither active nor saved: active means recording or paused, saved
            // means stopped.
            const bool active = c.state == KDRSS_Recording || c.state == KDRSS_Paused;
            EXPECT_EQ(m_session->IsActive(), active);
            EXPECT_EQ(m_session->is_active(), active);
            EXPECT_EQ(m_session->is_paused(), c.state == KDRSS_Paused);
            EXPECT_EQ(m_session->is_saved(), c.state == KDRSS_Stopped);
            // Ends the session on its own thread, so the next row starts without one.
            m_session.reset();
        });
    }
}

// A new session is never paused: it stays Idle and announces nothing, and
// its first Start starts the media side.
TEST_F(SessionTest, APauseBeforeTheStartIsRefused) {
    Make();
    EXPECT_FALSE(Do("Pause"));
    EXPECT_EQ(State(), KDRSS_Idle);
    EXPECT_TRUE(Announced().empty());
    EXPECT_TRUE(m_media.Calls().empty());
    EXPECT_TRUE(Do("Start"));
    EXPECT_EQ(State(), KDRSS_Recording);
    EXPECT_EQ(Announced(), Both({{1, 0}}));
    EXPECT_EQ(m_media.Calls(), std::vector<std::string>{StartCall()});
    m_dispatcher->SyncCall([&] { m_session.reset(); });
}

// Both sessions use the same media object. Stopping or destroying the one that never started must
// neither stop the media side nor remove the failure listener, because both belong to the session
// that is recording.
TEST_F(SessionTest, AnUnstartedSessionLeavesAnotherOnesRecordingAlone) {
    Make();
    std::unique_ptr<Session> other;
    m_dispatcher->SyncCall([&] {
        other =
            Session::create_new(m_media, m_dir.MakeDirectory("2021-03-04 09.05.08 Orvo Meeting"));
        ASSERT_TRUE(m_session->Start());
        m_media.ClearCalls();
        EXPECT_FALSE(other->Pause());
        EXPECT_TRUE(other->Stop());
        EXPECT_TRUE(m_media.HasFailureListener());  // still the recording one's
        EXPECT_EQ(m_session->GetState(), KDRSS_Recording);
        // Destroyed before the calls are checked below, so the check covers the destructor as
        // well.
        other.reset();
    });
    EXPECT_TRUE(m_media.Calls().empty());
}

// With a listener left behind, a later failure of the media side would reach a session that isn't
// recording.
TEST_F(SessionTest, RefusedStartLeavesNoFailureListener) {
    Make();
    m_media.SetStartResult(false);
    EXPECT_FALSE(Do("Start"));
    EXPECT_FALSE(m_media.HasFailureListener());
}

// The location serves as the session's key and as the directory of its file, so an empty one is
// refused by the constructor.
TEST_F(SessionTest, QueriesAndConstruction) {
    Make();
    m_dispatcher->SyncCall([this] {
        EXPECT_EQ(m_session->GetState(), KDRSS_Idle);
        EXPECT_EQ(m_session->SessionType(), KDRST_LocalFiles);
        EXPECT_EQ(m_session->Key(), m_location);
        EXPECT_EQ(m_session->get_session_filename(), m_location + "/session.mp4");
        try {
            Session empty(m_media, "", false);
            ADD_FAILURE() << "an empty location was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "RecordingSession: location parameter is empty!!!");
        }
    });
}

TEST_F(SessionTest, TransitionsAreLogged) {
    zor::net::test::LogCapture log("recording.session", zor::log::Priority::Debug);
    Make();
    ASSERT_TRUE(Do("Start"));
    ASSERT_TRUE(Do("Pause"));
    // Removes the messages of the first start and the pause, so the count below covers the resume
    // alone.
    log.Clear();
    ASSERT_TRUE(Do("Start"));
    EXPECT_EQ(log.Count("State transition: Paused -> Recording."), 1u);
}

// Follows one session through the whole cycle: a check that passes, one that pauses, a refused
// resume, a successful resume, and a check by the timer armed again.
TEST_F(SessionTest, FreeSpaceIsCheckedEveryMinuteWhileRecording) {
    zor::net::test::LogCapture log("recording.session", zor::log::Priority::Warn);
    Make();
    ASSERT_TRUE(Do("Start"));
    Forget();
    Advance(60s);  // plenty of room: armed again
    EXPECT_EQ(State(), KDRSS_Recording);

    // One byte below the limit. The log rounds down to whole megabytes, which is why it says
    // 249Mb.
    m_space.Set(250 * kMiB - 1);
    // The second check is due 60 seconds after the first, so nothing may happen after 59, although
    // the space is already too low.
    Advance(59s);
    EXPECT_EQ(State(), KDRSS_Recording);
    Advance(1s);
    EXPECT_EQ(State(), KDRSS_Paused);
    EXPECT_EQ(Announced(), Both({{2, 1}}));
    EXPECT_EQ(m_media.Calls(), std::vector<std::string>{"pause"});
    EXPECT_EQ(log.Count("Insufficient disk space (required - 250Mb, available - 249Mb). We have to "
                        "pause the recording session."),
              1u);

    // Paused for space: the timer stays idle and a resume is refused.
    Advance(180s);
    // Three more minutes without space bring no second pause, since a paused session has no check
    // running.
    EXPECT_EQ(m_media.Calls().size(), 1u);
    // A refused resume leaves the state as it was but still announces {2, 1} again, so listeners
    // learn why nothing happened.
    EXPECT_FALSE(Do("Start"));
    EXPECT_EQ(log.Count("Cannot resume recording session. Insufficient disk space (required - "
                        "250Mb, available - 249Mb)."),
              1u);
    EXPECT_EQ(Announced(), Both({{2, 1}, {2, 1}}));

    // Exactly the minimum is enough again.
    m_space.Set(250 * kMiB);
    EXPECT_TRUE(Do("Start"));
    EXPECT_EQ(m_media.Calls(), (std::vector<std::string>{"pause", "resume"}));
    // The resume has to start the timer afresh; otherwise the recording would go on until the
    // volume was full.
    m_space.Set(10 * kMiB);
    Advance(60s);
    EXPECT_EQ(State(), KDRSS_Paused);
}

// Covers both ways of ending the check. With only 1 MiB left, a timer still running after Pause or
// Stop would announce something within two minutes.
TEST_F(SessionTest, NoCheckAfterPauseOrStop) {
    Make();
    ASSERT_TRUE(Do("Start"));
    ASSERT_TRUE(Do("Pause"));
    m_space.Set(kMiB);
    Forget();
    Advance(120s);
    EXPECT_TRUE(Announced().empty());
    // Room is needed again here, because a resume is refused when space is low.
    m_space.Set(100000 * kMiB);
    ASSERT_TRUE(Do("Start"));
    ASSERT_TRUE(Do("Stop"));
    m_space.Set(kMiB);
    Forget();
    Advance(120s);
    EXPECT_TRUE(Announced().empty());
    EXPECT_TRUE(m_media.Calls().empty());
}

// Running out of space and exceeding a quota are both announced as insufficient disk space; any
// other error, and 0, gives a stop without a reason. The media side is still told to stop,
// although it has already ended writing by itself.
TEST_F(SessionTest, WritingEndedOnItsOwnStopsTheSession) {
    struct Case {
        int error_number;
        int reason;
    };
    const Case cases[] = {{ENOSPC, 1}, {EDQUOT, 1}, {EIO, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error_number);
        Make();
        EXPECT_FALSE(m_media.HasFailureListener());  // only while active
        ASSERT_TRUE(Do("Start"));
        Forget();
        ASSERT_TRUE(m_media.Fail(c.error_number));  // from this thread, not the dispatcher
        // The failure is reported on the test's thread and handled later on the dispatcher, so the
        // state may be read only after this.
        Settle();
        EXPECT_EQ(State(), KDRSS_Stopped);
        EXPECT_EQ(Announced(), Both({{3, c.reason}}));
        EXPECT_EQ(m_media.Calls(), std::vector<std::string>{"stop"});
        EXPECT_FALSE(m_media.HasFailureListener());
        m_space.Set(kMiB);
        Advance(60s);  // no check timer left behind
        // Still the two deliveries of the one stop.
        EXPECT_EQ(Announced().size(), 2u);
        m_space.Set(100000 * kMiB);
        m_dispatcher->SyncCall([this] { m_session.reset(); });
    }
}

// The listener stays in place during a pause, so a failure then takes the session from Paused
// straight to Stopped.
TEST_F(SessionTest, FailureReportedWhilePausedStopsToo) {
    Make();
    ASSERT_TRUE(Do("Start"));
    ASSERT_TRUE(Do("Pause"));
    Forget();
    ASSERT_TRUE(m_media.Fail(ENOSPC));
    Settle();
    EXPECT_EQ(Announced(), Both({{3, 1}}));
}

// The report is queued for the dispatcher while the dispatcher is still busy with this lambda, so
// it runs only after the session is gone. It must then do nothing instead of reaching a destroyed
// object.
TEST_F(SessionTest, FailureReportPendingWhenTheSessionGoesIsDropped) {
    Make();
    ASSERT_TRUE(Do("Start"));
    m_dispatcher->SyncCall([this] {
        // Posted behind this handler, which then destroys the session.
        EXPECT_TRUE(m_media.Fail(ENOSPC));
        m_session.reset();
    });
    Settle();
    EXPECT_FALSE(m_media.HasFailureListener());
    // Only the start is there: neither the dropped report nor the destruction of the active
    // session has called stop.
    EXPECT_EQ(m_media.Calls(), (std::vector<std::string>{StartCall()}));
}

// The hook changes the state from inside the media call, before Start sets it itself. That second
// change has the same state and no reason, so it is ignored. A pause for space does carry a reason
// and is announced a second time: first {2, 0} from the hook, then {2, 1}.
TEST_F(SessionTest, MediaCallThatAlreadyMovedTheStateIsAnnouncedOnce) {
    Make();
    m_media.SetDuringCall(
        [this](const std::string&) { m_session->set_state(KDRSS_Recording, KDRSSRC_None); });
    ASSERT_TRUE(Do("Start"));
    EXPECT_EQ(Announced(), Both({{1, 0}}));

    // With a reason the pause is announced again.
    m_media.SetDuringCall(
        [this](const std::string&) { m_session->set_state(KDRSS_Paused, KDRSSRC_None); });
    ASSERT_TRUE(Do("PauseForSpace"));
    EXPECT_EQ(Announced(), Both({{1, 0}, {2, 0}, {2, 1}}));
}

// The first call repeats Idle without a reason and is dropped; the second repeats it with one and
// gives {0, 1}. The third moves Idle to Paused, which Pause would refuse: set_state checks no
// transitions and never touches the media side.
TEST_F(SessionTest, SetStateWithoutReasonIgnoresTheSameState) {
    Make();
    m_dispatcher->SyncCall([this] {
        m_session->set_state(KDRSS_Idle, KDRSSRC_None);
        m_session->set_state(KDRSS_Idle, KDRSSRC_InsufficientDiskSpace);
        m_session->set_state(KDRSS_Paused, KDRSSRC_None);
    });
    EXPECT_EQ(Announced(), Both({{0, 1}, {2, 0}}));
    EXPECT_TRUE(m_media.Calls().empty());
}

// Play needs a stopped session and an existing file, while Open falls back to the directory if
// there is no file. The opens are thus the directory first, then the file twice, once from Play
// and once from Open.
TEST_F(SessionTest, OpenAndPlay) {
    recording::test::CapturedOpens opens;
    const std::string file = m_location + "/session.mp4";
    Make(true);
    m_dispatcher->SyncCall([&] {
        EXPECT_FALSE(m_session->Play());  // no file
        EXPECT_TRUE(m_session->Open());   // the directory
    });
    // Written at the session's own location while it is already loaded, so the file has to be
    // looked for at each call and not once at loading.
    m_dir.Write("2021-03-04 09.05.07 Orvo Meeting/session.mp4", "mp4");
    m_dispatcher->SyncCall([&] {
        EXPECT_TRUE(m_session->Play());
        EXPECT_TRUE(m_session->Open());
    });
    EXPECT_EQ(opens.Paths(), (std::vector<std::string>{m_location, file, file}));

    Make(false);  // not Stopped: Play refuses even with a file
    m_dispatcher->SyncCall([&] {
        EXPECT_FALSE(m_session->Play());
        EXPECT_TRUE(m_session->Open());
    });
    // One more than before: the Open of the idle session. The refused Play has added nothing.
    EXPECT_EQ(opens.Paths().size(), 4u);
    EXPECT_EQ(State(), KDRSS_Idle);
}

}  // namespace
