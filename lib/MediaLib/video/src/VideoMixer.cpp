/*
 * Joins video sources, a compositor and the viewers of the composite picture. A source connected
 * to a panel is attached through an exchange object, and frames given to OnFrame go to the
 * compositor pane of the same index. Each viewer has an output filter with its own clock, whose
 * ticks fetch the composed image and push it down the chain. The viewers' requests choose the
 * composite size, and connected sources are told when size or layout changes. Connection, layout
 * and viewer calls are held to m_sequence, while frames and ticks arrive on other threads.
 */
#include "zor/medialib/VideoMixer.h"

#include <exception>
#include <string>
#include <utility>

#include "zor/base/Clock.h"
#include "zor/medialib/CompositorExchangeIn.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoLayout.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/mixer_panel_output.h"
#include "zor/medialib/shared_video_image.h"
#include "zor/medialib/video_mixer_source.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {

namespace {

std::uint32_t area(const zor::mediadescription::VideoResolution& r) {
    return r.width * r.height;
}

// vmixer.output.#<viewer>
std::string output_category_name(unsigned viewer) {
    using zor::log::Category;
    return Category::concat(Category::concat("vmixer", ".output"), "#" + std::to_string(viewer));
}

}  // namespace

VideoMixer::VideoMixer(unsigned int mixer_id, bool always_high_quality,
                       bool single_pane_passthrough)
    : m_mixer_id(mixer_id),
      m_compositor(always_high_quality, single_pane_passthrough),
      m_category(zor::log::Category::concat("vmixer", std::to_string(mixer_id))) {}

VideoMixer::~VideoMixer() {
    // The last owner may let go on any thread (a viewer's tick holds the
    // mixer for its duration), so no sequence check here; a failing panel
    // must not stop the others or escape a destructor.
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        try {
            disconnect_panel(static_cast<unsigned short>(i));
        } catch (const std::exception& e) {
            m_category.Error("disconnecting panel #%u failed: %s", static_cast<unsigned>(i),
                             e.what());
        } catch (...) {
            m_category.Error("disconnecting panel #%u failed", static_cast<unsigned>(i));
        }
    }
}

// --- panels ---

bool VideoMixer::connect_source(unsigned short panel,
                                const std::shared_ptr<video_mixer_source>& source,
                                const std::shared_ptr<mixer_source>& audio_source) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The old source leaves first, also when source is null, which makes a null source a plain
    // disconnect that reports true. An index past the last panel does nothing here and is refused
    // just below.
    disconnect_source(panel);
    if (panel >= m_panels.size()) {
        return false;
    }
    Panel& p = *m_panels[panel];
    p.source = source;
    if (!source) {
        return true;
    }
    std::shared_ptr<video_mixer_interface> self = shared_from_this();
    std::shared_ptr<mixer_panel_output> output = source->get_mixer_output(self, panel);
    if (output) {
        p.output_link = output;
        auto exchange = std::make_shared<CompositorExchangeIn>(
            std::static_pointer_cast<abstract_video_mixer>(self), panel, audio_source);
        const Error error = output->attach(exchange->input_pin(exchange));
        if (error == Error::Success) {
            m_category.Debug("%s connected to panel #%u", source->get_name().c_str(),
                             static_cast<unsigned>(panel));
        } else {
            m_category.Debug("%s was not connected to panel #%u: %d", source->get_name().c_str(),
                             static_cast<unsigned>(panel), static_cast<int>(error));
            // Our own reference goes first. If it was the last one, the exchange's destructor
            // empties the panel, and disconnect_source then finds no source and returns at once.
            exchange.reset();
            disconnect_source(panel);
            return false;
        }
    }
    source->on_mixer_connected(m_mixer_id, panel);
    source->on_layout_resolution_changed(m_mixer_id, panel,
                                         m_compositor.get_pane_resolution(panel));
    return true;
}

void VideoMixer::disconnect_source(unsigned short panel) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    disconnect_panel(panel);
}

