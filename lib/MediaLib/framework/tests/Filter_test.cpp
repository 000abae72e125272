/*
 * Checks how filters are wired by pins: an output links to an input of the same kind, a call on
 * the output goes through that input to its owner, and the owner's result comes back the same way.
 * Small filters act as sender, pass-through and media-only receiver, while RecordingSink notes
 * what reaches the far end as short strings. The tests go from linking and unlinking through
 * logging, the name registry and the other pin kinds to pass_through, where a call skips an
 * intermediate owner. Log checks compare the whole message list, so a missing and an extra message
 * both fail.
 */
#include "zor/medialib/Filter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/PutBufferOutputProxy.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/put_buffer_y_connector.h"

#include "zor/net/ConnectionDesc.h"

#include "LogCapture.h"
#include "RecordingSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::log::Priority;
using Sink = test::RecordingSink;

// The sending end of the chains. Its pin gets the owner at construction and is then registered
// under "out"; log text such as "Source.out" needs both, the owner for the first half and the
// registry for the second.
class Source : public Filter {
public:
    Source() : out(this) { AddPin(OUT_PIN_NAME, &out); }
    const char* GetFilterName() const override { return "Source"; }
    PutBufferOutputPin out;
};

// Adds no behaviour of its own, so a test through it exercises the forwarding in put_buffer_filter
// itself.
class Passer : public put_buffer_filter {
public:
    const char* GetFilterName() const override { return "Passer"; }
    PutBufferPin& input() { return in_pin; }
    PutBufferOutputPin& output() { return out_pin; }
};

// Its input is a MediaPin, which has no frame call, so a put-buffer output must refuse it. The
// callbacks only make the class concrete: no test manages to link this sink, so none of them runs.
class MediaSink : public filter_with_in_pin<MediaPin, IMediaPinOwner> {
public:
    const char* GetFilterName() const override { return "MediaSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    MediaPin& input() { return in_pin; }
};

TEST(Pins, ConnectLinksBothSidesFromEitherEnd) {
    Source a;
    Sink x, y;
    EXPECT_EQ(a.out.connect(&x.input()), Error::Success);
    EXPECT_TRUE(a.out.is_connected());
    EXPECT_TRUE(x.input().is_connected());
    EXPECT_EQ(a.out.connect(&x.input()), Error::Success);  // already linked: no change
    EXPECT_TRUE(x.input().is_connected());

    // Moving A to Y from Y's side leaves X free.
    EXPECT_EQ(y.input().connect(&a.out), Error::Success);
    // An output holds one peer at a time, so the new link drops the old one and clears X's side
    // with it. Otherwise X would still count itself connected to an output that no longer feeds
    // it.
    EXPECT_FALSE(x.input().is_connected());
    EXPECT_TRUE(y.input().is_connected());
    mem_block b;
    // The sink writes the length into its note, so 4 here becomes "frame 4" below; the block needs
    // no data behind it.
    b.length = 4;
    EXPECT_EQ(a.out.OnFrame(&b), Error::Success);
    EXPECT_TRUE(x.calls.empty());
    EXPECT_EQ(y.calls, std::vector<std::string>{"frame 4"});

    // Null means disconnect. It frees the peer as well, and on a pin that is already free it still
    // returns Success, as the last line shows.
    EXPECT_EQ(a.out.connect(nullptr), Error::Success);
    EXPECT_FALSE(y.input().is_connected());
    EXPECT_EQ(y.input().connect(nullptr), Error::Success);
}

TEST(Pins, MismatchedPinsAreRefusedAndOldLinksStay) {
    Source a, b;
    Sink x;
    MediaSink m;
    ASSERT_EQ(a.out.connect(&x.input()), Error::Success);
    // Each pair touches a.out or x.input(), the two pins linked above. A connect that dropped the
    // old link before checking the new partner would therefore show up after the loop.
    struct {
        IPin* from;
        IPin* to;
    } const cases[] = {
        {&a.out, &m.input()},      // put-buffer output to a media input
        {&m.input(), &a.out},      // the same from the input side
        {&a.out, &b.out},          // two outputs
        {&x.input(), &m.input()},  // two inputs
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.from->connect(c.to), Error::CannotConnect);
    }
    EXPECT_TRUE(a.out.is_connected());
    EXPECT_TRUE(x.input().is_connected());
    EXPECT_FALSE(m.input().is_connected());
    EXPECT_FALSE(b.out.is_connected());
}

