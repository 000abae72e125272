#include "TestAudioIOGraph.h"

#include <chrono>

#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "zor/medialib/AudioFileSourceFilter.h"
#include "zor/medialib/AudioPatternGenerator.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/PassThruSourceFilter.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs::test {

using zor::medialib::Error;

TestAudioIOGraph::TestAudioIOGraph(double toneHz, const std::string& name, int index)
    : AudioIOGraph(name, zor::medialib::MEDIA_STREAM_AUDIO, index),
      m_toneHz(toneHz),
      m_sourceThread(
          zor::net::IOChannelDispatcher::Create(name + ".source", zor::base::Thread::Normal)),
      m_source(std::make_unique<zor::medialib::AudioPatternGenerator>()),
      m_clock(std::make_shared<zor::medialib::DispatcherClock>(zor::base::Thread::Normal,
                                                               name + ".clock")) {
    m_source->SetGenerationPattern(zor::medialib::AudioPatternGenerator::SineTone);
    m_source->SetToneFrequency(toneHz);
    m_clock->set_interval(std::chrono::milliseconds(kClockMs));
}

TestAudioIOGraph::TestAudioIOGraph(const std::string& path, const std::string& name, int index)
    : TestAudioIOGraph(0.0, name, index) {
    m_file = std::make_unique<zor::medialib::AudioFileSourceFilter>(path);
    m_fileOut = std::make_unique<zor::medialib::PassThruSourceFilter>();
    zor::medialib::connect_out_to_in(*m_file, zor::medialib::AudioFileSourceFilter::OUT_PIN,
                                     IN_PIN_NAME, *m_fileOut);
}

TestAudioIOGraph::~TestAudioIOGraph() {
    StopTransmitting();
    StopReceiving();
    // The generator's timer lives on the source thread.
    m_sourceThread->SyncCall([this] { m_source.reset(); });
}

zor::net::IOChannelDispatcher* TestAudioIOGraph::ClockDispatcherForTest() {
    return m_clock->GetDispatcher();
}

void TestAudioIOGraph::ConnectWith(RTPGraph&) {}

void TestAudioIOGraph::DisconnectFrom(RTPGraph&) {}

void TestAudioIOGraph::ConfigureReceiving(RTPGraph& graph) {
    ++m_configured;
    graph.set_input_media_clock(m_clock);
}

void TestAudioIOGraph::UnconfigureReceiving(RTPGraph&) {}

Error TestAudioIOGraph::StartReceiving() {
    if (!m_receiving) {
        m_clock->Enable();
        m_receiving = true;
    }
    return Error::Success;
}

void TestAudioIOGraph::StopReceiving() {
    if (m_receiving) {
        m_clock->Disable();
        m_receiving = false;
    }
}

Error TestAudioIOGraph::StartTransmitting() {
    if (m_transmitting) {
        return Error::Success;
    }
    if (m_file) {
        if (m_file->Start() != Error::Success) {
            return Error::NotCarriedOut;
        }
    } else if (!m_sourceThread->SyncCall([this] { return m_source->Start(); })) {
        return Error::NotCarriedOut;
    }
    m_transmitting = true;
    return Error::Success;
}

void TestAudioIOGraph::StopTransmitting() {
    if (m_transmitting) {
        if (m_file) {
            m_file->Stop();
        } else {
            m_sourceThread->SyncCall([this] { m_source->Stop(); });
        }
        m_transmitting = false;
    }
}

void TestAudioIOGraph::ConnectWith(AudioCodecGraph& graph) {
    if (m_fileOut) {
        graph.ConnectToEncoder(*m_fileOut);
    } else {
        graph.ConnectToEncoder(*m_source);
    }
    graph.ConnectDecoderTo(m_sink);
}

void TestAudioIOGraph::DisconnectFrom(AudioCodecGraph& graph) {
    graph.DisconnectEncoder();
    graph.DisconnectDecoder();
}

void TestAudioIOGraph::ConfigureReceiving(AudioCodecGraph&) {}

void TestAudioIOGraph::SetEventListener(zor::medialib::AudioSessionEventListener* listener) {
    m_listener = listener;
}

}  // namespace FilterGraphs::test