// Does the work without the sequence check, for disconnect_source and the destructor. An index
// past the end or a panel without a source is a no-op, so callers can loop over all panels.
void VideoMixer::disconnect_panel(unsigned short panel) {
    if (panel >= m_panels.size() || !m_panels[panel]->source) {
        return;
    }
    Panel& p = *m_panels[panel];
    if (std::shared_ptr<mixer_panel_output> output = p.output_link.lock()) {
        m_category.Debug("Disconnecting %s from panel #%u", p.source->get_name().c_str(),
                         static_cast<unsigned>(panel));
        // Cleared before detach, so that a nested call for this panel finds no link and does not
        // detach a second time. The nested call finishes the work and leaves p.source empty, which
        // the check after detach looks for.
        p.output_link.reset();
        // May destroy the exchange-in, whose destructor empties the panel
        // through this very operation.
        output->detach();
        if (!p.source) {
            return;
        }
    }
    m_compositor.reset_pane(panel);
    // A reference of its own keeps the source alive through both callbacks, even if one of them
    // empties the panel.
    const std::shared_ptr<video_mixer_source> source = p.source;
    source->on_mixer_disconnected(m_mixer_id, panel);
    if (!p.disconnected.empty()) {
        p.disconnected(m_mixer_id, panel);
    }
    p.source.reset();
    p.output_link.reset();
    p.resolution_changed.disconnect_all_slots();
    p.disconnected.disconnect_all_slots();
}

// Returns the number of panels, not of sources: four panels with one connected source give 4. The
// panels themselves stay.
unsigned short VideoMixer::disconnect_all_sources() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        disconnect_source(static_cast<unsigned short>(i));
    }
    return static_cast<unsigned short>(m_panels.size());
}

bool VideoMixer::set_video_layout(std::unique_ptr<VideoLayout>&& layout) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!layout) {
        return false;
    }
    // A layout handed over is not yet initialised; its pane count is known
    // only at a size.
    const VideoResolution size = m_compositor.get_resolution();
    layout->set_resolution(size.width, size.height);
    const std::size_t n = layout->panes.size();
    // Surplus panels lose their sources while the compositor still has the old layout, so
    // reset_pane works on the panes they were fed into. Going from 5 panes to 3 disconnects panels
    // 3 and 4 and leaves the sources of 0 to 2 in place.
    for (std::size_t i = n; i < m_panels.size(); ++i) {
        disconnect_source(static_cast<unsigned short>(i));
    }
    if (m_panels.size() > n) {
        m_panels.resize(n);
    }
    while (m_panels.size() < n) {
        m_panels.push_back(std::make_unique<Panel>());
    }
    if (!m_compositor.set_video_layout(std::move(layout))) {
        return false;
    }
    notify_pane_sizes();
    return true;
}

void VideoMixer::notify_pane_sizes() {
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        Panel& p = *m_panels[i];
        if (!p.source) {
            continue;
        }
        const auto panel = static_cast<unsigned short>(i);
        const VideoResolution size = m_compositor.get_pane_resolution(panel);
        p.source->on_layout_resolution_changed(m_mixer_id, panel, size);
        if (!p.resolution_changed.empty()) {
            p.resolution_changed(m_mixer_id, panel, size);
        }
    }
}

boost::signals2::connection VideoMixer::connect(unsigned short panel,
                                                const layout_resolution_changed::slot_type& slot) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (panel >= m_panels.size()) {
        return {};
    }
    // Called once by hand before connecting, so a new listener learns the present size without
    // waiting for the next change. A bad index gets an empty connection and no call.
    slot(m_mixer_id, panel, m_compositor.get_pane_resolution(panel));
    return m_panels[panel]->resolution_changed.connect(slot);
}

boost::signals2::connection VideoMixer::connect(unsigned short panel,
                                                const disconnected_from_layout::slot_type& slot) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (panel >= m_panels.size()) {
        return {};
    }
    return m_panels[panel]->disconnected.connect(slot);
}

