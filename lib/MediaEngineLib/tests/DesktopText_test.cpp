// Real-time text of a desktop call: the text service's history and ids, the
// text manager's events, the transcript settings and files, and two services
// talking over the landed text channels on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include "FilterGraphs/TextChannel.h"
#include "LogCapture.h"
#include "LoopbackCall.h"
#include "TestFiles.h"
#include "ThreadNames.h"
#include "endpoint/DesktopTextManager.h"
#include "endpoint/TextHistory.h"
#include "endpoint/TextHistorySettings.h"
#include "endpoint/desktop_text_service.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/ReleaseOffThread.h"
#include "zor/t140/message.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using endpoint::desktop_text_service;
using endpoint::DesktopTextManager;
using endpoint::DesktopTextManagerEventHandler;
using endpoint::TextHistory;
using endpoint::TextHistorySettings;
using zor::test::ListNames;
using zor::test::ReadWholeFile;
using zor::test::TempDir;
using zor::test::WriteWholeFile;

// The bit that point-to-point mode adds to the id of a message sent from this side. The tests set
// it to build a local id and clear it with `& ~kLocal` to get the id the far side sees: 0x4000FFFF
// becomes 65535.
constexpr int kLocal = endpoint::p2p_message_strategy::kLocalIdBit;

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    // The old value is copied into a string before Apply runs, because the buffer getenv returns
    // may change once the environment is modified. m_old stays nullopt when the variable was not
    // set, so the destructor unsets it again instead of leaving an empty value behind.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        Apply(value);
    }
    ~ScopedEnv() { Apply(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // tzset runs after each change because localtime_r is not required to look at TZ by itself;
    // without it a scope that sets TZ could still format times in the previous zone.
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
        ::tzset();
    }
    // Only the pointer is kept, so the name must outlive the scope. The callers here pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// One handler callback, flattened so that a whole sequence can be compared with ==. Parts a
// callback lacks stay empty: an edit has no author, and a save has neither author nor text and
// carries its KDTextHistoryError in id.
struct Event {
    char kind;  // 'n' new, 'e' edited, 's' saved
    std::string author;
    long id;
    std::string text;
    friend bool operator==(const Event&, const Event&) = default;
};

// Lets gtest print readable events when a comparison fails. It has to stay in the namespace of
// Event to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << " [" << e.author << "] " << e.id << " '" << e.text << "'";
}

// What a text manager raised, from whichever thread raised it.
class RecordingHandler : public DesktopTextManagerEventHandler {
public:
    void OnIncomingMsg(const std::string& author, long id, const std::string& text) override {
        Add({'n', author, id, text});
    }
    void OnIncomingMsgEdited(long id, const std::string& text) override {
        Add({'e', "", id, text});
    }
    void OnHistorySave(KDTextHistoryError result,
                       const std::shared_ptr<TextHistory>& history) override {
        // Stored before Add takes the mutex, so a thread that has seen the 's' event through
        // WaitFor or Get also sees this pointer. Reading it earlier from another thread is not
        // synchronized.
        lastHistory = history;
        Add({'s', "", static_cast<long>(result), ""});
    }

    // The count is the total since the handler was made, not the number of new events: a test that
    // has already waited for 2 waits for 3 to see one more. Returns false when the timeout passes
    // first.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 5s) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can compare it while other threads go on
    // adding events.
    std::vector<Event> Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::shared_ptr<TextHistory> lastHistory;

private:
    void Add(Event e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
        m_cv.notify_all();
    }
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<Event> m_events;
};

// A service with a connected manager and its recording handler.
struct TextSide {
    // The handler is registered before the manager is connected, so no event can be raised between
    // the two steps and go unrecorded.
    TextSide() {
        manager->AddHandler(&handler);
        manager->connect_with(service);
    }
    ~TextSide() {
        manager->disconnect_from(service);
        manager->RemoveHandler(&handler);
    }
    // The service's history as the handler saw it come in.
    void Receive(const std::string& author, int id, const std::string& text) {
        // Enters the service by its event entry point, as if a channel had delivered the message.
        // The message is queued and recorded on the service's own thread, so callers wait on the
        // handler before they look at the history.
        service->on_new_message_event(author, id, text);
    }

    // Declared first so that it is destroyed last, after the manager and the service that can
    // still lead to it.
    RecordingHandler handler;
    std::shared_ptr<desktop_text_service> service = std::make_shared<desktop_text_service>();
    std::shared_ptr<DesktopTextManager> manager = std::make_shared<DesktopTextManager>();
};

// The settings section of a settings file of its own.
zor::base::SettingsIO Store() {
    // Static, so the directory outlives every SettingsIO handed out and is removed only when the
    // process ends.
    static TempDir files;
    // Numbers the files settings0.conf, settings1.conf and so on. A value written through one
    // store is therefore not seen by another, even under the same profile name.
    static int n = 0;
    return zor::base::SettingsIO::CreateFileSettingsIO(
               files.Path("settings" + std::to_string(n++) + ".conf"))
        .CreateSubkeySettingsIO(TextHistorySettings::SETTINGS_KEY);
}

// Each call opens a new store, so two results share no values even when the profile is the same. A
// test that needs to prepare stored keys builds its TextHistorySettings from its own Store()
// instead.
std::shared_ptr<TextHistorySettings> Settings(const std::string& profile = "work") {
    return std::make_shared<TextHistorySettings>(profile, Store());
}

