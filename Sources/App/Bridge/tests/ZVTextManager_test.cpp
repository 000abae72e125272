// The text manager's two lists without an engine: events routed by the
// identifier's sign, own messages by bit 30, edits, list edits through the
// editing manager, clearing, and failed history saves with their retry.
// Chat between two engines is in ZVTextManagerRealPeer_test.cpp.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/Bridge/ZVTextManager.h"
#include "Core/Base/Log.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;
using Lines = std::vector<std::string>;

// Joins the positions with commas and no spaces, so {0, 1} becomes "0,1" and an empty list becomes
// an empty string. A test can thus tell one call for two messages from two calls for one message
// each.
std::string indexes(const ZVTextIndexes& list) {
    std::string out;
    for (quint64 i : list) {
        out += (out.empty() ? "" : ",") + std::to_string(i);
    }
    return out;
}

// Keeps the domain and the code and drops the error's remaining member, so the expected lines do
// not depend on it.
std::string errorText(const AppError& e) {
    return e.domain.toStdString() + " " + std::to_string(e.code);
}

// Records every delegate call as a line naming the list ("chat"/"stt").
struct Recorder : ZVTextManagerDelegate {
    // The recorder shares ownership of the manager, so the manager lives at least as long as the
    // recorder does.
    explicit Recorder(std::shared_ptr<ZVTextManager> m) : manager(std::move(m)) {}
    // Tells the lists apart by address, not by content: whatever is not the manager's chat
    // communicator is called "stt". A list of some other manager would therefore be recorded as
    // "stt" too.
    std::string name(ZVTextManagerCommunicator& list) const {
        return &list == manager->chatCommunicator().get() ? "chat" : "stt";
    }
    void didAddMessagesAtIndexes(ZVTextManagerCommunicator& l, const ZVTextIndexes& i) override {
        lines.push_back(name(l) + " add " + indexes(i));
    }
    void didUpdateMessagesAtIndexes(ZVTextManagerCommunicator& l, const ZVTextIndexes& i) override {
        lines.push_back(name(l) + " update " + indexes(i));
    }
    void didRemoveMessagesAtIndexes(ZVTextManagerCommunicator& l, const ZVTextIndexes& i) override {
        lines.push_back(name(l) + " remove " + indexes(i));
    }
    void didFailToSendMessage(ZVTextManagerCommunicator& l, const QString& text,
                              const AppError& e) override {
        lines.push_back(name(l) + " send failed " + text.toStdString() + " " + errorText(e));
    }
    void didFailToUpdateMessageAtIndexes(ZVTextManagerCommunicator& l, const ZVTextIndexes& i,
                                         const QString& text, const AppError& e) override {
        lines.push_back(name(l) + " update failed " + indexes(i) + " " + text.toStdString() + " " +
                        errorText(e));
    }
    void didFailToRemoveMessageAtIndexes(ZVTextManagerCommunicator& l, const ZVTextIndexes& i,
                                         const AppError& e) override {
        lines.push_back(name(l) + " remove failed " + indexes(i) + " " + errorText(e));
    }
    void didFailedToSaveHistory(ZVTextManagerCommunicator& l, const AppError& e,
                                std::function<ZVTextResult()> r) override {
        lines.push_back(name(l) + " history failed " + errorText(e));
        // Each failure overwrites the retry kept before. When both lists report one failed save,
        // "stt" comes first and "chat" second, so the retry left here is the one handed over for
        // the chat list.
        retry = std::move(r);
    }
    std::shared_ptr<ZVTextManager> manager;
    Lines lines;
    std::function<ZVTextResult()> retry;
};

// An editing manager that records what reaches it and answers as scripted.
struct Editor : ZVTextManagerEditingManager {
    ZVTextResult sendMessage(const QString& t) override { return log("send " + t.toStdString()); }
    ZVTextResult replaceMessageWithID(std::int64_t id, const QString& t) override {
        return log("replace " + std::to_string(id) + " " + t.toStdString());
    }
    ZVTextResult deleteMessageWithID(std::int64_t id) override {
        return log("delete " + std::to_string(id));
    }
    ZVTextResult clear() override { return log("clear"); }
    // Every operation ends here: the line is recorded before the answer is given, so a scripted
    // failure still shows that the call arrived. The same answer serves all operations until a
    // test changes it, and by default it is empty, which means success.
    ZVTextResult log(std::string line) {
        lines.push_back(std::move(line));
        return answer;
    }
    Lines lines;
    ZVTextResult answer;
};