bool VideoMixer::is_valid_pane_index(unsigned short pane) const {
    return m_compositor.is_valid_pane_index(pane);
}

// --- per-pane feeding (frame threads) ---

void VideoMixer::OnMediaChange(unsigned short, const VideoMedia*) {}

// Resets the pane for a new stream, but leaves it as it is when media_chain_restart reports a
// restart. The output filter below creates such a guard around its own stop and start when the
// image size changes.
Error VideoMixer::OnStart(unsigned short pane) {
    if (!media_chain_restart::is_restart()) {
        m_compositor.reset_pane(pane);
    }
    return Error::Success;
}

void VideoMixer::OnFrame(unsigned short pane, const YUV420Block* frame, unsigned level) {
    m_compositor.update(pane, *frame, level);
}

void VideoMixer::OnStop(unsigned short pane) {
    if (!media_chain_restart::is_restart()) {
        m_compositor.reset_pane(pane);
    }
}

// --- viewers and the composite size ---

void VideoMixer::choose_composite_size() {
    // The largest area asked for wins, and at equal area the wider one: 1280x720 and 960x960 both
    // cover 921600 pixels, and 1280x720 is chosen in either order. The first viewer replaces the
    // default even when it asks for less, so HD90_RESOLUTION counts only without viewers.
    VideoResolution best = zor::mediadescription::HD90_RESOLUTION;
    bool first = true;
    for (const auto& [id, viewer] : m_viewers) {
        const VideoResolution r = viewer->requested_resolution();
        if (first) {
            best = r;
            first = false;
        } else if (area(best) < area(r) || (best.width < r.width && area(best) <= area(r))) {
            best = r;
        }
    }
    UpdateMaxResolution(best);
}

void VideoMixer::UpdateMaxResolution(const VideoResolution& requested) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    VideoResolution r = requested;
    if (r.width == 0 && r.height == 0) {
        r = Compositor::get_default_resolution();
    }
    const VideoResolution old = m_compositor.get_resolution();
    // An unchanged size ends here, so sources and listeners hear nothing when a viewer comes or
    // goes without effect.
    if (r == old) {
        return;
    }
    m_category.Info("Changing video composite resolution from %ux%u to %ux%u", old.width,
                    old.height, r.width, r.height);
    m_compositor.set_resolution(r);
    notify_pane_sizes();
}

std::shared_ptr<video_mixer_output_filter> VideoMixer::create_consumer_filter(
    unsigned viewer, const VideoResolution& r) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Info("connecting channel #%u to output => %ux%u", viewer, r.width, r.height);
    if (m_viewers.count(viewer) != 0) {
        // An untracked second output would copy a composite sized for others.
        m_category.Error("channel #%u is already connected to output", viewer);
        return {};
    }
    auto self = std::static_pointer_cast<VideoMixer>(shared_from_this());
    auto filter = std::make_shared<output_filter>(self, viewer);
    // The request is stored before the filter joins m_viewers, because choose_composite_size reads
    // it from each entry. The filter has to lock its reference to the mixer, so it does not keep
    // the mixer alive between ticks.
    filter->set_requested_resolution(r);
    m_viewers.emplace(viewer, filter);
    choose_composite_size();
    return filter;
}

void VideoMixer::UpdateMaxResolution(unsigned viewer, const VideoResolution& r) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Info("Channel #%u resolution max changed => %ux%u", viewer, r.width, r.height);
    auto it = m_viewers.find(viewer);
    if (it == m_viewers.end()) {
        return;
    }
    it->second->set_requested_resolution(r);
    choose_composite_size();
}

// Forgets the viewer and picks the size again, so the composite can shrink when the most demanding
// viewer leaves. The filter is not stopped here; whoever holds it can still call stop.
bool VideoMixer::disconnect_viewer(unsigned viewer) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Info("Disconnecting channel #%u from output", viewer);
    if (m_viewers.erase(viewer) == 0) {
        return false;
    }
    choose_composite_size();
    return true;
}