// Formats in the zone currently in force, so the result matches names and times the code under
// test writes in local time. strftime returns the length written, or 0 if the text does not fit in
// 64 bytes, which gives an empty string here.
std::string LocalText(t140::history_clock::time_point when, const char* format) {
    const std::time_t t = t140::history_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// Example: At(9, 15, 2) adds 32400 + 900 + 2 = 33302 seconds to midnight, which prints as 09:15:02
// when TZ is UTC.
t140::history_time At(int h, int m, int s) {
    // 2024-03-05 in UTC.
    return t140::history_time(std::chrono::seconds(1709596800 + h * 3600 + m * 60 + s));
}

// ---- worked values

TEST(DesktopTextValuesTest, MessageIdsWrapAfter65535) {
    int id = 0;
    // The id counter is shared by the whole process, so the tests that ran earlier decide where it
    // stands. 70000 steps are more than one full round of 65535 ids, so 65535 must turn up, and
    // the bound ends the loop if it never does.
    for (int i = 0; i < 70000 && id != 65535; ++i) {
        id = t140::message::gen_id();
    }
    ASSERT_EQ(id, 65535);
    EXPECT_EQ(t140::message::gen_id(), 1);
    EXPECT_EQ(t140::message::gen_id(), 2);
}

TEST(DesktopTextValuesTest, TranscriptLinesFollowTheHistory) {
    // The saver prints local times, so the zone is fixed to make the expected texts hold on any
    // machine.
    ScopedEnv tz("TZ", "UTC");
    struct Case {
        const char* name;
        // A vector of pairs keeps the order written in the table, which becomes the order of
        // appearance. It differs from numeric order on purpose of the second case, where
        // 0x40000002 comes before 1.
        std::vector<std::pair<int, t140::message_record>> records;
        std::string expected;
    };
    // Each record gives a line "begin - end [author]:", then the text, then one added line feed.
    // The text's own line ends stay, so "three\r\n" ends as "three\r\n\n", and an empty text
    // leaves an empty line.
    const std::vector<Case> cases = {
        {"one message",
         {{3, {At(9, 15, 2), At(9, 15, 40), "Desk 3", "Good morning."}}},
         "09:15:02 - 09:15:40 [Desk 3]:\nGood morning.\n"},
        {"in first-appearance order, text with line feeds, UTF-8 as stored",
         {{0x40000002, {At(23, 59, 59), At(23, 59, 59), "Zoë", "one\ntwo"}},
          {1, {At(0, 0, 1), At(0, 0, 5), "Bob", "three\r\n"}}},
         "23:59:59 - 23:59:59 [Zoë]:\none\ntwo\n00:00:01 - 00:00:05 [Bob]:\nthree\r\n\n"},
        {"negative ids are left out",
         {{-4, {At(8, 0, 0), At(8, 0, 0), "x", "hidden"}}, {7, {At(8, 0, 1), At(8, 0, 2), "", ""}}},
         "08:00:01 - 08:00:02 []:\n\n"},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        t140::message_history history;
        for (const auto& [id, record] : c.records) {
            // A history needs both parts filled: records finds a message by id, order holds the
            // ids in the sequence in which the transcript lists them.
            history.records.emplace(id, record);
            history.order.push_back(id);
        }
        // Every case gets a new path, since the saver refuses one that exists.
        const std::string path = dir.Path("t" + std::to_string(n++));
        ASSERT_TRUE(t140::raw_text_saver().write_history(history, path)) << c.name;
        EXPECT_EQ(ReadWholeFile(path), c.expected) << c.name;
        // An existing path is declined and kept as it is.
        EXPECT_FALSE(t140::raw_text_saver().write_history(t140::message_history{}, path));
        EXPECT_EQ(ReadWholeFile(path), c.expected) << c.name;
    }
}

TEST(DesktopTextValuesTest, FileNamesAndDefaultRoot) {
    EXPECT_EQ(endpoint::details::get_file_ext(KDTDT_PlainText), ".txt");
    EXPECT_EQ(endpoint::details::make_history_filename(KDTDT_PlainText), "transcription.txt");
    {
        ScopedEnv home("HOME", "/home/ann");
        EXPECT_EQ(endpoint::details::default_history_storage_path("work"),
                  "/home/ann/Documents/Orvo Transcriptions/work");
    }
    // The first value unsets HOME and the second sets it to an empty string. Both must give an
    // empty root, not a path such as "/Documents/..." built on nothing.
    for (const std::optional<std::string>& none : {std::optional<std::string>(), {""}}) {
        ScopedEnv home("HOME", none);
        EXPECT_EQ(endpoint::details::default_history_storage_path("work"), "");
    }
}

// ---- the service's history, without a channel

TEST(DesktopTextServiceTest, HistoryRecordsFirstAppearanceAndEdits) {
    TextSide side;
    side.Receive("bob", 7, "hi");
    side.Receive("carol", 9, "hey");
    side.service->on_message_edited_event(7, "hi!");
    side.service->on_message_edited_event(42, "unknown");  // nothing, the queue goes on
    // A repeated id is announced again as stored and changes nothing.
    side.Receive("mallory", 9, "replaced?");
    side.Receive("bob", 11, "last");
    // Six calls give five events, because the edit of the unknown id 42 raises none. Message 11
    // was queued last, so its event also shows that the service has worked through everything
    // before it.
    ASSERT_TRUE(side.handler.WaitFor(5));
    const std::vector<Event> expected = {{'n', "bob", 7, "hi"},
                                         {'n', "carol", 9, "hey"},
                                         {'e', "", 7, "hi!"},
                                         {'n', "carol", 9, "hey"},
                                         {'n', "bob", 11, "last"}};
    EXPECT_EQ(side.handler.Get(), expected);

    auto& s = *side.service;
    EXPECT_EQ(side.manager->GetMsgAuthor(9), "carol");
    EXPECT_EQ(side.manager->GetMsgText(7), "hi!");
    // While connected, the manager lets the service's out_of_range through for an unknown id.
    // Without a connection the same getters answer with an empty string.
    EXPECT_THROW((void)side.manager->GetMsgText(42), std::out_of_range);
    EXPECT_THROW((void)side.manager->GetMsgTime(42), std::out_of_range);
    // The time is a decimal string of microseconds since the epoch, which is why it can be
    // compared below with the clock cast to microseconds. Messages may share a time stamp, hence
    // <= and not <.
    const long long t7 = std::stoll(side.manager->GetMsgTime(7));
    const long long t9 = std::stoll(s.get_message_time(9));
    const long long t11 = std::stoll(s.get_message_time(11));
    EXPECT_LE(t7, t9);
    EXPECT_LE(t9, t11);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         t140::history_clock::now().time_since_epoch())
                         .count();
    // 60'000'000 microseconds are one minute. A value in another unit, such as milliseconds, would
    // miss this by far.
    EXPECT_LE(now - t7, 60'000'000);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(
                  s.get_begin_of_history().time_since_epoch())
                  .count(),
              t7);
    // The last message was never followed nor edited: it ends as it began.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(
                  s.get_end_of_history().time_since_epoch())
                  .count(),
              t11);
    EXPECT_FALSE(s.empty());
}

