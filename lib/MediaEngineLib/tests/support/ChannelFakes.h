/*
 * Builds the five media channels of a call with their start, stop and statistics operations
 * replaced by journal entries. Every fake forwards these operations to its FakeChannelState, which
 * writes to a journal shared by all five, so a test can check the order across media. FakeChannels
 * creates the set, adds it to a holder and can give the graphs a dispatcher. Whether a start
 * succeeds is set per channel and direction.
 */
#pragma once

// Channels of a call whose four start/stop operations only record: real RTP
// and codec graphs underneath (so the handler's hooks configure them as
// usual), no device graphs and no media flowing.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/TextRTPGraph.h"
#include "FilterGraphs/UdpPresentationChannel.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/UdpVideoChannel.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::mediaengine::test {

// "<medium> <rx|tx> <start|stop>" per operation, in call order.
using ChannelJournal = std::vector<std::string>;

// Kept as a member of each fake, since the channels have different base classes and can share the
// behaviour only this way.
struct FakeChannelState {
    FakeChannelState(std::string medium_, std::shared_ptr<ChannelJournal> journal_)
        : medium(std::move(medium_)), journal(std::move(journal_)) {}

    zor::medialib::Error Record(const char* what, bool* flag, bool value,
                                zor::medialib::Error result = zor::medialib::Error::Success) {
        // The attempt is written down whatever its result. A failing receive start on audio leaves
        // "audio rx start" in the journal while `receiving` stays as it was.
        journal->push_back(medium + " " + what);
        // The flag is null for operations that change no direction, such as "statistics".
        if (flag != nullptr && result == zor::medialib::Error::Success) {
            *flag = value;
        }
        return result;
    }

    std::string medium;
    std::shared_ptr<ChannelJournal> journal;
    bool receiving = false;
    bool transmitting = false;
    // Returned by the next start of that direction.
    zor::medialib::Error receiveResult = zor::medialib::Error::Success;
    // Recording does not reset these results, so a failure set here meets each further start until
    // the test changes it back.
    zor::medialib::Error transmitResult = zor::medialib::Error::Success;
};

// Overrides the operations for any channel class that has a FakeChannelState member named `fake`.
// Stops use the default Success, so they clear their flag every time, and a second stop is
// recorded again. The statistics argument is left untouched.
#define ZOR_FAKE_CHANNEL_OPERATIONS                                                    \
    zor::medialib::Error StartReceiving() override {                                   \
        return fake.Record("rx start", &fake.receiving, true, fake.receiveResult);     \
    }                                                                                  \
    zor::medialib::Error StartTransmitting() override {                                \
        return fake.Record("tx start", &fake.transmitting, true, fake.transmitResult); \
    }                                                                                  \
    void StopReceiving() override {                                                    \
        fake.Record("rx stop", &fake.receiving, false);                                \
    }                                                                                  \
    void StopTransmitting() override {                                                 \
        fake.Record("tx stop", &fake.transmitting, false);                             \
    }                                                                                  \
    void get_statistics(zor::medialib::CombinedStatistics&) override {                 \
        fake.Record("statistics", nullptr, false);                                     \
    }

