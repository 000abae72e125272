// The window handles facade over a list of views that answers as the case
// says: every operation against every case, and the bridge of the list's
// events to the main queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMEWindowHandlesImpl.h"
#include "FacadeTestSupport.h"
#include "ZVME/ZVME.h"
#include "zor/base/Exception.h"
#include "zor/medialib/VideoView.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using facade::test::Describe;
using View = std::shared_ptr<zor::medialib::VideoView>;

// The order here is a contract: kCaseNames, Row::expected and Row::after are all indexed by these
// values, so a new case goes before kCases and needs its own column in each of them. FakeHandles
// acts on EngineFalse, ParameterThrows and OtherThrows only; NoEngine and RootGone are set up by
// the test around it.
enum Case { Normal, NoEngine, EngineFalse, ParameterThrows, OtherThrows, RootGone, kCases };
const char* const kCaseNames[kCases] = {"normal",          "no engine object",
                                        "engine false",    "parameter exception",
                                        "other exception", "root gone"};

struct NamedView : zor::medialib::VideoView {
    explicit NamedView(std::string n) : name(std::move(n)) {}
    void AttachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>&) override {}
    void DetachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>&) override {}
    bool MakeCurrent() override { return false; }
    void RequestRedraw() override {}
    Bounds GetBounds() const override { return {}; }
    double GetScale() const override { return 1; }
    std::string name;
};

// An empty pointer also ends in "nil", since dynamic_cast of null gives null; the rows rely on
// this when an operation returns no view.
std::string Name(const View& view) {
    auto* named = dynamic_cast<NamedView*>(view.get());
    return named ? named->name : "nil";
}

// A list of views as the engine keeps it, whose changes fail or throw as the
// case says; touched on "DefDisp" only (the test checks).
class FakeHandles : public WindowHandles {
public:
    explicit FakeHandles(Case mode) : m_mode(mode) {}

    bool Add(const VideoTarget& window) override {
        // Touch comes before any change, so a case that fails or throws leaves the list as it was
        // and raises no event.
        if (!Touch()) {
            return false;
        }
        // Duplicates are kept: adding a to "a,b" gives "a,b,a".
        m_windows.push_back(window);
        RaiseEvent(WindowHandleAddedEvent(), window);
        return true;
    }
    bool Remove(const VideoTarget& window) override {
        if (!Touch()) {
            return false;
        }
        // Only the first match goes, so a view listed twice needs two removals.
        auto it = std::find(m_windows.begin(), m_windows.end(), window);
        if (it == m_windows.end()) {
            return false;
        }
        m_windows.erase(it);
        RaiseEvent(WindowHandleRemovedEvent(), window);
        return true;
    }
    bool RemoveAll() override {
        bool all = true;
        while (!m_windows.empty() && all) {
            // A copy, because Remove takes a reference and still uses it for the event after the
            // erase; a reference to front() would dangle by then.
            const VideoTarget first = m_windows.front();
            all = Remove(first);
        }
        // On success the list is empty here, and this Touch makes an already empty list answer by
        // case as well. After a failed Remove, all is false and Touch is not called again.
        return all && Touch();
    }
    void GetAll(std::vector<VideoTarget>& windows) const override {
        // The answer is ignored, so EngineFalse still hands out "a,b"; only the throwing cases
        // stop the copy. Count and At work the same way.
        Touch();
        windows = m_windows;
    }
    std::size_t Count() const override {
        Touch();
        return m_windows.size();
    }
    VideoTarget At(std::size_t index) const override {
        Touch();
        // Checked access: an index at or past the size throws std::out_of_range, but in the
        // throwing cases Touch has thrown before the index is looked at.
        return m_windows.at(index);
    }