TEST(DesktopTextServiceTest, NoStrategyOrNoChannelSendsNothing) {
    desktop_text_service service;
    EXPECT_EQ(service.submit_message(t140::msg_type{}, t140::target_group::everyone, "x"), 0);
    EXPECT_FALSE(service.edit_message(kLocal | 1, "y"));
    // The calls above ran with no mode chosen; here each mode is chosen but no channel is
    // attached. Both cases answer 0 for a message and false for an edit.
    for (const bool p2p : {true, false}) {
        service.set_p2p_mode(p2p);
        EXPECT_EQ(service.submit_message(t140::msg_type{}, t140::target_group::everyone, "x"), 0);
        EXPECT_FALSE(service.edit_message(kLocal | 1, "y"));
    }
    // A message that could not be sent must not enter the history, not even in point-to-point
    // mode, where a sent one is recorded locally.
    EXPECT_TRUE(service.empty());
}

TEST(DesktopTextServiceTest, SaverExceptionReachesTheCaller) {
    class Throwing : public t140::history_saver {
    public:
        bool write_history(const t140::message_history&, const std::string&) const override {
            throw std::runtime_error("disk on fire");
        }
    };
    desktop_text_service service;
    // The history is empty here and the saver is called all the same. The check for an empty
    // history, which skips writing, shows only one level up, in TextHistory::save.
    EXPECT_THROW((void)service.save_history(Throwing(), "/nonexistent"), std::runtime_error);
}

// ---- the manager

TEST(DesktopTextManagerTest, NotConnectedAnswersEmptyAndSaveYieldsNotSaved) {
    DesktopTextManager manager;
    RecordingHandler handler;
    manager.AddHandler(&handler);
    EXPECT_EQ(manager.SendMsg("x"), 0);
    EXPECT_FALSE(manager.EditMsg(1, "y"));
    EXPECT_EQ(manager.GetMsgAuthor(1), "");
    EXPECT_EQ(manager.GetMsgText(1), "");
    EXPECT_EQ(manager.GetMsgTime(1), "");
    manager.save_history(Settings());
    // Read without waiting: with no service connected, the save event has been raised by the time
    // save_history returns.
    ASSERT_EQ(handler.Get(), (std::vector<Event>{{'s', "", KDTHE_NotSaved, ""}}));
    ASSERT_TRUE(handler.lastHistory);
    // A retry answers its caller and raises nothing.
    EXPECT_EQ(handler.lastHistory->Save(), KDTHE_NotSaved);
    EXPECT_EQ(handler.Get().size(), 1u);
    // handler is declared after manager and so is destroyed first; removing it keeps the manager
    // from holding a pointer to a dead object.
    manager.RemoveHandler(&handler);
}