void VideoMixer::set_loudness_box_color(unsigned rgb) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // 0 switches the border off, so pure black cannot be picked as its colour. Otherwise the bytes
    // are red, green and blue from high to low: 0xFF8000 gives 255, 128, 0.
    if (rgb == 0) {
        m_compositor.disable_loudness_border();
        return;
    }
    m_compositor.set_loudness_border_color_rgb(static_cast<unsigned char>((rgb >> 16) & 0xFF),
                                               static_cast<unsigned char>((rgb >> 8) & 0xFF),
                                               static_cast<unsigned char>(rgb & 0xFF));
}

void VideoMixer::load_knowledge(const zor::base::SettingsIO& settings) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_compositor.load_knowledge(settings);
}

// --- output filter ---

VideoMixer::output_filter::output_filter(const std::shared_ptr<VideoMixer>& mixer,
                                         unsigned int viewer_id)
    : m_out_pin(this),
      m_mixer(mixer),
      m_viewer_id(viewer_id),
      m_category(output_category_name(viewer_id)) {
    AddPin(OUT_PIN_NAME, &m_out_pin);
    m_clock = std::make_shared<DispatcherClock>(zor::base::Thread::Normal,
                                                output_category_name(viewer_id));
}

VideoMixer::output_filter::~output_filter() {
    // An owner that lets go without stop: no tick may reach this filter once
    // it is gone (the clock holds it by plain pointer). On the clock's thread
    // both calls run at once.
    m_clock->Disable();
    m_clock->Unsubscribe(static_cast<media_clock_listener*>(this));
}

void VideoMixer::output_filter::set_playout_interval_in_ticks(unsigned int ticks) {
    if (ticks == m_playout_interval.load()) {
        return;
    }
    m_playout_interval.store(ticks);
    // A tick is 1/90000 s. 3000 ticks give an interval of 33333333 ns and an overrun threshold of
    // 33 ms, stored as 33000000 ns; 0 ticks give a zero interval but a threshold of 33 ms.
    const std::int64_t threshold_ms = ticks == 0 ? 33 : ticks * 1000u / 90000u;
    m_overrun_threshold.store(threshold_ms * 1000000);
    const std::chrono::nanoseconds interval(
        static_cast<std::int64_t>(static_cast<double>(ticks) * 1e9 / 90000.0));
    // The clock reads its interval on its own thread.
    m_clock->GetDispatcher()->SyncCall([&] { m_clock->set_interval(interval); });
}

// The flag makes a second start a no-op. The clock is set up on its own thread, so success here
// means only that the work was posted; the captured self keeps the filter alive until it has run.
Error VideoMixer::output_filter::start() {
    if (m_started.exchange(true)) {
        return Error::Success;
    }
    auto self = shared_from_this();
    m_clock->post_to_media_clock_thread([self] { self->start_media(); });
    return Error::Success;
}

void VideoMixer::output_filter::start_media() {
    if (!m_started.load()) {
        return;
    }
    m_clock->Subscribe(static_cast<media_clock_listener*>(this));
    m_clock->Enable();
    m_running = true;
}

Error VideoMixer::output_filter::stop() {
    if (!m_started.exchange(false)) {
        return Error::Success;
    }
    m_category.Debug("Disabling the VideoMixer output");
    auto* dispatcher = m_clock->GetDispatcher();
    // Either way stop_media has finished when stop returns: by a direct call on the clock's own
    // thread, for example inside a tick, and through SyncCall from elsewhere.
    if (zor::net::IOChannelDispatcher::GetCurrentDispatcher() == dispatcher) {
        stop_media();
    } else {
        auto self = shared_from_this();
        dispatcher->SyncCall([self] { self->stop_media(); });
    }
    return Error::Success;
}