// A dying input must unlink itself from its output, or the output would keep a pointer to a dead
// pin and the calls below would follow it.
TEST(Pins, DestroyedPeerLeavesOutputUnconnected) {
    zor::net::test::LogCapture log("medialib.pins", Priority::Warn);
    Source a;
    {
        Sink x;
        ASSERT_EQ(a.out.connect(&x.input()), Error::Success);
    }
    EXPECT_FALSE(a.out.is_connected());
    mem_block b;
    EXPECT_EQ(a.out.OnFrame(&b), Error::NotConnected);
    EXPECT_EQ(a.out.OnStart(), Error::NotConnected);
    EXPECT_EQ(a.out.OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::NotConnected);
    // OnStop has no result to return and adds no message at this level, so the expected list goes
    // straight from OnMediaChange to the renamed OnFrame.
    a.out.OnStop();
    // A name that is set takes the place of GetFilterName() in messages, at once and without
    // relinking: the fourth message begins with "capture".
    a.name = "capture";
    EXPECT_EQ(a.out.OnFrame(&b), Error::NotConnected);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "Source.out.OnFrame(): no input pin",
                                  "Source.out.OnStart(): no input pin",
                                  "Source.out.OnMediaChange(): no input pin",
                                  "capture.out.OnFrame(): no input pin",
                              }));
}

// The reverse case: here the output dies first and has to clear the input's side.
TEST(Pins, DestroyedOutputLeavesInputUnconnected) {
    Sink x;
    {
        Source a;
        ASSERT_EQ(x.input().connect(&a.out), Error::Success);
    }
    EXPECT_FALSE(x.input().is_connected());
}

TEST(Pins, DeliveryIsTracedWithFilterAndPinNames) {
    zor::net::test::LogCapture log("medialib.pins", Priority::Trace);
    Source a;
    Sink x;
    // The trace names the receiving filter by the name set here.
    x.name = "decoder";
    ASSERT_EQ(a.out.connect(&x.input()), Error::Success);
    VideoMedia video(VideoMedia::LIVE);
    EXPECT_EQ(a.out.OnMediaChange(video), Error::Success);
    EXPECT_EQ(a.out.OnStart(), Error::Success);
    mem_block b;
    EXPECT_EQ(a.out.OnFrame(&b), Error::Success);  // frames are never traced
    a.out.OnStop();

    // An input whose owner is no filter.
    struct Bare : IPutBufferPinOwner {
        Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
        Error OnStart(IMediaPin*) override { return Error::Success; }
        void OnStop(IMediaPin*) override {}
        Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }
    } bare;
    // The pin refers to its owner, so bare is declared first and outlives it. With no filter to
    // name as receiver, the trace falls back to the short form "Source.out.OnStart()".
    PutBufferPin barePin(&bare);
    EXPECT_EQ(barePin.filter(), nullptr);
    ASSERT_EQ(a.out.connect(&barePin), Error::Success);
    EXPECT_EQ(a.out.OnStart(), Error::Success);

    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "Delivering OnMediaChange from Source.out to decoder",
                                  "Delivering OnStart from Source.out to decoder",
                                  "Delivering OnStop from Source.out to decoder",
                                  "Source.out.OnStart()",
                              }));
    // The block's length was left at its default, hence "frame 0". There is one "start" because
    // a.out had moved to barePin before the second OnStart.
    EXPECT_EQ(x.calls, (std::vector<std::string>{"media 1", "start", "frame 0", "stop"}));
}