TEST(DesktopTextManagerTest, ConnectsOnceAndDisconnectsWhateverTheArgument) {
    TextSide side;
    auto other = std::make_shared<desktop_text_service>();
    side.manager->connect_with(other);    // already connected: nothing
    side.manager->connect_with(nullptr);  // nothing
    // If the second connect_with had taken effect, this message would show up as an event of
    // side.handler. The final comparison of events proves that it did not.
    other->on_new_message_event("eve", 1, "not ours");
    side.Receive("bob", 2, "ours");
    ASSERT_TRUE(side.handler.WaitFor(1));
    // The other service's queue is done once its history shows the message.
    for (int i = 0; i < 500 && other->empty(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    side.manager->disconnect_from(other);  // lets the connected one go
    EXPECT_EQ(side.manager->GetMsgText(2), "");
    side.Receive("bob", 3, "after");
    // The same service still records; the manager hears nothing of it.
    for (int i = 0; i < 500; ++i) {
        try {
            (void)side.service->get_message_text(3);
            break;
        } catch (const std::out_of_range&) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // Asked again outside the try block, so a message that was never recorded fails the test with
    // the exception instead of passing unnoticed.
    EXPECT_EQ(side.service->get_message_text(3), "after");
    EXPECT_EQ(side.handler.Get(), (std::vector<Event>{{'n', "bob", 2, "ours"}}));
}

// A handler that lets the service's last reference go from inside an event
// runs on the service's own thread: the service goes without joining its
// thread from that thread, and the thread is joined once the event returns.
TEST(DesktopTextServiceTest, LastReferenceDroppedInsideItsOwnEvent) {
    // Disconnect drops only the manager's reference to the service; Manager destroys the manager
    // itself while it is still raising the event.
    enum class Drop { Disconnect, Manager };
    class Dropping : public RecordingHandler {
    public:
        void OnIncomingMsg(const std::string& author, long id, const std::string& text) override {
            RecordingHandler::OnIncomingMsg(author, id, text);
            // Holds the service's thread inside the event until the test has let go of its own
            // reference. Without this wait the drop below might not be the last one, and the
            // service would end on the test's thread instead.
            released.get_future().wait();
            dropping();
            dropped.set_value();
        }
        std::promise<void> released;
        std::promise<void> dropped;
        std::function<void()> dropping;
    };
    for (const Drop drop : {Drop::Disconnect, Drop::Manager}) {
        // Counted before the service exists and compared afterwards, so threads left from
        // elsewhere do not matter, only the one added here.
        const int before = zor::base::test::CountThreadsNamed("desktop text");
        Dropping handler;
        auto manager = std::make_shared<DesktopTextManager>();
        // Captures the test's own manager pointer by reference, so reset() in the event clears
        // that very variable. The test reads it again only after the dropped promise is fulfilled,
        // which orders the two threads.
        handler.dropping = [&manager, drop] {
            if (drop == Drop::Disconnect) {
                manager->disconnect_from(nullptr);
            } else {
                manager.reset();
            }
        };
        manager->AddHandler(&handler);
        auto service = std::make_shared<desktop_text_service>();
        // Tells whether the service is really gone without keeping it alive.
        const std::weak_ptr<desktop_text_service> watch = service;
        manager->connect_with(service);
        service->on_new_message_event("bob", 1, "hi");
        // Stays queued behind the first message, whose handler is blocked on released. The service
        // goes before its turn comes, so only the first message may be recorded.
        service->on_new_message_event("bob", 2, "dropped with the service");
        // From here the manager holds the service's last reference.
        service.reset();
        handler.released.set_value();
        ASSERT_EQ(handler.dropped.get_future().wait_for(5s), std::future_status::ready);
        // The hand-off that ends the thread is joined here.
        zor::net::WaitForReleases();
        EXPECT_EQ(zor::base::test::CountThreadsNamed("desktop text"), before);
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(handler.Get(), (std::vector<Event>{{'n', "bob", 1, "hi"}}));
        // Null in the Manager case, where the event has already destroyed it and there is nothing
        // to remove the handler from.
        if (manager) {
            manager->RemoveHandler(&handler);
        }
    }
}

// ---- settings

TEST(TextHistorySettingsTest, KeysDefaultsAndRootChanges) {
    TempDir dir;
    // HOME is set before the settings object is made, so the default root falls inside the
    // temporary directory whether it is worked out at construction or later.
    ScopedEnv home("HOME", dir.Path());
    zor::base::SettingsIO io = Store();
    long error = 0;
    ASSERT_TRUE(io.WriteInt("DocumentType", 1, error));
    TextHistorySettings settings("work", io);
    const std::string def = dir.Path("Documents/Orvo Transcriptions/work");
    EXPECT_EQ(settings.GetDefaultHistoryRoot(), def);
    EXPECT_EQ(settings.GetHistoryRoot(), def);
    // Made by the first transcript saved, not at construction.
    EXPECT_FALSE(fs::exists(dir.Path("Documents")));
    // The stored value 1 is not passed on: the getter answers plain text, the one type for which
    // the transcript tests get a file.
    EXPECT_EQ(settings.GetDocumentType(), KDTDT_PlainText);
    EXPECT_FALSE(settings.GetIsAutosaveEnabled());
    settings.SetIsAutosaveEnabled(true);
    EXPECT_TRUE(settings.GetIsAutosaveEnabled());
    EXPECT_TRUE(io.ReadBoolean("AutosaveEnabled", false));  // the view is shared

    // Captures from here on, so the exact comparison below covers just the two refused or
    // unchanged roots.
    zor::net::test::LogCapture log("TextHistorySettings");
    settings.SetHistoryRoot("");
    // The same path element by element: nothing written or logged.
    settings.SetHistoryRoot(dir.Path("Documents//Orvo Transcriptions/work"));
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "attempt to set empty value for history storage root directory"}));
    // Neither call above may write the key, or the default would be pinned as if the user had
    // chosen it.
    EXPECT_FALSE(io.IsValueExist("HistoryFolder"));

    // A regular file used as a path component cannot hold a directory, so creating "file/sub"
    // fails for any user, root included. A root that cannot be made leaves the old one in force.
    const std::string blocker = dir.Write("file", "x");
    settings.SetHistoryRoot(blocker + "/sub");
    EXPECT_EQ(settings.GetHistoryRoot(), def);
    const std::string mine = dir.Path("my/own root");
    // Unlike the default root, a chosen root is created at once, missing parents included.
    settings.SetHistoryRoot(mine);
    EXPECT_TRUE(fs::is_directory(mine));
    EXPECT_EQ(settings.GetHistoryRoot(), mine);
    EXPECT_EQ(log.Count("history storage root for 'work' profile was changed to '" + mine + "'"),
              1u);
}

// ---- transcripts