// A transcript whose saves answer as scripted (the engine's own retry in
// its default folder keeps real saves from failing).
struct ScriptedHistory : ZVMETextHistory {
    // One scripted save. The result and the error are independent, so a row can pair result 0 with
    // an error, or leave the caller's variable as it was and return no error.
    struct Outcome {
        std::int32_t result;  // -1: leaves it untouched
        bool error;
        std::int64_t errorCode;
    };
    ZVMEErrorPtr save(std::int32_t* result) override {
        ++saves;
        // With the script used up, or never set, a save succeeds: result 0 and no error. The
        // outcome is copied because popping the queue destroys its front element.
        const Outcome o = outcomes.empty() ? Outcome{0, false, 0} : outcomes.front();
        if (!outcomes.empty()) {
            outcomes.pop_front();
        }
        // A negative result skips the write, which lets a test see the value the caller had put
        // there before the save.
        if (o.result >= 0) {
            *result = o.result;
        }
        return o.error ? std::make_shared<ZVMEError>(o.errorCode, nullptr, 0, "") : nullptr;
    }
    std::string description() const override { return "ScriptedHistory"; }
    bool isImplementedBy(const void*) const override { return false; }
    std::deque<Outcome> outcomes;
    int saves = 0;
};

// A text manager with no engine behind it, and one recorder listening to both of its lists, so the
// recorded lines also show the order of calls across the lists. The manager has to stay declared
// before the recorder, since members are initialised in that order and the recorder is built from
// it.
struct Lists {
    std::shared_ptr<ZVTextManager> manager = ZVTextManager::create(nullptr);
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(manager);
    Lists() {
        manager->chatInterface()->setDelegate(recorder);
        manager->sttInterface()->setDelegate(recorder);
    }
    std::string text(ZVTextManagerInterface& list, quint64 i) {
        const auto m = list.messageAtIndex(i);
        return m ? m->text().toStdString() : "<none>";
    }
};

TEST(ZVTextManager, IncomingMessagesGoToTheirListUnescaped) {
    struct Row {
        std::int64_t id;
        const char* author;
        const char* text;
        const char* list;
        const char* stored;
        bool own;
    };
    // Worked identifiers: -3 is all ones but for bit 1, so bit 30 is set and the caption counts as
    // own; -0x40000001 is the complement of 0x40000000, so bit 30 is its one clear bit and the
    // caption is not own. References are resolved in a single pass: "&amp;amp;" is stored as
    // "&amp;", not "&". "&#0;" becomes U+FFFD, the three bytes EF BF BD.
    const Row rows[] = {
        {5, "Bob", "Hi", "chat", "Hi", false},
        {0, "Bob", "zero is chat", "chat", "zero is chat", false},
        // Bit 30 of a negative identifier is mostly set by its sign.
        {-3, "stt", "a caption", "stt", "a caption", true},
        {0x40000007, "Alice", "mine", "chat", "mine", true},
        {-0x40000001, "stt", "caption, bit 30 clear", "stt", "caption, bit 30 clear", false},
        {9, "Bob", "", "chat", "", false},
        {11, "Bob", "&lt;b&gt;x&lt;/b&gt; &amp;amp; caf&eacute;", "chat",
         "<b>x</b> &amp; caf\xc3\xa9", false},
        {12, "<i>Eve</i>", "&#0;", "chat", "\xef\xbf\xbd", false},
    };
    for (const Row& row : rows) {
        // New lists for each row, so the message under test lands at index 0 whatever the earlier
        // rows did.
        Lists l;
        // The message carries the local time of its arrival, since the event brings none. Reading
        // the clock on both sides of the call gives bounds that hold however long the call takes.
        const double before = globalTimeInterval(QDateTime::currentDateTime());
        l.manager->OnIncomingMsg(row.author, row.id, row.text);
        const double after = globalTimeInterval(QDateTime::currentDateTime());
        auto& list = std::string(row.list) == "chat" ? *l.manager->chatInterface()
                                                     : *l.manager->sttInterface();
        auto& other = std::string(row.list) == "chat" ? *l.manager->sttInterface()
                                                      : *l.manager->chatInterface();
        EXPECT_EQ(l.recorder->lines, Lines{std::string(row.list) + " add 0"}) << row.text;
        // Stops the test here if the message is missing, because the checks below dereference
        // message 0.
        ASSERT_EQ(list.messagesCount(), 1u) << row.text;
        EXPECT_EQ(other.messagesCount(), 0u) << row.text;
        const auto m = list.messageAtIndex(0);
        EXPECT_EQ(m->text().toStdString(), row.stored);
        EXPECT_EQ(m->authorIdentifier().toStdString(), row.author);
        EXPECT_EQ(m->isOwnMessage(), row.own) << row.id;
        EXPECT_GE(m->time(), before);
        EXPECT_LE(m->time(), after);
        // One past the last message answers null instead of failing.
        EXPECT_EQ(list.messageAtIndex(1), nullptr);
    }
}

