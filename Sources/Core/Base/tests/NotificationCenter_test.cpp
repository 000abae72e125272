/*
 * Registers observers with a NotificationCenter, posts to it and checks who heard what, and in
 * which order. No event loop runs in either test: the results are read straight after post()
 * returns, so delivery has to happen inside the call. The first test varies the observed and the
 * posted name; the second changes the set of observers between two posts or in the middle of the
 * first.
 */
#include "Core/Base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

namespace {

using orvo::Notification;
using orvo::NotificationCenter;

struct NameCase {
    const char* observed;
    const char* posted;
    bool heard;
};

// Names match byte for byte: misspellings are names of their own.
const NameCase kNameCases[] = {
    {"ZVEngineNetworkinglStateChangedNotification", "ZVEngineNetworkinglStateChangedNotification",
     true},
    {"ZVEngineNetworkinglStateChangedNotification", "ZVEngineNetworkingStateChangedNotification",
     false},
    {"ZVEngineNetworkingStateChangedNotification", "ZVEngineNetworkinglStateChangedNotification",
     false},
    {"ZVConferenceActiveSpeakerDidStateChangedNotification",
     "ZVConferenceActiveSpeakerDidStateChangedNotification", true},
    {"kZVSIPServiceSettingsChangedNotification", "ZVSIPServiceSettingsChangedNotification", false},
    {"ZVEngineCreatedNotification", "zvEngineCreatedNotification", false},
    {"ZVEngineCreatedNotification", "ZVEngineCreatedNotification ", false},
    {"ZVEngineCreatedNotification", "ZVEngineCreatedNotification\u200b", false},
    {"RemoteDialServiceInputParametersReadyNotification",
     "RemoteDialServiceInputParametersReadyNotification", true},
};

// The near misses differ by a prefix, one letter, the case of the first letters, a trailing space
// or an invisible character, so any trimming or case folding of names would fail a case.
TEST(NotificationCenterTest, ObserversRunInsideThePostForTheirExactName) {
    for (const auto& c : kNameCases) {
        SCOPED_TRACE(std::string(c.observed) + " / " + c.posted);
        NotificationCenter center;
        QObject context;
        QObject sender;
        // Holds copies, so that the fields can be checked after post() has returned.
        std::vector<Notification> heard;
        center.observe(QString::fromUtf8(c.observed), &context,
                       [&](const Notification& n) { heard.push_back(n); });
        QSignalSpy spy(&center, &NotificationCenter::posted);
        const QVariantMap info{{"Key", "Value"}, {"Number", 42}};
        center.post(QString::fromUtf8(c.posted), &sender, info);
        // Emitted by its name whether heard or not.
        ASSERT_EQ(spy.size(), 1);
        // The spy keeps a list of arguments per emission; this is the first argument of the first
        // one.
        EXPECT_EQ(spy[0][0].value<Notification>().name, QString::fromUtf8(c.posted));
        // No event processing in between: heard during post().
        ASSERT_EQ(heard.size(), c.heard ? 1u : 0u);
        // The exact count above catches a double delivery as well as a missed one, and guards the
        // access to heard[0].
        if (c.heard) {
            EXPECT_EQ(heard[0].name, QString::fromUtf8(c.posted));
            EXPECT_EQ(heard[0].sender, &sender);
            EXPECT_EQ(heard[0].userInfo, info);
        }
    }
}

struct RemovalCase {
    const char* what;
    // What happens between the first and the second post: "nothing",
    // "token removed", "context destroyed", or during the first post:
    // "removes itself", "adds another".
    std::string action;
    // Entries read "observer:post number", so "second:1" is the second observer hearing the first
    // post.
    std::vector<std::string> expected;
};

const RemovalCase kRemovalCases[] = {
    {"kept", "nothing", {"first:1", "second:1", "first:2", "second:2"}},
    {"token removed", "token removed", {"first:1", "second:1", "second:2"}},
    {"context destroyed", "context destroyed", {"first:1", "second:1", "second:2"}},
    {"removes itself while posted", "removes itself", {"first:1", "second:1", "second:2"}},
    {"added while posted hears the next post",
     "adds another",
     {"first:1", "second:1", "first:2", "second:2", "added:2"}},
};

TEST(NotificationCenterTest, ObserversGoWithTheirTokenOrContext) {
    const QString name = "ZVCallStateChangedNotification";
    for (const auto& c : kRemovalCases) {
        SCOPED_TRACE(c.what);
        NotificationCenter center;
        // On the heap, so that it can be destroyed between the posts while the center and the
        // second observer live on.
        auto firstContext = std::make_unique<QObject>();
        QObject secondContext;
        std::vector<std::string> heard;
        // The handlers read this through a reference, so it has to be set before each post.
        int post = 0;
        // Declared ahead of the call because the handler refers to it; it is assigned before the
        // first post can run the handler.
        NotificationCenter::Token first;
        first = center.observe(name, firstContext.get(), [&](const Notification&) {
            heard.push_back("first:" + std::to_string(post));
            if (c.action == "removes itself") {
                // Removes the observer from within its own callback. The second observer must
                // still hear this post, hence "second:1" right after "first:1".
                center.removeObserver(first);
            } else if (c.action == "adds another" && post == 1) {
                // Registered during post 1 alone. If the post under way reached the new observer,
                // "added:1" would appear in the list; its first entry must be "added:2", after the
                // older observers.
                center.observe(name, &secondContext, [&](const Notification&) {
                    heard.push_back("added:" + std::to_string(post));
                });
            }
        });
        center.observe(name, &secondContext, [&](const Notification&) {
            heard.push_back("second:" + std::to_string(post));
        });
        post = 1;
        center.post(name);
        if (c.action == "token removed") {
            center.removeObserver(first);
        } else if (c.action == "context destroyed") {
            // The token is not removed here: the end of the context alone has to silence the first
            // observer.
            firstContext.reset();
        }
        post = 2;
        center.post(name);
        // Comparing the whole list checks the order of the observers, which is the order they
        // registered in, along with who heard each post.
        EXPECT_EQ(heard, c.expected);
    }
}

}  // namespace