class TranscriptTest : public ::testing::Test {
protected:
    TranscriptTest() : home("HOME", dir.Path("home")) {}

    // The ids 0x40000001 and 1 differ only in the local bit and must stay two messages. A failed
    // ASSERT leaves just Fill, not the test that called it.
    void Fill() {
        side.Receive("alice", kLocal | 1, "hello");
        side.Receive("bob", 1, "hi alice");
        ASSERT_TRUE(side.handler.WaitFor(2));
    }
    // The name comes from the time of the first message, so it does not change as the history
    // grows. A start at 09:15:02 on 2024-03-05 gives "2024-03-05 09.15.02 Orvo Text". Call it only
    // once a message is recorded.
    std::string Folder() const {
        return LocalText(side.service->get_begin_of_history(), "%Y-%m-%d %H.%M.%S") + " Orvo Text";
    }

    // The order of these members matters: home takes its value from dir, and side goes before both
    // on destruction.
    TempDir dir;
    ScopedEnv home;
    TextSide side;
};

TEST_F(TranscriptTest, SavesOneFolderAndOverwritesItsTranscript) {
    Fill();
    auto settings = Settings();
    const std::string root = dir.Path("root");
    settings->SetHistoryRoot(root);
    TextHistory history(settings, side.service);
    ASSERT_EQ(history.Save(), KDTHE_Ok);
    const std::string folder = root + "/" + Folder();
    EXPECT_EQ(ListNames(root), std::vector<std::string>{Folder()});
    EXPECT_EQ(ListNames(folder), std::vector<std::string>{"transcription.txt"});
    const std::string first = ReadWholeFile(folder + "/transcription.txt");
    const std::string t1 = LocalText(side.service->get_begin_of_history(), "%T");
    // rfind with position 0 can match only at the start, so this checks that the transcript begins
    // with the time of the first message.
    EXPECT_EQ(first.rfind(t1 + " - ", 0), 0u) << first;
    EXPECT_NE(first.find(" [alice]:\nhello\n"), std::string::npos) << first;
    EXPECT_NE(first.find(" [bob]:\nhi alice\n"), std::string::npos) << first;
    EXPECT_LT(first.find("[alice]"), first.find("[bob]"));

    side.Receive("bob", 2, "bye");
    ASSERT_TRUE(side.handler.WaitFor(3));
    ASSERT_EQ(history.Save(), KDTHE_Ok);
    // The first message is unchanged, so the second save must land in the same folder. The listing
    // after it also shows that no temporary file is left next to the transcript.
    EXPECT_EQ(ListNames(root), std::vector<std::string>{Folder()});
    EXPECT_EQ(ListNames(folder), std::vector<std::string>{"transcription.txt"});
    const std::string second = ReadWholeFile(folder + "/transcription.txt");
    EXPECT_NE(second, first);
    EXPECT_EQ(second.rfind(t1 + " - ", 0), 0u) << second;
    EXPECT_NE(second.find(" [alice]:\nhello\n"), std::string::npos) << second;
    EXPECT_NE(second.find(" [bob]:\nbye\n"), std::string::npos) << second;
}

TEST_F(TranscriptTest, EmptyHistoryAndOtherDocumentTypes) {
    const std::string root = dir.MakeDirectory("root");
    TextHistory history(Settings(), side.service);
    // An empty history counts as success and creates nothing, neither folder nor file.
    EXPECT_EQ(history.save(root, KDTDT_PlainText), KDTHE_Ok);
    EXPECT_TRUE(ListNames(root).empty());
    Fill();
    EXPECT_EQ(history.save(root, static_cast<KDTextDocumentType>(1)), KDTHE_NotSaved);
    EXPECT_TRUE(ListNames(root).empty());
    // Without a service the answer is NotSaved, distinct from the Ok given for a service whose
    // history is empty.
    EXPECT_EQ(TextHistory(Settings(), nullptr).save(root, KDTDT_PlainText), KDTHE_NotSaved);
}

TEST_F(TranscriptTest, AnUncreatableRootFallsBackToTheDefault) {
    Fill();
    auto settings = Settings();
    const std::string blocker = dir.Write("blocker", "x");
    long error = 0;
    zor::base::SettingsIO io = Store();
    // Written straight into the store, because SetHistoryRoot turns down a root it cannot create
    // and the key would never be set.
    ASSERT_TRUE(io.WriteString("HistoryFolder", blocker + "/root", error));
    settings = std::make_shared<TextHistorySettings>("work", io);
    zor::net::test::LogCapture log("TextHistory");
    EXPECT_EQ(TextHistory(settings, side.service).Save(), KDTHE_Ok);
    const std::string def = dir.Path("home/Documents/Orvo Transcriptions/work/") + Folder();
    EXPECT_EQ(ListNames(def), std::vector<std::string>{"transcription.txt"});
    // The one error belongs to the configured root; the save still answers Ok because the default
    // root took the transcript.
    EXPECT_EQ(log.Messages(zor::log::Priority::Error).size(), 1u);

    // The default root itself failing: 1, no second attempt.
    zor::net::test::LogCapture again("TextHistory");
    // Clears what the first save made and then puts a regular file where the default root's last
    // directory belongs, so that creating the root fails.
    fs::remove_all(dir.Path("home"));
    ASSERT_TRUE(fs::create_directories(dir.Path("home/Documents/Orvo Transcriptions")));
    WriteWholeFile(dir.Path("home/Documents/Orvo Transcriptions/work"), "x");
    auto defaults = Settings();
    EXPECT_EQ(TextHistory(defaults, side.service).Save(), KDTHE_FileSystemError);
    EXPECT_EQ(again.Messages(zor::log::Priority::Error).size(), 1u);
}

