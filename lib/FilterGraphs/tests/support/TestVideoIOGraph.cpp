#include "TestVideoIOGraph.h"

#include <chrono>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/VideoPatternGenerator.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs::test {

using zor::medialib::Error;

TestVideoIOGraph::TestVideoIOGraph(const zor::mediadescription::VideoResolution& size,
                                   const std::string& name, zor::medialib::MediaStreamType type,
                                   int index)
    : VideoIOGraph(name, type, index),
      m_sourceThread(
          zor::net::IOChannelDispatcher::Create(name + ".source", zor::base::Thread::Normal)),
      m_clock(std::make_shared<zor::medialib::DispatcherClock>(zor::base::Thread::Normal,
                                                               name + ".clock")) {
    m_sourceThread->SyncCall([&] {
        m_source = std::make_unique<zor::medialib::VideoPatternGenerator>();
        m_source->set_pattern(zor::medialib::VideoPatternGenerator::LINE_AND_BOX);
        m_source->set_resolution(size);
    });
    m_clock->set_interval(std::chrono::microseconds(kClockMicros));
}

TestVideoIOGraph::~TestVideoIOGraph() {
    StopTransmitting();
    StopReceiving();
    m_sourceThread->SyncCall([this] { m_source.reset(); });
}

void TestVideoIOGraph::ConnectWith(RTPGraph&) {}

void TestVideoIOGraph::DisconnectFrom(RTPGraph&) {}

void TestVideoIOGraph::ConfigureReceiving(RTPGraph& graph) {
    graph.set_input_media_clock(m_clock);
}

void TestVideoIOGraph::UnconfigureReceiving(RTPGraph&) {}

Error TestVideoIOGraph::StartReceiving() {
    if (!m_receiving) {
        m_clock->Enable();
        m_receiving = true;
    }
    return Error::Success;
}

void TestVideoIOGraph::StopReceiving() {
    if (m_receiving) {
        m_clock->Disable();
        m_receiving = false;
    }
}

Error TestVideoIOGraph::StartTransmitting() {
    if (m_transmitting) {
        return Error::Success;
    }
    const Error result = m_sourceThread->SyncCall([this] { return m_source->Start(); });
    m_transmitting = result == Error::Success;
    return result;
}

void TestVideoIOGraph::StopTransmitting() {
    if (m_transmitting) {
        m_sourceThread->SyncCall([this] { m_source->Stop(); });
        m_transmitting = false;
    }
}

void TestVideoIOGraph::ConnectWith(VideoCodecGraph& graph) {
    graph.ConnectToEncoder(*m_source);
    graph.ConnectDecoderTo(m_sink);
}

void TestVideoIOGraph::DisconnectFrom(VideoCodecGraph& graph) {
    graph.DisconnectEncoder();
    graph.DisconnectDecoder();
}

void TestVideoIOGraph::ConfigureReceiving(VideoCodecGraph&) {}

void TestVideoIOGraph::SetEncoderCodec(const zor::medialib::Codec&) {}

}  // namespace FilterGraphs::test