// Identifier 4 sits at chat indexes 0 and 2, and the edit must change index 2 and leave "first"
// alone. The empty edit and the unknown 99 produce no update line, and the empty one does not
// blank the text. The edit of -4 goes to the other list, where the caption has index 0.
TEST(ZVTextManager, EditsChangeTheLastMessageWithTheIdentifier) {
    Lists l;
    l.manager->OnIncomingMsg("Bob", 4, "first");
    l.manager->OnIncomingMsg("Bob", 6, "other");
    l.manager->OnIncomingMsg("Bob", 4, "second with 4");
    l.manager->OnIncomingMsg("stt", -4, "caption");
    l.recorder->lines.clear();
    l.manager->OnIncomingMsgEdited(4, "edited &gt; 4");
    l.manager->OnIncomingMsgEdited(4, "");
    l.manager->OnIncomingMsgEdited(99, "unknown");
    l.manager->OnIncomingMsgEdited(-4, "caption edited");
    EXPECT_EQ(l.recorder->lines, (Lines{"chat update 2", "stt update 0"}));
    auto& chat = *l.manager->chatInterface();
    EXPECT_EQ(l.text(chat, 0), "first");
    EXPECT_EQ(l.text(chat, 1), "other");
    EXPECT_EQ(l.text(chat, 2), "edited > 4");
    EXPECT_EQ(l.text(*l.manager->sttInterface(), 0), "caption edited");
}

TEST(ZVTextManager, ListEditsReachTheEditingManagerForOwnMessagesOnly) {
    struct Row {
        const char* name;
        std::function<void(ZVTextManagerEditing&)> edit;
        bool fails;
        Lines editor;
        Lines delegate;
    };
    const AppError failure{"ZVMEErrorDomain", 0, {}};
    // Bit 30 plus 3, in decimal 1073741827. The editing manager receives the identifier whole,
    // with the own bit still in it.
    const std::int64_t own = 0x40000003;
    // Rows that expect no editor line still script a failure: had the call got through, both the
    // editor and the delegate would show it. "clear" does the same, proving that the list empties
    // itself without asking the editing manager.
    const Row rows[] = {
        {"send",
         [](ZVTextManagerEditing& e) { e.sendMessage("hello"); },
         false,
         {"send hello"},
         {}},
        {"send fails",
         [](ZVTextManagerEditing& e) { e.sendMessage("hello"); },
         true,
         {"send hello"},
         {"chat send failed hello ZVMEErrorDomain 0"}},
        {"replace own",
         [](ZVTextManagerEditing& e) { e.replaceMessageAtIndex(1, "new"); },
         false,
         {"replace " + std::to_string(own) + " new"},
         {}},
        {"replace own fails",
         [](ZVTextManagerEditing& e) { e.replaceMessageAtIndex(1, "new"); },
         true,
         {"replace " + std::to_string(own) + " new"},
         {"chat update failed 1 new ZVMEErrorDomain 0"}},
        {"replace other's",
         [](ZVTextManagerEditing& e) { e.replaceMessageAtIndex(0, "x"); },
         true,
         {},
         {}},
        {"replace beyond",
         [](ZVTextManagerEditing& e) { e.replaceMessageAtIndex(2, "x"); },
         true,
         {},
         {}},
        {"delete own fails",
         [](ZVTextManagerEditing& e) { e.deleteMessageAtIndex(1); },
         true,
         {"delete " + std::to_string(own)},
         {"chat remove failed 1 ZVMEErrorDomain 0"}},
        {"delete other's",
         [](ZVTextManagerEditing& e) { e.deleteMessageAtIndex(0); },
         true,
         {},
         {}},
        {"delete beyond", [](ZVTextManagerEditing& e) { e.deleteMessageAtIndex(7); }, true, {}, {}},
        {"clear", [](ZVTextManagerEditing& e) { e.clear(); }, true, {}, {"chat remove 0,1"}},
    };
    for (const Row& row : rows) {
        Lists l;
        l.manager->OnIncomingMsg("Bob", 3, "theirs");
        l.manager->OnIncomingMsg("Alice", own, "mine");
        l.recorder->lines.clear();
        auto editor = std::make_shared<Editor>();
        if (row.fails) {
            editor->answer = failure;
        }
        auto& chat = *l.manager->chatCommunicator();
        // The list does not keep the editing manager alive: the local pointer is the owner, and
        // dropping it below is what takes editing away. It must therefore outlive the edit.
        chat.setEditingManager(editor);
        ASSERT_NE(chat.editingInterface(), nullptr);
        row.edit(*chat.editingInterface());
        EXPECT_EQ(editor->lines, row.editor) << row.name;
        EXPECT_EQ(l.recorder->lines, row.delegate) << row.name;
        const bool cleared = std::string(row.name) == "clear";
        // A successful send adds nothing and a successful replace changes nothing here. The list
        // follows the events that come back through OnIncomingMsg and OnIncomingMsgEdited, so both
        // messages stay, with "mine" as it was.
        EXPECT_EQ(chat.messagesCount(), cleared ? 0u : 2u) << row.name;
        if (!cleared) {
            EXPECT_EQ(l.text(chat, 1), "mine") << row.name;
        }
        // Without its editing manager a list offers no editing and does nothing.
        editor.reset();
        EXPECT_EQ(chat.editingInterface(), nullptr) << row.name;
        // Called on the communicator itself, since the editing interface is null by now. The text
        // is dropped and the delegate hears of no failure.
        chat.sendMessage("lost");
        chat.deleteMessageAtIndex(1);
        EXPECT_EQ(l.recorder->lines, row.delegate) << row.name;
    }
}