TEST_F(TranscriptTest, WithoutAHomeNothingLandsInTheCurrentDirectory) {
    Fill();
    ScopedEnv noHome("HOME", std::nullopt);
    const std::string cwd = dir.MakeDirectory("cwd");
    const fs::path before = fs::current_path();
    // An empty root joined with a folder name would be a relative path. Moving into an empty
    // directory makes such a stray transcript visible.
    fs::current_path(cwd);
    auto settings = Settings();
    EXPECT_EQ(settings->GetDefaultHistoryRoot(), "");
    EXPECT_EQ(TextHistory(settings, side.service).Save(), KDTHE_FileSystemError);
    // The current directory belongs to the whole process, so it is restored before the checks and
    // before the temporary directory is removed.
    fs::current_path(before);
    EXPECT_TRUE(ListNames(cwd).empty());
}

// A write that fails (here beyond the file-size limit) keeps the earlier
// transcript and leaves no temporary file behind.
TEST_F(TranscriptTest, AFailedWriteKeepsTheEarlierTranscript) {
    Fill();
    const std::string root = dir.MakeDirectory("root");
    TextHistory history(Settings(), side.service);
    ASSERT_EQ(history.save(root, KDTDT_PlainText), KDTHE_Ok);
    const std::string path = root + "/" + Folder() + "/transcription.txt";
    const std::string earlier = ReadWholeFile(path);
    // 4096 bytes push the new transcript over the 1024-byte limit set below, while the earlier one
    // was written before the limit applied.
    side.Receive("bob", 2, std::string(4096, 'z'));
    ASSERT_TRUE(side.handler.WaitFor(3));

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write beyond the limit
    // fails with an error that the code can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one back afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored, so
    // that a report written by the test framework does not run into the limit.
    const KDTextHistoryError r = history.save(root, KDTDT_PlainText);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    // NotSaved stands for a transcript that could not be written; FileSystemError is what the
    // tests above get when the root cannot be created.
    EXPECT_EQ(r, KDTHE_NotSaved);
    EXPECT_EQ(ReadWholeFile(path), earlier);
    EXPECT_EQ(ListNames(root + "/" + Folder()), std::vector<std::string>{"transcription.txt"});
}

// ---- two services over the landed text channels

class DesktopTextBackToBackTest : public ::testing::Test {
protected:
    // Joins sides[0] as "alice" and sides[1] as "bob". In point-to-point mode each channel is told
    // the other's name, authors[1 - i]; in conference mode the name is empty and the author comes
    // with each message. A failed ASSERT leaves only this method.
    void Connect(bool p2p) {
        const std::string authors[2] = {"alice", "bob"};
        link = call.AddText(FilterGraphs::test::T140Codec(), {}, authors);
        ASSERT_TRUE(link.channel[0] && link.channel[1]);
        for (int i = 0; i < 2; ++i) {
            // What the handler does once the call is established.
            link.channel[i]->set_remote_source(p2p ? authors[1 - i] : std::string());
            sides[i].service->attach(link.channel[i]);
            sides[i].service->set_p2p_mode(p2p);
        }
    }
    ~DesktopTextBackToBackTest() override {
        for (int i = 0; i < 2; ++i) {
            // The service lets go of the channel before the test's reference is dropped, so no
            // side is still attached when the link and the call are destroyed.
            sides[i].service->detach(link.channel[i]);
            link.channel[i].reset();
        }
    }

    FilterGraphs::test::LoopbackCall call;
    FilterGraphs::test::LoopbackCall::TextLink link;
    TextSide sides[2];
};

TEST_F(DesktopTextBackToBackTest, PointToPointMessagesAndEditsReachBothSidesOnce) {
    Connect(true);
    auto& a = sides[0];
    auto& b = sides[1];
    const int ida = a.manager->SendMsg("hello");
    ASSERT_NE(ida, 0);
    EXPECT_EQ(ida & kLocal, kLocal);
    const int wire = ida & ~kLocal;
    // Bob's side has recorded the message before the edit is sent, so the edit finds its target
    // there.
    ASSERT_TRUE(b.handler.WaitFor(1));
    EXPECT_TRUE(a.manager->EditMsg(ida, "hello!"));
    const int idb = b.manager->SendMsg("hi");
    ASSERT_NE(idb, 0);
    // Three events: alice's own message, her own edit, and bob's message.
    ASSERT_TRUE(a.handler.WaitFor(3));
    EXPECT_TRUE(b.manager->EditMsg(idb, "hi there"));
    // A last message each way: everything before it has arrived.
    const int lastA = a.manager->SendMsg("end a");
    const int lastB = b.manager->SendMsg("end b");
    // Four messages and two edits make six events on each side.
    ASSERT_TRUE(a.handler.WaitFor(6)) << ::testing::PrintToString(a.handler.Get());
    ASSERT_TRUE(b.handler.WaitFor(6)) << ::testing::PrintToString(b.handler.Get());

    // A side records its own text as typed, under the id with the local bit. What comes from the
    // far side has the bare wire id and ends in "\r\n", which the sending service adds for the
    // wire.
    const std::vector<Event> seenByA = {
        {'n', "alice", ida, "hello"},          {'e', "", ida, "hello!"},
        {'n', "bob", idb & ~kLocal, "hi\r\n"}, {'e', "", idb & ~kLocal, "hi there\r\n"},
        {'n', "alice", lastA, "end a"},        {'n', "bob", lastB & ~kLocal, "end b\r\n"},
    };
    const std::vector<Event> seenByB = {
        {'n', "alice", wire, "hello\r\n"}, {'n', "bob", idb, "hi"},
        {'e', "", wire, "hello!\r\n"},     {'e', "", idb, "hi there"},
        {'n', "bob", lastB, "end b"},      {'n', "alice", lastA & ~kLocal, "end a\r\n"},
    };
    // Both lists are sorted by the same key, so the comparison checks which events occurred and
    // how often, not their sequence.
    auto sorted = [](std::vector<Event> v) {
        std::sort(v.begin(), v.end(), [](const Event& x, const Event& y) {
            return std::tie(x.kind, x.id, x.text) < std::tie(y.kind, y.id, y.text);
        });
        return v;
    };
    // Each side's own and the far side's events interleave in any order.
    EXPECT_EQ(sorted(a.handler.Get()), sorted(seenByA));
    EXPECT_EQ(sorted(b.handler.Get()), sorted(seenByB));
    EXPECT_EQ(a.manager->GetMsgAuthor(ida), "alice");
    EXPECT_EQ(a.manager->GetMsgText(ida), "hello!");
    EXPECT_EQ(b.manager->GetMsgAuthor(wire), "alice");
}