void VideoMixer::output_filter::stop_media() {
    // start_media and stop_media both use m_running on the clock's thread, so it needs no lock. It
    // is still false when stop came before the posted start_media ran, and then there is nothing
    // to tear down.
    if (!m_running) {
        return;
    }
    m_running = false;
    // A size other than 0x0 means that OnStart was delivered, so OnStop goes out only to balance
    // it.
    if (m_output_resolution.width != 0 && m_output_resolution.height != 0) {
        m_out_pin.OnStop();
        m_output_resolution = {0, 0};
    }
    m_clock->Disable();
    m_clock->Unsubscribe(static_cast<media_clock_listener*>(this));
    m_image.reset();
}

void VideoMixer::output_filter::on_media_clock_event(media_clock_time_point tick) {
    if (!m_started.load()) {
        return;
    }
    std::shared_ptr<VideoMixer> mixer = m_mixer.lock();
    if (!mixer) {
        m_category.Debug("The video mixer went AWOL...");
        return;
    }
    // The mixer (and with it this filter and its clock) must not end inside
    // the clock's own tick: a last reference is let go after the tick.
    struct release_after_tick {
        MediaClock& clock;
        // Held by reference so that the move empties the tick's own pointer. With a copy, that
        // pointer could drop the last reference inside the tick. Being a destructor, the release
        // covers each return below.
        std::shared_ptr<VideoMixer>& mixer;
        ~release_after_tick() {
            clock.post_to_media_clock_thread([m = std::move(mixer)] {});
        }
    } release{*m_clock, mixer};

    if (!mixer->GetCompositor()->fetch_image(m_image) || !m_image) {
        m_category.Trace("No image fetched");
        return;
    }
    shared_video_image& image = *m_image;
    // A new image size restarts the chain. From 640x360 to 1280x720 it gets OnStop, OnMediaChange
    // and OnStart; on the first image, with 0x0 stored, only the last two.
    if (image.width != m_output_resolution.width || image.height != m_output_resolution.height) {
        const bool announced = m_output_resolution.width != 0 && m_output_resolution.height != 0;
        media_chain_restart restart(announced);
        if (announced) {
            m_out_pin.OnStop();
            m_output_resolution = {0, 0};
        }
        const unsigned interval = m_playout_interval.load();
        VideoMedia media = image.media();
        media.SetTicksPerFrame(interval);
        m_category.Debug("OnMediaChange(%ux%u@%u)", image.width, image.height, interval);
        // On failure m_output_resolution is still 0x0, so this frame is dropped and the next tick
        // that fetches an image announces again, without another OnStop.
        if (!IsDelivered(m_out_pin.OnMediaChange(media))) {
            m_category.Error("OnMediaChange() failed");
            return;
        }
        if (!IsDelivered(m_out_pin.OnStart())) {
            m_category.Error("OnStart() failed");
            return;
        }
        m_output_resolution = {image.width, image.height};
    }
    // The block only points into the image, without copying pixels; m_image holds the buffer
    // during OnFrame. The time is the tick's, not the moment the image was composed.
    YUV420Block frame;
    frame.y = image.y;
    frame.u = image.u;
    frame.v = image.v;
    frame.width = image.width;
    frame.height = image.height;
    frame.y_pitch = image.y_pitch;
    frame.u_pitch = image.u_pitch;
    frame.v_pitch = image.v_pitch;
    frame.data = image.data;
    frame.length = image.length;
    frame.time = tick.time_since_epoch().count();
    if (m_category.IsEnabledFor(zor::log::Priority::Notice)) {
        const auto begin = zor::base::MonotonicNow();
        m_out_pin.OnFrame(&frame);
        const auto took = zor::base::MonotonicNow() - begin;
        if (took.count() > m_overrun_threshold.load()) {
            m_category.Notice("%s took too long (%u ms)", "VideoMixer frame encoding",
                              static_cast<unsigned>(took.count() / 1000000));
        }
    } else {
        m_out_pin.OnFrame(&frame);
    }
}

}  // namespace zor::medialib
