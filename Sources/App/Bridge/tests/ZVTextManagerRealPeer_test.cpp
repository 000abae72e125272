// Two engines of ours chat through the text manager in a real call: ours in
// the test on the GUI executor, facade-pair-peer's in its own process on the
// far end of the isolated network's veth pair. Own messages enter the chat
// list when the engine reports them back and may be edited; the peer's
// arrive unescaped and stay someone else's; deletion is refused; a
// transcript the engine cannot write reaches the panel with a retry that
// saves it once it can; after the hang-up a send reaches the panel as a
// failure; a released text manager hears nothing more.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVTextManager.h"
#include "BridgePairCall.h"
#include "IsolatedNetwork.h"

namespace {

using namespace orvo;
using orvo::test::BridgeCallSide;
using orvo::test::BridgePairCall;
using orvo::test::waitUntil;
using Lines = std::vector<std::string>;

constexpr std::int64_t kOwnBit = 0x40000000;

// The chat panel: every call as a line.
struct Panel : ZVTextManagerDelegate {
    void didAddMessagesAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes& i) override {
        lines.push_back("add " + std::to_string(i.value(0)));
    }
    void didUpdateMessagesAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes& i) override {
        lines.push_back("update " + std::to_string(i.value(0)));
    }
    void didRemoveMessagesAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes& i) override {
        lines.push_back("remove " + std::to_string(i.size()));
    }
    void didFailToSendMessage(ZVTextManagerCommunicator&, const QString& text,
                              const AppError& e) override {
        lines.push_back("send failed " + text.toStdString() + " " + e.domain.toStdString() + " " +
                        std::to_string(e.code));
    }
    void didFailToUpdateMessageAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes& i,
                                         const QString&, const AppError& e) override {
        lines.push_back("update failed " + std::to_string(i.value(0)) + " " +
                        e.domain.toStdString());
    }
    void didFailToRemoveMessageAtIndexes(ZVTextManagerCommunicator&, const ZVTextIndexes& i,
                                         const AppError& e) override {
        lines.push_back("remove failed " + std::to_string(i.value(0)) + " " +
                        e.domain.toStdString() + " " + std::to_string(e.code));
    }
    void didFailedToSaveHistory(ZVTextManagerCommunicator&, const AppError& e,
                                std::function<ZVTextResult()> r) override {
        lines.push_back("history failed " + e.domain.toStdString() + " " + std::to_string(e.code));
        retry = std::move(r);
    }
    Lines lines;
    std::function<ZVTextResult()> retry;
};

struct Seen {
    std::string author;
    std::string text;
    bool own;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.author << " " << (s.own ? "own " : "") << facade::test::Escape(s.text);
}

std::vector<Seen> seen(ZVTextManagerInterface& list) {
    std::vector<Seen> out;
    for (quint64 i = 0; i < list.messagesCount(); ++i) {
        const auto m = list.messageAtIndex(i);
        out.push_back(
            {m->authorIdentifier().toStdString(), m->text().toStdString(), m->isOwnMessage()});
    }
    return out;
}