TEST(ZVTextManager, TheTextManagerRefusesDeletionAndClearingIsLocal) {
    Lists l;
    l.manager->OnIncomingMsg("Alice", 0x40000001, "mine");
    auto& chat = *l.manager->chatInterface();
    // No editing manager was set here, yet editing is offered: the text manager itself takes that
    // role for its chat list, and its refusal is the code 3 below.
    ASSERT_NE(chat.editingInterface(), nullptr);
    chat.editingInterface()->deleteMessageAtIndex(0);
    EXPECT_EQ(l.recorder->lines,
              (Lines{"chat add 0", "chat remove failed 0 ZVTextManagerErrorDomain 3"}));
    EXPECT_EQ(chat.messagesCount(), 1u);
    // The manager's own clear answers success but leaves the list alone; the message is still
    // there for the list's clear further down to remove.
    EXPECT_EQ(l.manager->clear(), std::nullopt);
    // Without an engine a send or an edit answers nothing.
    EXPECT_EQ(l.manager->sendMessage("x"), std::nullopt);
    EXPECT_EQ(l.manager->replaceMessageWithID(0x40000001, "x"), std::nullopt);
    l.recorder->lines.clear();
    chat.editingInterface()->clear();
    // Clearing an empty list tells the delegate nothing, hence a single "remove" line for two
    // calls.
    chat.editingInterface()->clear();
    EXPECT_EQ(l.recorder->lines, Lines{"chat remove 0"});
}

TEST(ZVTextManager, AFailedHistorySaveReachesEveryWatchedListWithARetry) {
    struct Row {
        std::int32_t result;
        Lines lines;
    };
    // Result 0 is a success and reaches nobody. Results 1 and 2 are passed on as the error code,
    // and an unlisted one such as 7 is reported as 2.
    const Row rows[] = {
        {0, {}},
        {1,
         {"stt history failed ZVTextManagerErrorDomain 1",
          "chat history failed ZVTextManagerErrorDomain 1"}},
        {2,
         {"stt history failed ZVTextManagerErrorDomain 2",
          "chat history failed ZVTextManagerErrorDomain 2"}},
        {7,
         {"stt history failed ZVTextManagerErrorDomain 2",
          "chat history failed ZVTextManagerErrorDomain 2"}},
    };
    for (const Row& row : rows) {
        Lists l;
        l.manager->OnHistorySave(row.result, std::make_shared<ScriptedHistory>());
        EXPECT_EQ(l.recorder->lines, row.lines) << row.result;
    }
    // A chat-only call: the chat list's panel hears of it; a list without a
    // panel does not.
    auto manager = ZVTextManager::create(nullptr);
    auto recorder = std::make_shared<Recorder>(manager);
    manager->chatInterface()->setDelegate(recorder);
    (void)manager->sttInterface();
    // The failure is reported even without a transcript, and a retry is still handed over; calling
    // it answers code 2.
    manager->OnHistorySave(1, nullptr);
    EXPECT_EQ(recorder->lines, Lines{"chat history failed ZVTextManagerErrorDomain 1"});
    ASSERT_TRUE(recorder->retry);
    // No transcript: nothing to save.
    EXPECT_EQ(recorder->retry()->code, 2);
}