// The worked ids: a local message is its wire id with bit 30 added, and
// the wire id after 65535 is 1.
TEST_F(DesktopTextBackToBackTest, LocalIdsCarryBit30AcrossTheWrap) {
    Connect(true);
    // Stops when 65534 has just been handed out, so the next message takes 65535. If the counter
    // already stands beyond that, the loop goes round once. Bob's side sends nothing here, as it
    // would draw from the same counter.
    while (t140::message::gen_id() != 65534) {
    }
    const int first = sides[0].manager->SendMsg("last of the range");
    const int second = sides[0].manager->SendMsg("first again");
    EXPECT_EQ(first, 0x4000FFFF);
    EXPECT_EQ(second, 0x40000001);
    ASSERT_TRUE(sides[1].handler.WaitFor(2));
    EXPECT_EQ(sides[1].handler.Get(),
              (std::vector<Event>{{'n', "alice", 65535, "last of the range\r\n"},
                                  {'n', "alice", 1, "first again\r\n"}}));
    // The sender edits by its local id, 0x4000FFFF; the far side must see the edit under 65535.
    EXPECT_TRUE(sides[0].manager->EditMsg(first, "edited"));
    ASSERT_TRUE(sides[1].handler.WaitFor(3));
    EXPECT_EQ(sides[1].handler.Get().back(), (Event{'e', "", 65535, "edited\r\n"}));
}

TEST_F(DesktopTextBackToBackTest, ConferenceModeRecordsOnlyWhatComesBack) {
    Connect(false);
    auto& a = sides[0];
    auto& b = sides[1];
    const int id = a.manager->SendMsg("to the focus");
    ASSERT_NE(id, 0);
    // In conference mode the id is the plain wire id, since no local copy is recorded that would
    // need telling apart.
    EXPECT_EQ(id & kLocal, 0);
    ASSERT_TRUE(b.handler.WaitFor(1));
    EXPECT_EQ(b.handler.Get(), (std::vector<Event>{{'n', "alice", id, "to the focus\r\n"}}));
    // The sender's copy would come back from the focus. The far side here relays nothing, so the
    // sender's history stays empty although the message was delivered.
    EXPECT_TRUE(a.handler.Get().empty());
    EXPECT_TRUE(a.service->empty());
    // After detach nothing is sent until a mode is chosen again.
    a.service->detach(nullptr);
    EXPECT_EQ(a.manager->SendMsg("gone"), 0);
}

TEST_F(DesktopTextBackToBackTest, AutosaveWritesOneTranscriptPerSide) {
    TempDir dir;
    ScopedEnv home("HOME", dir.Path("home"));
    Connect(true);
    const int ida = sides[0].manager->SendMsg("good morning");
    ASSERT_TRUE(sides[1].handler.WaitFor(1));
    (void)ida;
    (void)sides[1].manager->SendMsg("morning");
    // Both sides must hold both messages before either is saved, or a transcript could lack one.
    ASSERT_TRUE(sides[0].handler.WaitFor(2));
    ASSERT_TRUE(sides[1].handler.WaitFor(2));
    for (int i = 0; i < 2; ++i) {
        // The default root ends in the profile name, so "a" and "b" give each side its own root
        // and each listing must show exactly one folder.
        auto settings = Settings(i == 0 ? "a" : "b");
        settings->SetIsAutosaveEnabled(true);
        sides[i].manager->save_history(settings);
        ASSERT_TRUE(sides[i].handler.WaitFor(3));
        // For a save event, id carries the result code.
        EXPECT_EQ(sides[i].handler.Get().back().id, KDTHE_Ok);
        const std::string root = settings->GetHistoryRoot();
        const auto folders = ListNames(root);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_NE(folders[0].find(" Orvo Text"), std::string::npos);
        const std::string text = ReadWholeFile(root + "/" + folders[0] + "/transcription.txt");
        // The search stops before the line end on purpose of matching both sides: alice's own copy
        // has the bare text, bob's has "\r\n" after it.
        EXPECT_NE(text.find(" [alice]:\ngood morning"), std::string::npos) << text;
        EXPECT_NE(text.find(" [bob]:\nmorning"), std::string::npos) << text;
    }
}

