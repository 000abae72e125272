/*
 * Feeds a codec graph with captured audio, either a generated tone or a looped sound file, and
 * collects what it decodes in a recording sink. The tone comes from a generator on its own source
 * thread, while the file is read on the device clock's thread, block by block as ticks arrive.
 * That same device clock also paces receiving, through a gate that drops ticks while receiving is
 * off. The clock therefore has two possible users, and each start or stop recomputes whether it
 * must run. Work that touches the capture is sent to the clock's thread, so ticks and control
 * calls cannot overlap.
 */
#include "TestAudioIOGraph.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "zor/medialib/AudioFileReader.h"
#include "zor/medialib/AudioPatternGenerator.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs::test {

using zor::medialib::Error;
using zor::medialib::media_clock_listener;
using zor::medialib::media_clock_time_point;

namespace {

// One length sets the samples in a block, the step of m_next and the step of the time stamps, so
// the three keep in step with each other.
constexpr std::chrono::milliseconds kBlock{20};

// Listeners subscribed by plain pointer stay owned by their subscriber.
std::shared_ptr<media_clock_listener> NotOwned(media_clock_listener* listener) {
    // Each call makes a new control block, so the pointer built for unsubscribing matches the
    // subscribed one by address, not by shared ownership. The empty deleter keeps the last copy
    // from deleting the listener.
    return std::shared_ptr<media_clock_listener>(listener, [](media_clock_listener*) {});
}

}  // namespace

// The receive clock handed to the RTP graph: the device clock's ticks, passed
// on while receiving runs. Its state lives on the device clock's thread.
class TestAudioIOGraph::PlayoutClock : public zor::medialib::MediaClock,
                                       public media_clock_listener {
public:
    explicit PlayoutClock(std::shared_ptr<zor::medialib::DispatcherClock> device)
        : m_device(std::move(device)) {}

    // Waits until the clock's thread has set the flag. Because ticks are handled on that thread
    // too, no tick is passed on after Disable returns until something enables the clock again.
    void Enable() override {
        GetDispatcher()->SyncCall([this] { m_enabled = true; });
    }
    void Disable() override {
        GetDispatcher()->SyncCall([this] { m_enabled = false; });
    }
    void DelayEnable() override { SetLater(true); }
    void DelayDisable() override { SetLater(false); }
    void Subscribe(media_clock_listener* listener) override { Subscribe(NotOwned(listener)); }
    void Unsubscribe(media_clock_listener* listener) override { Unsubscribe(NotOwned(listener)); }
    void Subscribe(const std::shared_ptr<media_clock_listener>& listener) override {
        // Capturing the reference is enough here, since SyncCall returns after the lambda has run.
        GetDispatcher()->SyncCall([this, &listener] { add_listener(listener); });
    }
    void Unsubscribe(const std::shared_ptr<media_clock_listener>& listener) override {
        GetDispatcher()->SyncCall([this, &listener] { remove_listener(listener); });
    }
    zor::net::IOChannelDispatcher* GetDispatcher() override { return m_device->GetDispatcher(); }
    // This changes the shared device clock, so a running file capture gets its ticks at the new
    // interval as well. Its catch-up loop keeps the audio rate: ticks 40 ms apart send two blocks
    // each.
    void set_interval(std::chrono::nanoseconds interval) override {
        m_device->set_interval(interval);
    }
    std::chrono::nanoseconds get_interval() override { return m_device->get_interval(); }

    void on_media_clock_event(media_clock_time_point tick) override {
        // The device clock may be ticking just for the file capture, so this gate is needed. Ticks
        // that come while it is closed are dropped, not kept for later.
        if (m_enabled) {
            notify_subscribers(tick);
        }
    }

private:
    // Does not wait for another thread: on the clock's thread the flag changes at once, elsewhere
    // the change is posted. The posted task holds a shared pointer, so the object must be owned by
    // a shared_ptr, and it lives until the task has run.
    void SetLater(bool on) {
        if (zor::net::IOChannelDispatcher::GetCurrentDispatcher() == GetDispatcher()) {
            m_enabled = on;
            return;
        }
        auto self = std::static_pointer_cast<PlayoutClock>(shared_from_this());
        GetDispatcher()->Post([self, on] { self->m_enabled = on; });
    }

    // Shared ownership keeps the device clock, and the dispatcher asked of it, alive for as long
    // as someone holds this playout clock.
    const std::shared_ptr<zor::medialib::DispatcherClock> m_device;
    bool m_enabled = false;
};