class FakeAudioChannel : public FilterGraphs::AudioChannel {
public:
    explicit FakeAudioChannel(std::shared_ptr<ChannelJournal> journal)
        : AudioChannel(
              new FilterGraphs::UdpRtpGraph("udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0)),
          fake("audio", std::move(journal)) {}
    // The bodies may use `fake` although it is declared below, because member functions are
    // compiled with the whole class known.
    ZOR_FAKE_CHANNEL_OPERATIONS
    FakeChannelState fake;
};

class FakeVideoChannel : public FilterGraphs::UdpVideoChannel {
public:
    explicit FakeVideoChannel(std::shared_ptr<ChannelJournal> journal)
        : UdpVideoChannel(
              new FilterGraphs::UdpRtpGraph("udp.video", zor::medialib::MEDIA_STREAM_VIDEO, 0),
              false),
          fake("video", std::move(journal)) {}
    ZOR_FAKE_CHANNEL_OPERATIONS
    FakeChannelState fake;
};

class FakePresentationChannel : public FilterGraphs::UdpPresentationChannel {
public:
    explicit FakePresentationChannel(std::shared_ptr<ChannelJournal> journal)
        : UdpPresentationChannel(new FilterGraphs::UdpRtpGraph(
              "udp.presentation", zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0)),
          fake("presentation", std::move(journal)) {}
    // Journal entries of this channel start with "presentation", which keeps them apart from the
    // main video's "video", for example "presentation tx start".
    ZOR_FAKE_CHANNEL_OPERATIONS
    FakeChannelState fake;
};

class FakeFECCChannel : public FilterGraphs::FECCChannel {
public:
    // The journal calls this medium "application", not "fecc"; compare against that word.
    explicit FakeFECCChannel(std::shared_ptr<ChannelJournal> journal)
        : FECCChannel(new FilterGraphs::UdpRtpGraph("udp.application",
                                                    zor::medialib::MEDIA_STREAM_FECC, 0)),
          fake("application", std::move(journal)) {}
    ZOR_FAKE_CHANNEL_OPERATIONS
    FakeChannelState fake;
};

class FakeTextChannel : public FilterGraphs::TextChannel {
public:
    // The one channel here built on a TextRTPGraph instead of a UdpRtpGraph.
    explicit FakeTextChannel(std::shared_ptr<ChannelJournal> journal)
        : TextChannel(new FilterGraphs::TextRTPGraph("udp.text", zor::medialib::MEDIA_STREAM_TEXT)),
          fake("text", std::move(journal)) {}
    ZOR_FAKE_CHANNEL_OPERATIONS
    FakeChannelState fake;
};

#undef ZOR_FAKE_CHANNEL_OPERATIONS

// The five fakes in one holder, sharing one journal. With a dispatcher the
// graphs run their network-side work (RTCP) there, as after a connection.
struct FakeChannels {
    // Members are initialised in the order they are declared, so `journal` must stay declared
    // before the channels; otherwise they would copy a pointer that is not set yet.
    explicit FakeChannels(std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher = nullptr)
        : journal(std::make_shared<ChannelJournal>()),
          audio(std::make_shared<FakeAudioChannel>(journal)),
          video(std::make_shared<FakeVideoChannel>(journal)),
          presentation(std::make_shared<FakePresentationChannel>(journal)),
          application(std::make_shared<FakeFECCChannel>(journal)),
          text(std::make_shared<FakeTextChannel>(journal)),
          holder(std::make_shared<FilterGraphs::MediaChannelHolder>()) {
        // The holder gets the same objects as the typed members, so a test can reach `audio->fake`
        // while the code under test works through the holder.
        holder->AddMediaChannel(audio);
        holder->AddMediaChannel(video);
        holder->AddMediaChannel(presentation);
        holder->AddMediaChannel(application);
        holder->AddMediaChannel(text);
        if (dispatcher) {
            // The list type is spelled out because the five pointers have different types and need
            // converting to the common base.
            for (FilterGraphs::MediaChannel* c : std::initializer_list<FilterGraphs::MediaChannel*>{
                     audio.get(), video.get(), presentation.get(), application.get(), text.get()}) {
                c->GetRTPGraph()->SetDispatcher(dispatcher);
            }
        }
    }

    std::shared_ptr<ChannelJournal> journal;
    std::shared_ptr<FakeAudioChannel> audio;
    std::shared_ptr<FakeVideoChannel> video;
    std::shared_ptr<FakePresentationChannel> presentation;
    std::shared_ptr<FakeFECCChannel> application;
    std::shared_ptr<FakeTextChannel> text;
    std::shared_ptr<FilterGraphs::MediaChannelHolder> holder;
};

}  // namespace zor::mediaengine::test
