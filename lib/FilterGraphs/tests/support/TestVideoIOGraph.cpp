/*
 * Plays a moving test pattern into a video codec graph and records the decoded pictures, then lets
 * a test score them against the same pattern. The generator lives on a source thread of its own,
 * and a separate media clock paces receiving, so the two directions start and stop independently.
 * The scoring function needs no graph: it generates the pattern anew and compares brightness.
 */
#include "TestVideoIOGraph.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/VideoPatternGenerator.h"
#include "zor/medialib/image_plane.h"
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
    // The generator is created on the thread that later starts, stops and destroys it. Capturing
    // size by reference holds because the call waits.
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
    // The generator must go on its own thread, and before m_sourceThread is destroyed.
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
    // A failed start leaves the flag false, so the error is returned and the next call tries
    // again.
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
    // m_source is handed over by reference, so disconnect the codec graph before this graph is
    // destroyed.
    graph.ConnectToEncoder(*m_source);
    graph.ConnectDecoderTo(m_sink);
}

void TestVideoIOGraph::DisconnectFrom(VideoCodecGraph& graph) {
    graph.DisconnectEncoder();
    graph.DisconnectDecoder();
}

void TestVideoIOGraph::ConfigureReceiving(VideoCodecGraph&) {}

void TestVideoIOGraph::SetEncoderCodec(const zor::medialib::Codec&) {}

double BestPatternPsnr(const RecordingVideoSink::Picture& picture, unsigned count) {
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    // Besides refusing empty pictures, this ensures that the luma plane has exactly w * h bytes,
    // so the loop below stays in bounds and the mean never divides by zero.
    if (w == 0 || h == 0 || picture.y.size() != std::size_t{w} * h) {
        return 0;
    }
    zor::medialib::LineAndBox pattern;
    pattern.set_resolution({w, h});
    zor::medialib::yuv420_image_t image;
    if (!image.allocate(w, h)) {
        return 0;
    }
    std::vector<std::uint8_t> y(std::size_t{w} * h);
    // Each chroma plane has half the width and height: 320x240 gives 160 * 120 = 19200 bytes. They
    // are filled because copy_to writes all three planes, but they do not enter the score.
    std::vector<std::uint8_t> u(std::size_t{w / 2} * (h / 2));
    std::vector<std::uint8_t> v(u.size());
    double best = 0;
    for (unsigned k = 0; k < count; ++k) {
        // The pattern object is kept across rounds, so each call yields its next picture; a count
        // of 0 compares nothing and returns 0.
        pattern.generate(image);
        image.copy_to(y.data(), u.data(), v.data(), static_cast<std::int32_t>(w),
                      static_cast<std::int32_t>(w / 2), static_cast<std::int32_t>(w / 2));
        double sum = 0;
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double d = double(y[i]) - double(picture.y[i]);
            sum += d * d;
        }
        const double mse = sum / double(y.size());
        // If every pixel is off by 5, the mean square error is 25 and the score is 10 *
        // log10(65025 / 25), about 34.2 dB. An exact match would divide by zero, so it is given 99
        // instead.
        best = std::max(best, mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
    }
    return best;
}

}  // namespace FilterGraphs::test
