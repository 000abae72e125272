/*
 * Combines up to three video inputs into one picture for the recording. Each input pin is attached
 * to a pane when its first media change, start or frame arrives, and every attach or detach
 * renumbers the panes and installs a new layout. The mixed picture leaves through a consumer
 * filter and a time stamper to the target given to connect_outbound. The inner mixer is created,
 * reconfigured and destroyed on the control dispatcher. m_lock covers attaching and the layout,
 * m_outputLock the output chain.
 */
#include "recording/VideoMixer.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "zor/log/Category.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MonoVideoLayout.h"
#include "zor/medialib/VideoMixer.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/IOChannelDispatcher.h"

#include "MediaTimeStamper.h"

namespace recording {

namespace {

using zor::medialib::Error;

const char* const kPresentation = "Presentation";
const char* const kIncomingVideo = "IncomingVideo";
const char* const kOutgoingVideo = "OutgoingVideo";

}  // namespace

// Pane 0 fills the picture; the others are a fifth of its size and stack upwards along the right
// edge, 2 pixels apart. For 1280 by 720 they measure 256 by 144: pane 1 spans rows 574 to 718 and
// pane 2 rows 428 to 572. The arithmetic is unsigned, so the stack must fit the height;
// update_layout asks for three panes at most.
RecordingVideoLayout::RecordingVideoLayout(int pane_count)
    : DynamicVideoLayout(VideoMixer::kWidth, VideoMixer::kHeight, pane_count, true) {
    const unsigned W = width;
    const unsigned H = height;
    const auto h = static_cast<unsigned>(std::trunc(H * 0.2 + 0.5));
    const auto w = static_cast<unsigned>(std::trunc(W * 0.2 + 0.5));
    set_pane(0, 0, 0, VideoMixer::kWidth, VideoMixer::kHeight);
    for (unsigned k = 1; k < static_cast<unsigned>(pane_count); ++k) {
        set_pane(static_cast<unsigned short>(k), W - w, H - k * h - 2 * k, VideoMixer::kWidth,
                 H - (k - 1) * h - 2 * k);
    }
}

RecordingVideoLayout::~RecordingVideoLayout() = default;

// The stamper gets the playout interval in nanoseconds, converted from 90 kHz ticks: 3000 ticks
// would give 33333333. The product is formed in 64 bits before dividing, to keep precision without
// overflow.
VideoMixer::VideoMixer()
    : m_control(zor::net::IOChannelDispatcher::Create(
          "RecVideoMixer", zor::net::IOChannelDispatcher::Priority::Normal)),
      m_category(zor::log::Category::GetInstance("recording.VideoMixer")),
      m_primary(this),
      m_secondary(this),
      m_outgoing(this),
      m_stamper(
          std::make_unique<MediaTimeStamper>(std::int64_t{kPlayoutTicks} * 1000000000 / 90000)) {
    // m_pinMap stores pointers into this vector, so it must not reallocate or change once they are
    // taken.
    m_pins.reserve(3);
    // The order sets the priority: the first attached entry gets pane 0, the full picture. A
    // presentation therefore displaces the incoming video into a small pane.
    m_pins.emplace_back(&m_secondary, kPresentation);
    m_pins.emplace_back(&m_primary, kIncomingVideo);
    m_pins.emplace_back(&m_outgoing, kOutgoingVideo);
    for (PinInfo& info : m_pins) {
        m_pinMap.emplace(info.pin, &info);
    }
    m_control->SyncCall([this] {
        m_mixer = std::make_shared<zor::medialib::VideoMixer>(1, false, false);
        m_mixer->UpdateMaxResolution(zor::mediadescription::VideoResolution{kWidth, kHeight});
        auto layout = std::make_unique<RecordingVideoLayout>(1);
        layout->initialize();
        // The panes are copied while the layout is still owned here; after the move it belongs to
        // the mixer.
        m_installed = layout->panes;
        m_mixer->set_video_layout(std::move(layout));
    });
}

VideoMixer::~VideoMixer() {
    // Must come before the mixer is reset, as taking down the output still uses it.
    disconnect_outbound();
    // The mixer's last control-side work, and its end, on its own thread.
    m_control->SyncCall([this] { m_mixer.reset(); });
}

bool VideoMixer::is_our_pin(const zor::medialib::IMediaPin* pin) const {
    return m_pinMap.count(pin) != 0;
}

// Throws for a foreign pin. The media callbacks test is_our_pin first and so do not run into this.
const VideoMixer::PinInfo& VideoMixer::get_pin_info(const zor::medialib::IMediaPin* pin) const {
    const auto it = m_pinMap.find(pin);
    if (it == m_pinMap.end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    return *it->second;
}

VideoMixer::PinInfo& VideoMixer::get_pin_info(const zor::medialib::IMediaPin* pin) {
    return const_cast<PinInfo&>(std::as_const(*this).get_pin_info(pin));
}

// Attaches on demand, so a pin that was stopped takes a pane again with its next frame.
std::uint16_t VideoMixer::get_pane(const zor::medialib::IMediaPin* pin) {
    const std::uint16_t pane = get_pin_info(pin).pane.load();
    return pane != kNotAttached ? pane : attach_channel(pin);
}

// The caller must hold m_lock. Attached pins are numbered without gaps in m_pins order: with
// incoming video at 0 and outgoing at 1, a presentation that attaches takes 0 and moves them to 1
// and 2.
void VideoMixer::update_layout() {
    std::uint16_t next = 0;
    for (PinInfo& info : m_pins) {
        if (info.pane.load() != kNotAttached) {
            info.pane.store(next++);
        }
    }
    std::unique_ptr<zor::medialib::VideoLayout> layout;
    if (next != 0) {
        layout = std::make_unique<RecordingVideoLayout>(next);
    } else {
        layout = std::make_unique<zor::medialib::MonoVideoLayout>(kWidth, kHeight, false);
    }
    layout->initialize();
    m_installed = layout->panes;
    // Waits for the control thread, which is why capturing the local layout by reference works. As
    // m_lock is held meanwhile, work on that thread must not wait for this lock.
    m_control->SyncCall([&] { m_mixer->set_video_layout(std::move(layout)); });
}

std::uint16_t VideoMixer::set_attached(const zor::medialib::IMediaPin* pin, bool attached) {
    PinInfo& info = get_pin_info(pin);
    std::lock_guard lock(m_lock);
    // The size is a placeholder that merely differs from kNotAttached; update_layout replaces it
    // with the real pane number before it is returned.
    info.pane.store(attached ? static_cast<std::uint16_t>(m_pins.size()) : kNotAttached);
    update_layout();
    if (attached) {
        m_category.Debug("%s channel is attached", info.name);
    } else {
        m_category.Debug("%s channel is detached", info.name);
    }
    return info.pane.load();
}

std::uint16_t VideoMixer::attach_channel(const zor::medialib::IMediaPin* pin) {
    return set_attached(pin, true);
}

void VideoMixer::detach_channel(const zor::medialib::IMediaPin* pin) {
    set_attached(pin, false);
}

void VideoMixer::connect_outbound(zor::medialib::PutBufferPin* target) {
    std::lock_guard lock(m_outputLock);
    // An existing output stays as it is, even if a different target is passed; disconnect_outbound
    // has to come first.
    if (m_consumer) {
        return;
    }
    m_control->SyncCall([&] {
        m_consumer = m_mixer->create_consumer_filter(
            kViewer, zor::mediadescription::VideoResolution{kWidth, kHeight});
    });
    if (!m_consumer) {
        m_category.Error("no output for the recording");
        return;
    }
    // The chain is joined from the far end, stamper to target and then consumer to stamper, and
    // started last, so the first picture finds it complete.
    m_consumer->set_playout_interval_in_ticks(kPlayoutTicks);
    (void)m_stamper->output()->connect(target);
    (void)m_consumer->find_pin(OUT_PIN_NAME)->connect(m_stamper->input());
    (void)m_consumer->start();
}

void VideoMixer::disconnect_outbound() {
    std::lock_guard lock(m_outputLock);
    if (!m_consumer) {
        return;
    }
    // The stop runs on the output's clock thread and returns once the target
    // had its stop there.
    (void)m_consumer->stop();
    (void)m_consumer->find_pin(OUT_PIN_NAME)->connect(nullptr);
    (void)m_stamper->output()->connect(nullptr);
    // The viewer is removed and the consumer released on the control thread, where it was created.
    // An empty m_consumer lets connect_outbound build a new output.
    m_control->SyncCall([this] {
        m_mixer->disconnect_viewer(kViewer);
        m_consumer.reset();
    });
}

Error VideoMixer::OnMediaChange(zor::medialib::IMediaPin* pin, const zor::medialib::Media& media) {
    if (!is_our_pin(pin)) {
        return Error::NotConnected;
    }
    // Tested before get_pane, so media other than video does not attach the pin.
    const auto* video = dynamic_cast<const zor::medialib::VideoMedia*>(&media);
    if (video == nullptr) {
        return Error::MediaNotSupported;
    }
    m_mixer->OnMediaChange(get_pane(pin), video);
    return Error::Success;
}

Error VideoMixer::OnStart(zor::medialib::IMediaPin* pin) {
    if (!is_our_pin(pin)) {
        return Error::NotConnected;
    }
    return m_mixer->OnStart(get_pane(pin));
}

// The remaining pins close up, so the next one in order may move into the full picture.
void VideoMixer::OnStop(zor::medialib::IMediaPin* pin) {
    if (!is_our_pin(pin)) {
        return;
    }
    detach_channel(pin);
}

Error VideoMixer::OnFrame(zor::medialib::IPutBufferPin* pin, mem_block* block) {
    if (!is_our_pin(pin)) {
        return Error::NotConnected;
    }
    // The cast also yields null for a null block, so the flags below are read from a valid block.
    const auto* frame = dynamic_cast<const YUV420Block*>(block);
    if (frame == nullptr) {
        return Error::InvalidInput;
    }
    // The low seven bits hold the level: 0x85 gives 5. Without the flag the field is ignored and
    // the level is 0.
    const unsigned level =
        (block->flags & MEMBLK_FLAG_AUDIO_LEVEL) != 0 ? (block->audio_level & 0x7Fu) : 0u;
    m_mixer->OnFrame(get_pane(pin), frame, level);
    return Error::Success;
}

std::vector<VideoMixer::PaneView> VideoMixer::GetPanesForTest() {
    std::lock_guard lock(m_lock);
    std::vector<PaneView> out;
    for (std::size_t i = 0; i < m_installed.size(); ++i) {
        const zor::medialib::pane& p = m_installed[i];
        // A pane keeps the name "-" if no pin holds its number, as with the single pane installed
        // by the constructor.
        out.push_back({"-", p.left, p.top, p.right, p.bottom});
        for (const PinInfo& info : m_pins) {
            if (info.pane.load() == i) {
                out.back().name = info.name;
            }
        }
    }
    return out;
}

// Null while no output is connected.
zor::net::IOChannelDispatcher* VideoMixer::GetOutputDispatcherForTest() {
    std::lock_guard lock(m_outputLock);
    if (!m_consumer) {
        return nullptr;
    }
    return static_cast<zor::medialib::VideoMixer::output_filter&>(*m_consumer)
        .media_clock()
        ->GetDispatcher();
}

}  // namespace recording