// Reads a sound file pass after pass and sends one 20 ms block on "out" for
// each 20 ms of the clock's ticks; everything on the clock's thread.
class TestAudioIOGraph::FileCapture : public zor::medialib::Filter, public media_clock_listener {
public:
    explicit FileCapture(std::string path) : m_path(std::move(path)), m_out(this) {
        AddPin(OUT_PIN_NAME, &m_out);
    }
    // The pin is a member and is destroyed before the Filter base, so it is taken off the filter
    // while both still exist.
    ~FileCapture() override { RemovePin(&m_out); }

    const char* GetFilterName() const override { return "TestAudioFileCapture"; }

    // Opens the file and starts the output; false when the file cannot be
    // read.
    bool Start() {
        // A non-null m_reader is what marks the capture as running, so each failure below resets
        // it.
        unsigned rate = 0;
        try {
            m_reader = std::make_unique<zor::medialib::AudioFileReader>();
            m_reader->Open(m_path);
            rate = static_cast<unsigned>(m_reader->GetSampleRate());
            m_channels = m_reader->GetChannels();
        } catch (const std::exception&) {
            m_reader.reset();
            return false;
        }
        // At 16000 Hz this gives 16000 * 20 / 1000 = 320 samples per channel, and a mono buffer of
        // 640 bytes. A rate under 50 Hz gives 0 and is refused, as SendBlock would take an empty
        // read for a whole block.
        m_samples = rate * static_cast<unsigned>(kBlock.count()) / 1000;
        if (m_samples == 0 || m_channels == 0) {
            m_reader.reset();
            return false;
        }
        m_buffer.assign(std::size_t(m_samples) * m_channels * 2, 0);
        m_blocksThisPass = 0;
        // Clearing this makes the first tick after a restart the new origin, so the time spent
        // stopped is not made up with a burst of blocks. m_timestamp is kept and runs on across
        // restarts.
        m_next.reset();
        m_out.OnMediaChange(zor::medialib::AudioMedia(m_channels, rate, m_samples,
                                                      zor::medialib::AudioMedia::PCM_S16LE));
        m_out.OnStart();
        return true;
    }

    void Stop() {
        // Makes a second call harmless: the capture may already have stopped itself on a tick, and
        // OnStop goes out once per start.
        if (m_reader) {
            m_reader.reset();
            m_out.OnStop();
        }
    }

    void on_media_clock_event(media_clock_time_point tick) override {
        if (!m_reader) {
            return;
        }
        if (!m_next) {
            m_next = tick;
        }
        try {
            // Sends what is due up to this tick, so late ticks are caught up. With ticks at 0, 20
            // and 65 ms, the first two send one block each, the third sends those due at 40 and
            // 60, and m_next becomes 80.
            for (; *m_next <= tick; *m_next += kBlock) {
                if (!SendBlock()) {
                    // Stop clears m_reader, so the loop must end here; another round would read
                    // through a null pointer.
                    Stop();
                    return;
                }
            }
        } catch (const std::exception&) {
            Stop();
        }
    }

private:
    // The partial block at a pass's end is skipped; the next pass continues
    // the time stamps. False when the file holds no whole block.
    bool SendBlock() {
        // A mono file of 800 samples read by 320 gives two blocks per pass; the 160 left over are
        // dropped and the block is filled again from the start. A file of 200 samples fails on the
        // first read, which keeps the loop from seeking forever.
        unsigned got = m_reader->ReadSamples(m_buffer.data(), m_samples);
        if (got < m_samples) {
            if (m_blocksThisPass == 0) {
                return false;
            }
            m_reader->SeekToStart();
            m_blocksThisPass = 0;
            got = m_reader->ReadSamples(m_buffer.data(), m_samples);
            if (got < m_samples) {
                return false;
            }
        }
        ++m_blocksThisPass;
        // Advanced before use, so the first block carries 20,000,000 ns rather than 0.
        m_timestamp += std::chrono::nanoseconds(kBlock).count();
        mem_block block;
        // The block points into m_buffer, which the next SendBlock overwrites; a receiver that
        // needs the audio after OnFrame must copy it.
        block.data = m_buffer.data();
        block.length = static_cast<std::uint32_t>(m_buffer.size());
        block.time = m_timestamp;
        m_out.OnFrame(&block);
        return true;
    }