TEST(Pins, ResultCodesTravelBackUpThroughPassThroughFilters) {
    Source a;
    Passer p1, p2;
    Sink x;
    ASSERT_EQ(a.out.connect(&p1.input()), Error::Success);
    ASSERT_EQ(p1.output().connect(&p2.input()), Error::Success);
    ASSERT_EQ(p2.output().connect(&x.input()), Error::Success);
    mem_block b;
    b.length = 9;
    // Each code has to cross p2 and p1 unchanged, for a frame and for a media change. A filter
    // that swallowed the result or put Success in its place would fail on the second and third
    // code.
    for (Error e : {Error::Success, Error::SkipFrames, Error::MediaNotSupported}) {
        x.result = e;
        EXPECT_EQ(a.out.OnFrame(&b), e);
        EXPECT_EQ(a.out.OnMediaChange(TextMedia(TextMedia::T140)), e);
    }
    EXPECT_EQ(x.calls.back(), "media 4");
    ASSERT_EQ(p2.output().connect(nullptr), Error::Success);
    // With the last link cut, NotConnected arises at p2's output and crosses both filters to come
    // back to a.out.
    EXPECT_EQ(a.out.OnFrame(&b), Error::NotConnected);
}

TEST(Filter, PinRegistry) {
    Source f;
    Sink s1, s2;
    IPin* p1 = &s1.input();
    IPin* p2 = &s2.input();
    // Names need not be unique: the newer pin hides the older, so "aux" finds p2 until p2 is
    // removed, and then p1 again. Pins that belong to other filters are accepted too, as both of
    // these do.
    f.AddPin("aux", p1);
    f.AddPin("aux", p2);
    EXPECT_EQ(f.find_pin("aux"), p2);
    EXPECT_EQ(f.get_pin_name(p1), "aux");
    EXPECT_EQ(f.get_pin_name(&f.out), "out");
    EXPECT_EQ(f.get_pin_name(&s1.input()), "aux");
    Sink other;
    EXPECT_EQ(f.get_pin_name(&other.input()), "???");
    EXPECT_EQ(f.RemovePin("aux"), p2);
    EXPECT_EQ(f.find_pin("aux"), p1);
    // Removal by pointer tells whether the pin was there, so the second call gives false. Removal
    // by name returns the pin itself, or null if there is none.
    EXPECT_TRUE(f.RemovePin(p1));
    EXPECT_FALSE(f.RemovePin(p1));
    EXPECT_EQ(f.find_pin("aux"), nullptr);

    f.AddPin(IN_PIN_NAME, p1);
    EXPECT_EQ(f.find_pin("in"), p1);
    EXPECT_EQ(f.get_pin_name(p1), "in");
    EXPECT_EQ(f.RemovePin(IN_PIN_NAME), p1);
    EXPECT_EQ(f.find_pin(IN_PIN_NAME), nullptr);
    EXPECT_EQ(f.RemovePin(IN_PIN_NAME), nullptr);

    f.AddPin(STAT_PIN_NAME, p1);
    // With true as third argument the new pin replaces the one of that name instead of hiding it.
    // Once p2 is removed nothing is left, whereas "aux" above still had p1.
    f.AddPin(STAT_PIN_NAME, p2, true);
    EXPECT_EQ(f.find_pin("stat"), p2);
    EXPECT_EQ(f.RemovePin("stat"), p2);
    EXPECT_EQ(f.RemovePin("stat"), nullptr);

    EXPECT_EQ(f.get_pin("out"), &f.out);
    // get_pin is the strict form of find_pin: an unknown name throws an Error value where find_pin
    // returns null. ADD_FAILURE is reached only if nothing was thrown.
    try {
        f.get_pin("nego_in");
        ADD_FAILURE() << "no throw";
    } catch (Error e) {
        EXPECT_EQ(e, Error::NoSuchPin);
    }
    EXPECT_EQ(f.out.get_pin_name(), "out");
    EXPECT_STREQ(f.out.filter_name(), "Source");
    // A pin takes its name from its own owner, so s1's input is "in" whatever f had it registered
    // as.
    EXPECT_EQ(s1.input().get_pin_name(), "in");
    EXPECT_EQ(s1.input().filter(), &s1);
}