    // Filled before the case starts.
    void Preset(std::vector<View> views) {
        // Bypasses Touch and raises no event, so thread keeps its default value until an operation
        // under test arrives.
        for (auto& view : views) {
            m_windows.emplace_back(std::move(view));
        }
    }
    // Does not call Touch either: it can be read in the throwing cases, and it leaves the recorded
    // thread alone.
    std::string Names() const {
        std::string text;
        for (const auto& window : m_windows) {
            text += (text.empty() ? "" : ",") + Name(window.handle);
        }
        return text;
    }
    Case m_mode;
    // The last thread that called Touch; a default id means that none did. Mutable because the
    // const queries record it too.
    mutable std::thread::id thread;

private:
    bool Touch() const {
        // Recorded before the switch, so the throwing cases can be checked for their thread as
        // well.
        thread = std::this_thread::get_id();
        switch (m_mode) {
            case ParameterThrows:
                // The 1, "INDEX", 7 and the range 0 to 1 come back in the text that PARAMETER
                // expects.
                throw zor::base::InvalidIntegerParameterException(
                    zor::base::InvalidParameterException::IntegerOutOfRange, 1, "INDEX", 7, 0, 1);
            case OtherThrows:
                // The message and the 42 are what BUSY expects to find in the error.
                throw zor::base::InvalidOperationException("no handler", 42);
            default:
                return m_mode != EngineFalse;
        }
    }

    std::vector<VideoTarget> m_windows;
};

struct Recorder : ZVMEWindowHandlesEvents {
    void OnWindowHandleAdded(View view) override { heard.push_back("added " + Name(view)); }
    void OnWindowHandleRemoved(View view) override { heard.push_back("removed " + Name(view)); }
    std::vector<std::string> heard;
};

// The argument must be a string literal, as neighbouring literals are joined: PARAMETER("add:")
// becomes "error -1 ZVMEWindowHandles add: [1 INDEX 6 7 0-1]".
#define PARAMETER(sel) "error -1 ZVMEWindowHandles " sel " [1 INDEX 6 7 0-1]"
#define BUSY "error 0 engine 42 \"no handler\""
#define GONE "error 0 \"engine terminated\""
// Expected in every column, even without an engine or with the root gone: the null check comes
// ahead of both.
#define NULLVIEW(sel) "error -1 ZVMEWindowHandles " sel " [1 handle 12]"