TEST(ZVTextManager, TheRetrySavesAgainAndAnswersItsResult) {
    using Outcome = ScriptedHistory::Outcome;
    struct Row {
        Outcome outcome;
        std::optional<qint64> code;
    };
    // A non-zero result decides the code, even beside an error, as in the last row. With result 0
    // the error's code is used, and if that is 0 as well the answer falls back to 2, so that a
    // failure is not taken for success.
    const Row rows[] = {
        {{0, false, 0}, std::nullopt},
        {{1, false, 0}, 1},
        {{2, false, 0}, 2},
        {{-1, false, 0}, 2},  // untouched: the starting 2
        {{0, true, 1}, 1},    // an error left at 0: the error's code
        {{0, true, 0}, 2},    // a code-0 error is still a failure
        {{1, true, 0}, 1},
    };
    for (const Row& row : rows) {
        Lists l;
        auto history = std::make_shared<ScriptedHistory>();
        // The second outcome is for the second retry. Reporting the failure does not save by
        // itself, so the count of 2 at the end comes from the two retries alone.
        history->outcomes = {row.outcome, {0, false, 0}};
        l.manager->OnHistorySave(1, history);
        ASSERT_TRUE(l.recorder->retry);
        const ZVTextResult first = l.recorder->retry();
        EXPECT_EQ(first ? std::optional<qint64>(first->code) : std::nullopt, row.code)
            << row.outcome.result << " " << row.outcome.error << " " << row.outcome.errorCode;
        if (first) {
            EXPECT_EQ(first->domain, kZVTextManagerErrorDomain);
        }
        // Called again: saves again (now successfully).
        EXPECT_EQ(l.recorder->retry(), std::nullopt);
        EXPECT_EQ(history->saves, 2);
    }
}

TEST(ZVTextManager, LogsLengthsAndIdentifiersButNeverTheText) {
    Lines logged;
    // The sink writes to a local vector by reference, so it has to be reset before the test
    // returns. Everything up to "] " is cut off, and a line without that mark is kept whole; the
    // level's number goes in front.
    orvo::setLogSink([&](LogLevel level, std::string_view line) {
        const std::size_t body = line.find("] ");
        logged.push_back(std::to_string(static_cast<int>(level)) + " " +
                         std::string(line.substr(body == std::string_view::npos ? 0 : body + 2)));
    });
    Lists l;
    l.manager->OnIncomingMsg("Bob", 5, "secret words");
    l.manager->OnIncomingMsgEdited(5, "secret edit");
    l.manager->OnIncomingMsgEdited(5, "");
    (void)l.manager->sendMessage("secret");
    (void)l.manager->replaceMessageWithID(0x40000005, "secret \xc3\xa9");
    orvo::resetLogSink();
    // Lengths count characters, not bytes: "secret é" is 9 bytes in UTF-8 but is logged as 8. The
    // identifier 0x40000005 is printed whole as 1073741829. The empty edit is logged with length 0
    // although it changes no message.
    EXPECT_EQ(logged, (Lines{"6 did recive message from Bob, identifier 5, length 12",
                             "6 did update message with identifier 5, length 11",
                             "6 did update message with identifier 5, length 0",
                             "6 did send message with length 6, error (null)",
                             "6 did edit own message with identifier 1073741829, length 8, "
                             "error (null)"}));
}

TEST(ZVTextManager, CurrentDateIsGmtWithMilliseconds) {
    // A millisecond of slack on either side allows for the text being cut to whole milliseconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QString text = ZVTextManager::currentDateAsString();
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    // Ten characters of date, a space and twelve of time with milliseconds make 23.
    ASSERT_EQ(text.size(), 23);
    QDateTime parsed = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss.zzz");
    // Parsing yields local time. Setting the zone keeps the clock reading and only declares it
    // UTC; without this the comparison would be off by the machine's offset from UTC.
    parsed.setTimeZone(QTimeZone::utc());
    EXPECT_GE(parsed, before);
    EXPECT_LE(parsed, after);
}

}  // namespace