// Pins are looked up by literal text as well as by constant, as in PinRegistry, so changing one of
// these values would break lookups that spell the name out.
TEST(Filter, PinNameConstants) {
    EXPECT_EQ(BROADCAST_OUT_PIN_NAME, "broadcast_in");
    EXPECT_EQ(BROADCAST_IN_PIN_NAME, BROADCAST_OUT_PIN_NAME);
    EXPECT_EQ(PUT_OUT_PIN_NAME, "putout");
    EXPECT_EQ(NEGO_OUT_PIN_NAME, "nego_out");
    EXPECT_EQ(OUT_DECODED_PIN_NAME, "out_decoded");
}

TEST(Filter, ProfilerDefaultsToTheGlobalOne) {
    Source f;
    EXPECT_EQ(f.GetProfiler(), GetGlobalProfiler());
    auto own = std::make_shared<Profiler>();
    f.SetProfiler(own);
    EXPECT_EQ(f.GetProfiler(), own);
}

// Owners of the other pin kinds, each recording the last call.
struct OtherOwners : IDataPinOwner,
                     IReceivedDataPinOwner,
                     ISkipControlPinOwner,
                     packet_pin_owner,
                     frame_pin_owner,
                     IRtpInputQueuePinOwner {
    // A result other than Success, here and in on_packet and on_frame, lets the test tell the
    // owner's own answer from a default one.
    Error OnData(IDataPin*, void*, std::size_t length, const zor::net::ConnectionDesc&) override {
        last = "data " + std::to_string(length);
        return Error::NetworkFailure;
    }
    // Told apart from the overload above by the pin type and the extra info; the " rtx" suffix
    // shows that the info arrived with its flag intact.
    Error OnData(IReceivedDataPin*, void*, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc&) override {
        last = "received " + std::to_string(length) + (info.retransmitted ? " rtx" : "");
        return Error::Success;
    }
    // Notes whether the pin already held the new state when its owner was called. An owner that
    // reads is_skipping() in this callback depends on that order.
    void OnSkipping(ISkipControlPin* pin, bool skipping) override {
        last = std::string("skip ") + (skipping ? "on" : "off") +
               (pin->is_skipping() == skipping ? " stored" : " not stored");
    }
    // The packet is not looked at, which is why the test can pass null for it; the suffix tells
    // whether a media description came along.
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>&, const zor::net::ConnectionDesc&,
                    const std::shared_ptr<const CompressedMedia>& media) override {
        last = std::string("packet") + (media ? " media" : "");
        return Error::ResourceFailure;
    }
    Error on_frame(frame_pin*, const std::shared_ptr<Frame>&) override {
        last = "frame";
        return Error::SkipFrames;
    }
    void on_frame_dequeued(IRtpInputQueuePin*, std::uint8_t pt, std::uint32_t, std::uint32_t,
                           std::uint16_t, std::uint16_t) override {
        last = "dequeued " + std::to_string(pt);
    }
    std::string last;
};

