/*
 * Sets up one audio stream between the two sides of a call and measures the tone that a side
 * plays. AddAudio and AddFileAudio differ only in the device factory they pass to AddAudioWith,
 * which wires both sides, connects their graphs and only then starts either. The returned link
 * keeps the audio io graphs, whose sinks PlayedTone reads afterwards.
 */
#include <gtest/gtest.h>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "LoopbackCall.h"
#include "RecordingSinks.h"
#include "TestAudioIOGraph.h"

// The audio stream of a LoopbackCall, apart so that calls without audio do
// not pull in the audio channel.
namespace FilterGraphs::test {

using zor::medialib::Codec;
using zor::medialib::Error;

LoopbackCall::AudioLink LoopbackCall::AddAudio(const Codec& codec, const StreamOptions& options,
                                               const double (&toneHz)[2], int index) {
    // The factory runs only inside AddAudioWith, so it can capture the arguments by reference; it
    // must not be stored beyond that call.
    return AddAudioWith(codec, options, index, [&](int i, const std::string& name) {
        return std::make_shared<TestAudioIOGraph>(toneHz[i], name, index);
    });
}

LoopbackCall::AudioLink LoopbackCall::AddFileAudio(const Codec& codec, const StreamOptions& options,
                                                   const std::string (&paths)[2], int index) {
    return AddAudioWith(codec, options, index, [&](int i, const std::string& name) {
        return std::make_shared<TestAudioIOGraph>(paths[i], name, index);
    });
}

LoopbackCall::AudioLink LoopbackCall::AddAudioWith(
    const Codec& codec, const StreamOptions& options, int index,
    const std::function<std::shared_ptr<TestAudioIOGraph>(int, const std::string&)>& device) {
    AudioLink link;
    UdpRtpGraph* graphs[2] = {};
    for (int i = 0; i < 2; ++i) {
        Side& s = side(i);
        auto graph = MakeUdpGraph(i, "audio", zor::medialib::MEDIA_STREAM_AUDIO, index);
        graphs[i] = graph.get();
        // The raw pointer is kept in graphs before release() empties the smart pointer, because
        // Connect and Start still need the graph.
        link.channel[i] = std::make_shared<AudioChannel>(graph.release());
        Adopt(i, link.channel[i]);
        link.io[i] = device(i, s.name + ".audio.io");
        link.channel[i]->SetAudioIOGraph(link.io[i]);

        AudioCodecGraph& codecs = link.channel[i]->GetCodecGraph();
        codecs.set_decoder_codecs({codec});
        codecs.set_dtmf_codecs({});
        EXPECT_EQ(codecs.set_encoder_codec(codec), Error::Success) << s.name;
        codecs.set_audio_ptime(20);
        graphs[i]->set_encoder_codec(codec);
        Negotiate(*link.channel[i], options);
    }
    // A failed connection returns a link whose channels and devices are set but not started, so
    // non-null members do not prove a running stream.
    if (!Connect(*graphs[0], *graphs[1], options, {codec})) {
        return link;
    }
    for (int i = 0; i < 2; ++i) {
        Start(i, *link.channel[i], *graphs[i]);
    }
    return link;
}

double PlayedTone(const LoopbackCall::AudioLink& audio, int i, std::size_t from) {
    const auto& sink = audio.io[i]->Sink();
    // A rate of 0 would make the window empty. With 16000 and from = 0, the first 4800 samples are
    // skipped and the next 8000 measured, so the wait is for 12800.
    const unsigned rate = sink.Rate() != 0 ? sink.Rate() : 16000;
    const std::size_t skip = from + rate * 3 / 10;
    const std::size_t window = rate / 2;
    if (!sink.WaitForSamples(skip + window, std::chrono::seconds(15))) {
        ADD_FAILURE() << "side " << i << " played " << sink.Samples().size() << " samples";
        return 0;
    }
    auto samples = sink.Samples();
    // Drops whatever was played after the window, so that a late wake-up of this thread does not
    // change what is analysed.
    samples.resize(skip + window);
    return DominantFrequency(samples, skip, sink.Rate());
}

}  // namespace FilterGraphs::test