struct Row {
    const char* name;
    // Here listed is "a", the first of the preset "a,b", and fresh is "c", which is not in the
    // list.
    std::function<std::string(ZVMEWindowHandlesImpl&, const View& listed, const View& fresh)> run;
    std::string expected[kCases];
    // The "-" is a filler and is never compared, since without an engine there is no list to read.
    std::string after[kCases];  // the list afterwards ("-" without engine)
    // False for the null view rows, where the call must be turned down before it reaches the list.
    bool mayTouch = true;       // whether the engine list is asked
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"count",
         [](ZVMEWindowHandlesImpl& o, const View&, const View&) {
             // There is no way to report an error here, so each failure reads as 0, while
             // EngineFalse still counts 2.
             return std::to_string(o.count());
         },
         {"2", "0", "2", "0", "0", "0"},
         {"a,b", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"objectAtIndex:error:",
         [](ZVMEWindowHandlesImpl& o, const View&, const View&) {
             // Starts out with an old error, so "b ok" also shows that a success clears it.
             ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
             const auto got = o.objectAtIndex(1, &error);
             return Name(got) + " " + Describe(error);
         },
         {"b ok", "nil error 0", "b ok", "nil " PARAMETER("objectAtIndex:error:"), "nil " BUSY,
          "nil " GONE},
         {"a,b", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"objectAtIndex:error:, at count",
         [](ZVMEWindowHandlesImpl& o, const View&, const View&) {
             ZVMEErrorPtr error;
             // Index 2 is one past the end of "a,b", so even the normal case gives nil with an
             // error.
             const auto got = o.objectAtIndex(2, &error);
             return Name(got) + " " + Describe(error);
         },
         {"nil error 0", "nil error 0", "nil error 0", "nil " PARAMETER("objectAtIndex:error:"),
          "nil " BUSY, "nil " GONE},
         {"a,b", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"allObjects",
         [](ZVMEWindowHandlesImpl& o, const View&, const View&) {
             std::string text;
             for (const View& view : o.allObjects()) {
                 text += (text.empty() ? "" : ",") + Name(view);
             }
             return text;
         },
         {"a,b", "", "a,b", "", "", ""},
         {"a,b", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"add:",
         [](ZVMEWindowHandlesImpl& o, const View&, const View& fresh) {
             return Describe(o.add(fresh));
         },
         {"ok", "error 0", "error 0", PARAMETER("add:"), BUSY, GONE},
         {"a,b,c", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"add:, listed again",
         [](ZVMEWindowHandlesImpl& o, const View& listed, const View&) {
             return Describe(o.add(listed));
         },
         {"ok", "error 0", "error 0", PARAMETER("add:"), BUSY, GONE},
         {"a,b,a", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"add:, null",
         [](ZVMEWindowHandlesImpl& o, const View&, const View&) {
             return Describe(o.add(nullptr));
         },
         {NULLVIEW("add:"), NULLVIEW("add:"), NULLVIEW("add:"), NULLVIEW("add:"), NULLVIEW("add:"),
          NULLVIEW("add:")},
         {"a,b", "-", "a,b", "a,b", "a,b", "a,b"},
         false},
        {"remove:",
         [](ZVMEWindowHandlesImpl& o, const View& listed, const View&) {
             return Describe(o.remove(listed));
         },
         {"ok", "error 0", "error 0", PARAMETER("remove:"), BUSY, GONE},
         {"b", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"remove:, not listed",
         [](ZVMEWindowHandlesImpl& o, const View&, const View& fresh) {
             // Remove finds no match for "c" and returns false, hence "error 0" in the normal case
             // too.
             return Describe(o.remove(fresh));
         },
         {"error 0", "error 0", "error 0", PARAMETER("remove:"), BUSY, GONE},
         {"a,b", "-", "a,b", "a,b", "a,b", "a,b"}},
        {"remove:, null",
         [](ZVMEWindowHandlesImpl& o, const View&, const View&) {
             return Describe(o.remove(nullptr));
         },
         {NULLVIEW("remove:"), NULLVIEW("remove:"), NULLVIEW("remove:"), NULLVIEW("remove:"),
          NULLVIEW("remove:"), NULLVIEW("remove:")},
         {"a,b", "-", "a,b", "a,b", "a,b", "a,b"},
         false},
        {"removeAll",
         [](ZVMEWindowHandlesImpl& o, const View&, const View&) { return Describe(o.removeAll()); },
         {"ok", "error 0", "error 0", PARAMETER("removeAll"), BUSY, GONE},
         {"", "-", "a,b", "a,b", "a,b", "a,b"}},
    };
    return rows;
}

#undef PARAMETER
#undef BUSY
#undef GONE
#undef NULLVIEW

struct WindowHandlesFacadeTest : facade::test::ContextTest {};

TEST_F(WindowHandlesFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Row& row : Rows()) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            // Made anew for each case, because RootGone marks its root as not alive and that must
            // not carry over to the next one.
            facade::test::CaseContext each(queue);
            const View a = std::make_shared<NamedView>("a");
            const View b = std::make_shared<NamedView>("b");
            const View fresh = std::make_shared<NamedView>("c");
            std::shared_ptr<FakeHandles> fake;
            if (c != NoEngine) {
                fake = std::make_shared<FakeHandles>(Normal);
                fake->Preset({a, b});
                fake->m_mode = static_cast<Case>(c);
            }
            auto object = std::make_shared<ZVMEWindowHandlesImpl>(fake, each.context);
            if (c == RootGone) {
                // Done after the object is built, so the object meets a root that ends during its
                // lifetime.
                each.root.SetNotAlive();
            }
            EXPECT_EQ(row.run(*object, a, fresh), row.expected[c]);
            if (fake) {
                std::string names;
                std::thread::id thread;
                std::thread::id defDisp;
                // The list's state is read on the dispatcher's thread, where the operations touch
                // it; the same call picks up that thread's id for the comparison below.
                context->Dispatcher()->SyncCall([&] {
                    names = fake->Names();
                    thread = fake->thread;
                    defDisp = std::this_thread::get_id();
                });
                EXPECT_EQ(names, row.after[c]);
                if (c != RootGone && row.mayTouch) {
                    EXPECT_EQ(thread, defDisp);
                } else {
                    // A default id proves that the call was refused without asking the list at
                    // all.
                    EXPECT_EQ(thread, std::thread::id());
                }
            }
            // The facade object is let go first, then the test's own reference to the list is
            // dropped on the dispatcher's thread.
            object.reset();
            context->Dispatcher()->SyncCall([&] { fake.reset(); });
        }
    }
}

TEST_F(WindowHandlesFacadeTest, TheListsCases) {
    auto fake = std::make_shared<FakeHandles>(Normal);
    auto object = ZVMEWindowHandlesImpl::CreateFromWindowHandles(fake, context);
    // The factory turns a null list into a null object, unlike the constructor, which the NoEngine
    // case calls with one.
    EXPECT_EQ(ZVMEWindowHandlesImpl::CreateFromWindowHandles(nullptr, context), nullptr);
    EXPECT_TRUE(object->allObjects().empty());
    EXPECT_EQ(object->removeAll(), nullptr);
    const View view = std::make_shared<NamedView>("v");
    ASSERT_EQ(object->add(view), nullptr);
    ASSERT_EQ(object->add(view), nullptr);
    EXPECT_EQ(object->count(), 2u);
    ZVMEErrorPtr error;
    EXPECT_EQ(object->objectAtIndex(1, &error), view);
    EXPECT_EQ(error, nullptr);
    // Searching backwards from position 0 makes this a prefix test; the pointer value that follows
    // differs from run to run.
    EXPECT_EQ(object->description().rfind(
                  "Class: ZVMEWindowHandlesImpl, Superclass: ZVMEObject, Implementor: "
                  "name=WindowHandles, ptr=",
                  0),
              0u);
    EXPECT_TRUE(object->isImplementedBy(fake.get()));
    object.reset();
    context->Dispatcher()->SyncCall([&] { fake.reset(); });
}

// Handler changes run on "DefDisp", where the list raises its events; each
// event reaches the handler on the main queue in raise order; added twice,
// heard twice; a removal takes one; a stranger's removal changes nothing.
TEST_F(WindowHandlesFacadeTest, EventsReachTheHandlerOnTheMainQueue) {
    auto fake = std::make_shared<FakeHandles>(Normal);
    auto object = ZVMEWindowHandlesImpl::CreateFromWindowHandles(fake, context);
    // A second facade object over the same list, used to show that handlers belong to the list and
    // not to the object they were added through.
    auto other = ZVMEWindowHandlesImpl::CreateFromWindowHandles(fake, context);
    auto recorder = std::make_shared<Recorder>();
    object->addEventHandler(recorder);
    object->addEventHandler(recorder);
    object->addEventHandler(nullptr);
    other->removeEventHandler(std::make_shared<Recorder>());
    const View x = std::make_shared<NamedView>("x");
    const View y = std::make_shared<NamedView>("y");
    ASSERT_EQ(object->add(x), nullptr);
    // Takes away one of the two registrations made through object. Both "added x" are still heard
    // later, so deliveries already posted are not cancelled.
    other->removeEventHandler(recorder);
    ASSERT_EQ(object->add(y), nullptr);
    ASSERT_EQ(object->removeAll(), nullptr);
    EXPECT_TRUE(recorder->heard.empty());  // nothing before the queue runs
    queue->RunPending();
    // Two registrations hear x added; the one left hears y added and then both removals, front of
    // the list first: 2 + 1 + 2 = 5.
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"added x", "added x", "added y",
                                                         "removed x", "removed y"}));
    object->removeEventHandler(recorder);
    ASSERT_EQ(object->add(x), nullptr);
    queue->RunPending();
    // Still 5: the last registration is gone, so adding x again reaches nobody.
    EXPECT_EQ(recorder->heard.size(), 5u);
    object.reset();
    other.reset();
    context->Dispatcher()->SyncCall([&] { fake.reset(); });
}

}  // namespace