    const std::string m_path;
    zor::medialib::PutBufferOutputPin m_out;
    std::unique_ptr<zor::medialib::AudioFileReader> m_reader;
    std::vector<std::uint8_t> m_buffer;
    unsigned m_samples = 0;
    unsigned m_channels = 0;
    unsigned m_blocksThisPass = 0;
    std::int64_t m_timestamp = 0;
    // The clock time of the next block.
    std::optional<media_clock_time_point> m_next;
};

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
    m_playout = std::make_shared<PlayoutClock>(m_clock);
    // Subscribed for the graph's whole life by plain pointer; m_enabled, not the subscription,
    // decides whether ticks reach the RTP graph.
    m_clock->Subscribe(static_cast<media_clock_listener*>(m_playout.get()));
}

TestAudioIOGraph::TestAudioIOGraph(const std::string& path, const std::string& name, int index)
    : TestAudioIOGraph(0.0, name, index) {
    // A non-null m_file selects file capture throughout. The generator made by the other
    // constructor then stays idle, and ToneHz() returns 0.
    m_file = std::make_unique<FileCapture>(path);
}

TestAudioIOGraph::~TestAudioIOGraph() {
    // Stopping comes first, while the capture, generator and threads it uses still exist.
    StopTransmitting();
    StopReceiving();
    // The RTP graph may hold the playout clock longer.
    m_clock->Unsubscribe(static_cast<media_clock_listener*>(m_playout.get()));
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
    graph.set_input_media_clock(m_playout);
}

void TestAudioIOGraph::UnconfigureReceiving(RTPGraph&) {}

Error TestAudioIOGraph::StartReceiving() {
    if (!m_receiving) {
        // The gate opens before the clock may start, so the first tick is not lost.
        m_playout->Enable();
        m_receiving = true;
        UpdateClock();
    }
    return Error::Success;
}

void TestAudioIOGraph::StopReceiving() {
    if (m_receiving) {
        m_playout->Disable();
        m_receiving = false;
        UpdateClock();
    }
}

void TestAudioIOGraph::UpdateClock() {
    // Call this after changing either flag. While a file is sent and receiving stops, the result
    // stays true and the clock runs on; stopping the transmission then turns it off. A tone does
    // not count, because the generator does not use this clock.
    const bool on = m_receiving || (m_transmitting && m_file);
    if (on != m_clockOn) {
        m_clockOn = on;
        if (on) {
            m_clock->Enable();
        } else {
            m_clock->Disable();
        }
    }
}

Error TestAudioIOGraph::StartTransmitting() {
    if (m_transmitting) {
        return Error::Success;
    }
    if (m_file) {
        // Opening and subscribing form one task on the clock's thread, so no tick falls between
        // them even when receiving already runs the clock. On failure m_transmitting stays false,
        // and a later call tries again.
        const bool started = m_clock->GetDispatcher()->SyncCall([this] {
            if (!m_file->Start()) {
                return false;
            }
            m_clock->Subscribe(static_cast<media_clock_listener*>(m_file.get()));
            return true;
        });
        if (!started) {
            return Error::NotCarriedOut;
        }
    } else if (!m_sourceThread->SyncCall([this] { return m_source->Start(); })) {
        return Error::NotCarriedOut;
    }
    m_transmitting = true;
    UpdateClock();
    return Error::Success;
}

void TestAudioIOGraph::StopTransmitting() {
    if (m_transmitting) {
        if (m_file) {
            m_clock->GetDispatcher()->SyncCall([this] {
                // A capture that ended itself is still subscribed, so it is removed here in either
                // case.
                m_clock->Unsubscribe(static_cast<media_clock_listener*>(m_file.get()));
                m_file->Stop();
            });
        } else {
            m_sourceThread->SyncCall([this] { m_source->Stop(); });
        }
        m_transmitting = false;
        UpdateClock();
    }
}

void TestAudioIOGraph::ConnectWith(AudioCodecGraph& graph) {
    // Must pick the same source that StartTransmitting starts.
    if (m_file) {
        graph.ConnectToEncoder(*m_file);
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