TEST(ZVTextManagerRealPeer, TwoEnginesChatThroughTheTextManager) {
    VELMORA_NET_ISOLATED(.veth = true);
    BridgePairCall pair(FACADE_PAIR_PEER_PATH, "Chat");
    if (const std::string why = pair.unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(pair.establish());
    BridgeCallSide& ours = pair.ours();
    facade::test::FacadePairPeerProcess& peer = pair.peer();

    auto manager = ZVTextManager::create(ours.call()->textManager());
    ASSERT_NE(manager->textManagerProxy(), nullptr);
    auto panel = std::make_shared<Panel>();
    const auto chat = manager->chatInterface();
    chat->setDelegate(panel);
    ZVTextManagerEditing* editing = chat->editingInterface();
    ASSERT_NE(editing, nullptr);

    // Ours: in the list once the engine reports it back, as our own. Until
    // the text stream transmits, a send fails and the panel hears of it (as
    // a user would, the test sends again).
    int failures = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (chat->messagesCount() == 0 && panel->lines.empty()) {
                editing->sendMessage("Good morning");
            }
            if (!panel->lines.empty() && panel->lines.back().rfind("send failed", 0) == 0) {
                EXPECT_EQ(panel->lines.back(), "send failed Good morning ZVMEErrorDomain 0");
                panel->lines.clear();
                ++failures;
            }
            return chat->messagesCount() == 1;
        },
        30000));
    EXPECT_EQ(panel->lines, Lines{"add 0"}) << failures << " failed sends";
    const std::int64_t ownId =
        chat->messageAtIndex(0)->isOwnMessage()
            ? std::dynamic_pointer_cast<const ZVTextMessageEditable>(chat->messageAtIndex(0))
                  ->messageID()
            : 0;
    ASSERT_NE(ownId & kOwnBit, 0);
    const std::string ownWire = std::to_string(ownId & ~kOwnBit);
    EXPECT_EQ(peer.Events(1), Lines{"new Alice " + ownWire + " Good morning\r\n"});

    // Theirs, with character references: stored as the characters.
    const std::string sent =
        peer.Ask("send Caf&eacute; &lt;b&gt;bold&lt;/b&gt; &#x1F600; &amp;amp;");
    ASSERT_EQ(sent.rfind("sent ", 0), 0u) << sent;
    const std::string theirId = std::to_string(std::atoll(sent.c_str() + 5) & ~kOwnBit);
    ASSERT_TRUE(waitUntil([&] { return chat->messagesCount() == 2; }, 30000));

    // Our edit goes out; the attempt on their message does nothing.
    editing->replaceMessageAtIndex(1, "not mine to edit");
    editing->replaceMessageAtIndex(0, "Good morning, Bob");
    ASSERT_TRUE(
        waitUntil([&] { return chat->messageAtIndex(0)->text() == "Good morning, Bob"; }, 30000));
    const Lines peerSeen = peer.Events(3);
    ASSERT_EQ(peerSeen.size(), 3u);
    EXPECT_EQ(peerSeen[2], "edited " + ownWire + " Good morning, Bob\r\n");

    // Their edit, referenced too.
    EXPECT_EQ(peer.Ask("edit " + sent.substr(5, sent.find(' ', 5) - 5) + " Hi &amp; bye"),
              "edited ok");
    ASSERT_TRUE(waitUntil([&] { return chat->messageAtIndex(1)->text().startsWith("Hi"); }, 30000));

    // Deletion is refused and changes nothing.
    editing->deleteMessageAtIndex(0);

    EXPECT_EQ(seen(*chat), (std::vector<Seen>{{"Alice", "Good morning, Bob", true},
                                              {"Bob", "Hi & bye\r\n", false}}));
    EXPECT_EQ(manager->sttInterface()->messagesCount(), 0u);
    EXPECT_EQ(panel->lines, (Lines{"add 0", "add 1", "update 0", "update 1",
                                   "remove failed 0 ZVTextManagerErrorDomain 3"}))
        << theirId;

    // The transcript is saved at the hang-up, into a folder that has become
    // a file, and the engine's default folder is a file too: the panel hears
    // of the failure and retries once the folder is back.
    const auto settings = ours.endpoint()->textHistorySettings();
    ASSERT_NE(settings, nullptr);
    const std::filesystem::path root = pair.dir.MakeDirectory("transcripts");
    settings->setHistoryRoot(root.string());
    ASSERT_EQ(settings->historyRoot(), root.string());
    settings->setIsAutosaveEnabled(true);
    const std::filesystem::path fallback = settings->defaultHistoryRoot();
    ASSERT_FALSE(fallback.empty());
    std::filesystem::remove_all(root);
    zor::test::WriteWholeFile(root.string(), "not a folder");
    std::filesystem::remove_all(fallback);
    std::filesystem::create_directories(fallback.parent_path());
    zor::test::WriteWholeFile(fallback.string(), "not a folder");

    panel->lines.clear();
    ASSERT_TRUE(ours.hangup(60000));
    ASSERT_EQ(peer.Ask("finished"), "finished 1");
    ASSERT_TRUE(waitUntil([&] { return !panel->lines.empty(); }, 30000));
    EXPECT_EQ(panel->lines, Lines{"history failed ZVTextManagerErrorDomain 1"});
    ASSERT_TRUE(panel->retry);
    const ZVTextResult again = panel->retry();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->code, 1);
    std::filesystem::remove(root);
    std::filesystem::create_directories(root);
    EXPECT_EQ(panel->retry(), std::nullopt);
    int saved = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        saved += entry.is_regular_file() && entry.path().extension() == ".txt";
    }
    EXPECT_EQ(saved, 1);

    // After the hang-up nothing is sent: the panel hears of it.
    panel->lines.clear();
    editing->sendMessage("too late");
    EXPECT_EQ(panel->lines, Lines{"send failed too late ZVMEErrorDomain 0"});

    // Released, the text manager leaves the engine's handlers.
    std::weak_ptr<ZVTextManager> gone = manager;
    manager.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(chat->editingInterface(), nullptr);

    EXPECT_EQ(peer.Quit(), 0);
    const std::string errors = peer.Errors();
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
}

}  // namespace