TEST(Pins, OtherKindsDeliverToTheirOwners) {
    zor::net::test::LogCapture log("medialib.pins", Priority::Warn);
    OtherOwners owners;
    Source f;
    zor::net::ConnectionDesc conn;
    char bytes[8] = {};

    DataPin dataIn(&owners);
    DataOutputPin dataOut(&f);
    EXPECT_EQ(dataOut.OnData(bytes, 8, conn), Error::NotConnected);
    ASSERT_EQ(dataOut.connect(&dataIn), Error::Success);
    EXPECT_EQ(dataOut.OnData(bytes, 8, conn), Error::NetworkFailure);
    EXPECT_EQ(owners.last, "data 8");
    // No owner is a different case from no link: the call does reach an input, but nobody is there
    // to take it, so the answer is NotCarriedOut and not NotConnected.
    DataPin ownerless;
    EXPECT_EQ(ownerless.OnData(bytes, 8, conn), Error::NotCarriedOut);

    ReceivedDataPin rxIn(&owners);
    ReceivedDataOutputPin rxOut(&f);
    // Both kinds have a call named OnData, yet they are separate kinds and do not link.
    EXPECT_EQ(rxOut.connect(&dataIn), Error::CannotConnect);
    ASSERT_EQ(rxOut.connect(&rxIn), Error::Success);
    packet_ext_info info;
    info.retransmitted = true;
    EXPECT_EQ(rxOut.OnData(bytes, 3, info, conn), Error::Success);
    EXPECT_EQ(owners.last, "received 3 rtx");
    ReceivedDataPin rxOwnerless;
    EXPECT_EQ(rxOwnerless.OnData(bytes, 3, info, conn), Error::NotCarriedOut);

    SkipControlPin skipIn(&owners);
    SkipControlOutputPin skipOut(&f);
    skipOut.SetSkipping(true);  // unconnected: nothing
    EXPECT_FALSE(skipIn.is_skipping());
    ASSERT_EQ(skipOut.connect(&skipIn), Error::Success);
    skipOut.SetSkipping(true);
    EXPECT_EQ(owners.last, "skip on stored");

    packet_filter_pin packetIn(&owners);
    packet_output_pin packetOut(&f);
    EXPECT_EQ(packetOut.on_packet(nullptr, conn, nullptr), Error::NotConnected);
    ASSERT_EQ(packetOut.connect(&packetIn), Error::Success);
    auto media = std::make_shared<const CompressedMedia>(true, PayloadClass::OPUS, 111, 48000, 0);
    EXPECT_EQ(packetOut.on_packet(nullptr, conn, media), Error::ResourceFailure);
    EXPECT_EQ(owners.last, "packet media");

    frame_filter_pin frameIn(&owners);
    frame_output_pin frameOut(&f);
    // The second argument makes the output optional: with nothing connected it returns Success and
    // logs nothing, while frameOut reports NotConnected and warns.
    frame_output_pin optionalOut(&f, true);
    EXPECT_EQ(optionalOut.on_frame(nullptr), Error::Success);
    EXPECT_EQ(frameOut.on_frame(nullptr), Error::NotConnected);
    ASSERT_EQ(frameOut.connect(&frameIn), Error::Success);
    EXPECT_EQ(frameOut.on_frame(nullptr), Error::SkipFrames);
    EXPECT_EQ(owners.last, "frame");

    RtpInputQueuePin queueIn(&owners);
    RtpInputQueueOutputPin queueOut(&f);
    ASSERT_EQ(queueOut.connect(&queueIn), Error::Success);
    queueOut.on_frame_dequeued(96, 1, 2, 3, 4);
    EXPECT_EQ(owners.last, "dequeued 96");

    EXPECT_EQ(queueIn.pin_kind(), 10u);
    EXPECT_EQ(queueOut.pin_kind(), 0u);
    // OtherOwners is no Filter, so the pin has an owner but no filter to report.
    EXPECT_EQ(frameIn.filter(), nullptr);

    // Only the packet and non-optional frame outputs warn among these kinds.
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "Source.???.on_packet(): no input pin",
                                  "Source.???.on_frame(): no input pin",
                              }));
}


// A pass-through filter that records the calls reaching it.
class Watcher : public put_buffer_filter {
public:
    const char* GetFilterName() const override { return "Watcher"; }
    // Records first, then leaves the forwarding to the base class, so the chain still works. A
    // frame that skips this owner leaves no "frame" entry, which is how the next test sees the
    // shortcut.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override {
        calls.push_back("media");
        return put_buffer_filter::OnMediaChange(pin, media);
    }
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override {
        calls.push_back("frame");
        return put_buffer_filter::OnFrame(pin, block);
    }
    PutBufferPin& input() { return in_pin; }
    PutBufferOutputPin& output() { return out_pin; }
    std::vector<std::string> calls;
};