// A focus relays several participants, each counting its own ids: the
// same wire id from two authors makes two messages, and an edit reaches
// the author's own.
TEST_F(DesktopTextBackToBackTest, ConferenceAuthorsSharingAnIdKeepTheirOwnMessages) {
    Connect(false);
    // Submits on the channel directly, past the service of sides[0], so the test chooses both
    // author and id. No service adds a line end either, and the texts arrive exactly as given.
    auto& focus = *link.channel[0];
    auto& b = sides[1];
    ASSERT_EQ(focus.submit_message(t140::message(1, "bob", "from bob", false)), 1);
    ASSERT_EQ(focus.submit_message(t140::message(1, "carol", "from carol", false)), 1);
    ASSERT_TRUE(b.handler.WaitFor(2)) << ::testing::PrintToString(b.handler.Get());
    ASSERT_TRUE(focus.edit_message(t140::message(1, "carol", "carol again", false)));
    ASSERT_TRUE(b.handler.WaitFor(3)) << ::testing::PrintToString(b.handler.Get());
    const auto seen = b.handler.Get();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (Event{'n', "bob", 1, "from bob"}));
    // The alias is taken from the event, since only its marker bit is fixed. The first author to
    // use id 1 keeps it; the second gets the alias.
    const long carol = seen[1].id;
    EXPECT_EQ(carol & desktop_text_service::kAliasBit, desktop_text_service::kAliasBit);
    EXPECT_EQ(seen[1], (Event{'n', "carol", carol, "from carol"}));
    // The edit was sent with wire id 1 and author "carol". The pair leads to her alias, so bob's
    // message 1 keeps its text, as checked next.
    EXPECT_EQ(seen[2], (Event{'e', "", carol, "carol again"}));
    EXPECT_EQ(b.manager->GetMsgText(1), "from bob");
    EXPECT_EQ(b.manager->GetMsgAuthor(static_cast<int>(carol)), "carol");
}

// Captions come with negative ids, each speaker counting its own: they keep
// their ids, and a second speaker's caption of the same id is aliased to
// another negative id, which its revision reaches.
TEST_F(DesktopTextBackToBackTest, CaptionsKeepNegativeIdsThroughAFocus) {
    Connect(false);
    auto& focus = *link.channel[0];
    auto& b = sides[1];
    ASSERT_EQ(focus.submit_message(t140::message(-1, "bob", "bob speaks", false)), -1);
    ASSERT_EQ(focus.submit_message(t140::message(-1, "carol", "carol speaks", false)), -1);
    ASSERT_EQ(focus.submit_message(t140::message(-2, "bob", "bob again", false)), -2);
    ASSERT_TRUE(b.handler.WaitFor(3)) << ::testing::PrintToString(b.handler.Get());
    ASSERT_TRUE(focus.edit_message(t140::message(-1, "carol", "carol revised", false)));
    ASSERT_TRUE(b.handler.WaitFor(4)) << ::testing::PrintToString(b.handler.Get());
    const auto seen = b.handler.Get();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (Event{'n', "bob", -1, "bob speaks"}));
    const long carol = seen[1].id;
    // The alias has to stay negative because the transcript writer leaves negative ids out; a
    // positive one would put this caption into the file.
    EXPECT_LT(carol, 0);
    EXPECT_NE(carol, -1);
    EXPECT_EQ(seen[1], (Event{'n', "carol", carol, "carol speaks"}));
    // The alias was given out before this message came and must not have used -2, or bob's second
    // caption could not keep its id.
    EXPECT_EQ(seen[2], (Event{'n', "bob", -2, "bob again"}));
    EXPECT_EQ(seen[3], (Event{'e', "", carol, "carol revised"}));
    EXPECT_EQ(b.manager->GetMsgText(-1), "bob speaks");
    EXPECT_EQ(b.manager->GetMsgText(static_cast<int>(carol)), "carol revised");
}

// ---- teardown while events flow

// The service and the manager go while the far side keeps sending: the
// channel's and the service's threads never reach a freed object.
TEST_F(DesktopTextBackToBackTest, TeardownWhileMessagesArrive) {
    Connect(true);
    std::atomic<bool> stop{false};
    for (int round = 0; round < 5; ++round) {
        auto service = std::make_shared<desktop_text_service>();
        auto manager = std::make_shared<DesktopTextManager>();
        RecordingHandler handler;
        manager->AddHandler(&handler);
        manager->connect_with(service);
        // A second service on the channel that sides[1] is already attached to; both get alice's
        // messages.
        service->attach(link.channel[1]);
        service->set_p2p_mode(true);
        for (int i = 0; i < 20; ++i) {
            (void)sides[0].manager->SendMsg("burst " + std::to_string(i));
        }
        // Another thread feeding the queue as the channel's thread does.
        std::thread feeder([&] {
            for (int i = 0; i < 200 && !stop; ++i) {
                service->on_new_message_event("x", 30000 + i, "y");
            }
        });
        (void)handler.WaitFor(1, 2s);
        // Rounds 0, 2 and 4 drop the manager while events may still be under way. In rounds 1 and
        // 3 it stays, still holding a reference, so there the service goes only with the manager
        // at the end of the round.
        if (round % 2 == 0) {
            manager.reset();  // cuts its slots while the service emits
        }
        feeder.join();
        service.reset();  // cuts the channel's slots, stops its thread
        // Does nothing if the manager has gone already. Otherwise it must happen here, because
        // handler is declared later and would be destroyed before the manager that still knows it.
        manager.reset();
    }
    stop = true;
}

}  // namespace