TEST(Pins, FramesGoPastInputsThatPassThroughAndMediaChangesStillReachTheirOwners) {
    Source a;
    Watcher w1, w2;
    Sink x;
    ASSERT_EQ(a.out.connect(&w1.input()), Error::Success);
    ASSERT_EQ(w1.output().connect(&w2.input()), Error::Success);
    ASSERT_EQ(w2.output().connect(&x.input()), Error::Success);
    w1.input().pass_through(&w1.output());
    w2.input().pass_through(&w2.output());
    mem_block b;
    b.length = 9;
    // Applies to frames only, as the media change still returns Success. It also shows that the
    // sink's result comes back although both owners are skipped.
    x.frameResult = Error::SkipFrames;
    EXPECT_EQ(a.out.OnFrame(&b), Error::SkipFrames);
    EXPECT_EQ(a.out.OnMediaChange(TextMedia(TextMedia::T140)), Error::Success);
    EXPECT_EQ(w1.calls, (std::vector<std::string>{"media"}));
    EXPECT_EQ(w2.calls, (std::vector<std::string>{"media"}));
    EXPECT_EQ(x.calls, (std::vector<std::string>{"frame 9", "media 4"}));

    // Cleared, the owner takes frames again.
    w2.input().pass_through(nullptr);
    EXPECT_EQ(a.out.OnFrame(&b), Error::SkipFrames);
    // w1 is still passed by, so its list holds just the one "media"; the setting belongs to each
    // input alone.
    EXPECT_EQ(w1.calls.size(), 1u);
    EXPECT_EQ(w2.calls.back(), "frame");

    // An unconnected output past the input: the owner answers as before.
    zor::net::test::LogCapture log("medialib.pins", Priority::Warn);
    // The shortcut needs a connected output. Without one w1's own OnFrame runs again, and its
    // output gives the single warning and NotConnected.
    ASSERT_EQ(w1.output().connect(nullptr), Error::Success);
    EXPECT_EQ(a.out.OnFrame(&b), Error::NotConnected);
    EXPECT_EQ(w1.calls.back(), "frame");
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Watcher.out.OnFrame(): no input pin"}));

    // An output of another kind is no way through.
    DataOutputPin other(&w1);
    // The wrong kind leaves no target at all: the earlier w1.output() is gone as well.
    w1.input().pass_through(&other);
    EXPECT_EQ(w1.input().passes_to(), nullptr);
}

TEST(Pins, DatagramsGoPastInputsThatPassThrough) {
    OtherOwners owners, middle;
    Source f;
    ReceivedDataOutputPin send(&f);
    ReceivedDataPin middleIn(&middle);
    ReceivedDataOutputPin middleOut(&f);
    ReceivedDataPin last(&owners);
    ASSERT_EQ(send.connect(&middleIn), Error::Success);
    ASSERT_EQ(middleOut.connect(&last), Error::Success);
    middleIn.pass_through(&middleOut);
    char bytes[4] = {};
    EXPECT_EQ(send.OnData(bytes, 4, packet_ext_info{}, zor::net::ConnectionDesc{}), Error::Success);
    EXPECT_EQ(owners.last, "received 4");
    // Still empty, so the datagram went from send to last without calling the owner in between.
    EXPECT_EQ(middle.last, "");
}

TEST(Pins, JoinersAndOutputProxiesLetFramesGoPast) {
    put_buffer_y_connector joiner;
    ASSERT_EQ(joiner.AddPin("a"), Error::Success);
    ASSERT_EQ(joiner.AddPin("b"), Error::Success);
    for (const char* name : {"a", "b"}) {
        // static_cast checks nothing, so this relies on AddPin having made input pins. A null from
        // find_pin stays null and is caught on the next line.
        auto* in = static_cast<IInputPin*>(joiner.find_pin(name));
        ASSERT_NE(in, nullptr);
        // The target is reported although the joiner's output is not linked to anything.
        EXPECT_EQ(in->passes_to(), joiner.find_pin(OUT_PIN_NAME)) << name;
    }

    // Into a composite's output: the frame reaches what that output feeds.
    Source inside, composite;
    // The proxy refers to composite.out, so composite must outlive it. That output is linked to x
    // only after inside.out is linked to the proxy, so the way through cannot be fixed when the
    // first link is made.
    PutBufferOutputProxy proxy(composite.out);
    Sink x;
    ASSERT_EQ(inside.out.connect(proxy.find_pin(IN_PIN_NAME)), Error::Success);
    ASSERT_EQ(composite.out.connect(&x.input()), Error::Success);
    EXPECT_EQ(static_cast<IInputPin*>(proxy.find_pin(IN_PIN_NAME))->passes_to(), &composite.out);
    mem_block b;
    b.length = 3;
    EXPECT_EQ(inside.out.OnFrame(&b), Error::Success);
    EXPECT_EQ(x.calls, (std::vector<std::string>{"frame 3"}));
}

}  // namespace
}  // namespace zor::medialib
