/*
 * Takes decoded I420 frames from an input pin, converts them to RGBA and shows them through a
 * GLVideoLayer, or hands them to a consumer. Public calls are queued to one worker thread and wait
 * for their turn to finish, so the renderer's state needs no lock of its own. Layer work is posted
 * from the worker to the UI thread. Pictures cross over in a slot that holds one, where a newer
 * picture replaces one still waiting. Sizes travel back from the layer through a callback context
 * that passes them on only between start and stop.
 */
#include "zor/medialib/VideoRenderer.h"

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/log/Category.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/GLVideoLayer.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaUtils.h"
#include "zor/medialib/UiExecutor.h"
#include "zor/medialib/VideoFrameConsumer.h"
#include "zor/medialib/VideoPlaybackInfo.h"
#include "zor/medialib/VideoView.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/ColorConversion.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

const char* ToString(VideoTargetType type) {
    switch (type) {
        case VideoTargetType::window:
            return "window";
        case VideoTargetType::consumer:
            return "consumer";
        case VideoTargetType::d3dimage:
            return "d3dimage";
    }
    // Reached for values outside the enumeration, for example from a cast integer.
    return "<undefined>";
}

std::ostream& operator<<(std::ostream& os, VideoTargetType type) {
    return os << ToString(type);
}

namespace zor::medialib {

namespace {

zor::log::Category& RendererLog() {
    static zor::log::Category& log = zor::log::Category::GetInstance("medialib.videorenderer");
    return log;
}

// The size announcements of a connected slot; enabled only while started.
struct GeometryCallbackContext {
    std::atomic<bool> enabled{false};
    unsigned width = 0;  // the announcing thread only: UI, or worker for a consumer
    unsigned height = 0;
    window_size_changed_sig::signal_type size_callback;

    // Announces a size when its whole-number part changes: 1279.6 x 720 is sent as 1279 x 720, and
    // a following 1279.2 x 720 is not sent. A size that arrives while disabled is not remembered,
    // so it still counts as new once enabled. The last size sent survives a stop, so a restart at
    // the same size announces nothing.
    void GeometryDidUpdate(double w, double h) {
        if (!enabled.load(std::memory_order_acquire)) {
            return;
        }
        const auto iw = static_cast<unsigned>(w);
        const auto ih = static_cast<unsigned>(h);
        if (iw != width || ih != height) {
            width = iw;
            height = ih;
            size_callback(iw, ih);
        }
    }
};

// What a start shares with its pictures on their way to the UI thread: the
// liveness of the start and the one picture waiting there.
struct ProcessingContext {
    zor::base::SafetyFlag running;
    std::mutex mutex;
    std::vector<std::uint8_t> picture;  // guarded by mutex
    int width = 0;
    int height = 0;
    std::uint64_t index = 0;
    std::shared_ptr<GLVideoLayer> layer;
    bool waiting = false;       // a picture is in `picture`
    bool posted = false;        // a UI job will take it
    std::uint64_t counted = 0;  // frames up to the picture the UI took last
};

// The callback shares ownership of the context, which therefore lives as long as a layer holds it.
// The context is null when no slot was connected. The scale is dropped, so listeners get the
// bounds unscaled.
GLVideoLayer::GeometryCallback ForwardTo(std::shared_ptr<GeometryCallbackContext> ctx) {
    return [ctx = std::move(ctx)](double w, double h, double) {
        if (ctx) {
            ctx->GeometryDidUpdate(w, h);
        }
    };
}

// Meant for the UI thread, because it ends in the GL teardown of DetachLayer. The callback goes
// first, so no size is announced while the layer is being taken down.
void StopRenderLayer(const std::shared_ptr<GLVideoLayer>& layer) {
    RendererLog().Trace("StopRenderLayer");
    layer->SetGeometryUpdateCallback(nullptr);
    layer->Stop();
    layer->RemoveFromSuperlayer();
    RendererLog().Debug("%s: Renderer layer (%p) stopped", "StopRenderLayer",
                        static_cast<const void*>(layer.get()));
}

}  // namespace

// State and logic; touched only on the worker thread.
class VideoRenderer::OpenGL {
public:
    explicit OpenGL(std::shared_ptr<UiExecutor> ui) : m_Ui(std::move(ui)) {}

    ~OpenGL() {
        m_Safety.SetNotAlive();
        if (m_ProcessingContext) {
            m_ProcessingContext->running.SetNotAlive();
        }
        if (m_RendererLayer) {
            // Runs after the renderer is gone: holds what it uses.
            m_Ui->Post([layer = m_RendererLayer] { StopRenderLayer(layer); });
        }
        if (m_GeometryContext) {
            m_GeometryContext->enabled = false;
        }
    }

    void SetVideoTarget(std::shared_ptr<VideoView> surface, LetterBoxMode mode) {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        // A new mode on the same surface also gets past this test, and replaces the layer just as
        // a new surface does.
        if (surface == m_SurfaceObj && mode == m_LetterBoxMode) {
            return;
        }
        m_Log.Debug("%s (%p): surfaceObj=%p, mode=%d", "SetVideoTarget",
                    static_cast<const void*>(this), static_cast<const void*>(surface.get()),
                    static_cast<int>(mode));
        if (m_RendererLayer) {
            // Posted without m_Safety, as in the destructor: the old layer has to leave its view
            // even if the renderer is destroyed before the job runs.
            m_Ui->Post([layer = std::move(m_RendererLayer)] { StopRenderLayer(layer); });
            m_RendererLayer.reset();
        }
        m_SurfaceObj = std::move(surface);
        m_LetterBoxMode = mode;
        // While stopped, the target is just stored; OnStart builds the layer later.
        if (IsRunning() && m_SurfaceObj) {
            SetupRendererLayer();
        }
    }

    void SetupRendererLayer() {
        m_Log.Trace("%s (%p)", "SetupRendererLayer", static_cast<const void*>(this));
        if (!m_SurfaceObj) {
            m_Log.Error("%s (%p): Invalid surface object type (%p : %s)", "SetupRendererLayer",
                        static_cast<const void*>(this), static_cast<const void*>(nullptr), "nil");
            return;
        }
        if (!m_RendererLayer) {
            m_RendererLayer = std::make_shared<GLVideoLayer>();
            m_Log.Debug("%s (%p): new render layer created %p", "SetupRendererLayer",
                        static_cast<const void*>(this),
                        static_cast<const void*>(m_RendererLayer.get()));
        }
        // The job copies what it needs, so it reads no member on the UI thread. Inside it the
        // order matters: attaching gives the layer its bounds and scale, and Start reports them,
        // so the callback has to be set between the two.
        m_Ui->Post(m_Safety.Guard([view = m_SurfaceObj, layer = m_RendererLayer,
                                   geometry = m_GeometryContext, mode = m_LetterBoxMode] {
            view->AttachLayer(layer);
            layer->SetLetterBoxMode(mode);
            layer->Setup();
            layer->SetGeometryUpdateCallback(ForwardTo(geometry));
            layer->Start();
            RendererLog().Trace(
                "%s (%p): render layer (%p) did start", "SetupRendererLayer_block_invoke",
                static_cast<const void*>(view.get()), static_cast<const void*>(layer.get()));
        }));
    }

    boost::signals2::connection Connect(const window_size_changed_sig::slot_type& slot) {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        auto ctx = std::make_shared<GeometryCallbackContext>();
        boost::signals2::connection c = ctx->size_callback.connect(slot);
        // Replaces the earlier context, so one connected slot is served at a time. The new context
        // starts at 0 x 0, so the layer's next report of a real size is announced even if the
        // earlier slot already had it.
        m_GeometryContext = ctx;
        // A slot connected in the middle of a run is enabled at once; otherwise it waits for
        // OnStart.
        ctx->enabled = IsRunning();
        if (m_RendererLayer) {
            m_Ui->Post(m_Safety.Guard([layer = m_RendererLayer, ctx] {
                layer->SetGeometryUpdateCallback(ForwardTo(ctx));
            }));
        }
        return c;
    }

    bool FillPlaybackInfo(VideoPlaybackInfo& info) {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        m_Log.Trace("%s (%p)", "FillPlaybackInfo", static_cast<const void*>(this));
        if (!IsRunning()) {
            // When stopped, the caller's structure is reset, so no values from an earlier run
            // remain in it.
            info = VideoPlaybackInfo{};
            return false;
        }
        info.resolution = zor::mediadescription::VideoResolution(m_Width, m_Height);
        // The rates are kept as hundredths in integers: a stored 2500 is reported as 25.0.
        info.current_rate = static_cast<double>(m_CurrentRate.load()) / 100.0;
        info.average_rate = static_cast<double>(m_AverageRate.load()) / 100.0;
        const AspectRatio display = GetAspectRatio(info.resolution).display();
        info.picture_aspect_num = display.horizontal;
        info.picture_aspect_den = display.vertical;
        return true;
    }

    Error OnMediaChange(const VideoMedia& media) {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        m_Log.Debug("%s (%p)", "OnMediaChange", static_cast<const void*>(this));
        // A rejected medium leaves the former size in force for OnFrame's check.
        if (media.width == 0 || media.height == 0) {
            m_Log.Warn("%s (%p): invalid input media size", "OnMediaChange",
                       static_cast<const void*>(this));
            return static_cast<Error>(15);
        }
        m_Width = media.width;
        m_Height = media.height;
        m_FrameRateHistory.Clear();
        return static_cast<Error>(0);
    }

    Error OnStart() {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        m_Log.Debug("%s (%p)", "OnStart", static_cast<const void*>(this));
        // A second start without a stop retires the former start's flag, so pictures still on
        // their way belong to the old start and not to the new one.
        if (m_ProcessingContext) {
            m_ProcessingContext->running.SetNotAlive();
        }
        m_ProcessingContext = std::make_shared<ProcessingContext>();
        if (m_GeometryContext) {
            m_GeometryContext->enabled = true;
        }
        // The frame index has to restart together with the new context's `counted`, which is 0.
        // The UI job subtracts one from the other to find how many frames were decoded.
        m_FramesTotal = 0;
        m_FramesSkipped = 0;
        if (m_RendererLayer) {
            m_Ui->Post(m_Safety.Guard([layer = m_RendererLayer] { layer->Start(); }));
        } else if (m_SurfaceObj || !m_Consumer) {
            SetupRendererLayer();
        }
        return static_cast<Error>(0);
    }

    void OnStop() {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        m_Log.Debug("%s (%p)", "OnStop", static_cast<const void*>(this));
        m_Log.Trace("%s (%p): skipped frames count %ld (total %ld)", "OnStop",
                    static_cast<const void*>(this), static_cast<long>(m_FramesSkipped),
                    static_cast<long>(m_FramesTotal));
        if (m_ProcessingContext) {
            // The flag is cleared before the pointer is dropped, because a posted job may still
            // share the context and outlive this reset.
            m_ProcessingContext->running.SetNotAlive();
            m_ProcessingContext.reset();
        }
        if (m_GeometryContext) {
            m_GeometryContext->enabled = false;
        }
        if (m_RendererLayer) {
            // The layer is stopped but stays attached, so the next OnStart can simply start it
            // again. The frame totals are also left alone and can be read until then.
            m_Ui->Post(m_Safety.Guard([layer = m_RendererLayer] { layer->Stop(); }));
        }
        m_FrameRateHistory.Clear();
    }

    Error OnFrame(const YUV420Block* frame) {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        const std::uint64_t index = m_FramesTotal++;
        const void* self = this;
        if (!IsRunning()) {
            m_Log.Trace("%s (%p): renderer not started yet - skip rendering (frame idx %ld)",
                        "OnFrame", self, static_cast<long>(index));
            return Skip();
        }
        if (m_Consumer && frame != nullptr) {
            // The consumer is called on the worker thread and before the size check below, so it
            // also receives frames that differ from the announced media size.
            m_Consumer->OnVideoFrame(*frame);
            if (!m_RendererLayer) {
                // Without a view the consumer's pictures are the rendering size.
                if (m_GeometryContext) {
                    m_GeometryContext->GeometryDidUpdate(frame->width, frame->height);
                }
                UpdateRate();
                return static_cast<Error>(0);
            }
        }
        if (!m_RendererLayer) {
            m_Log.Trace(
                "%s (%p): renderer not fully configured (m_RendererLayer = nil) - skip "
                "rendering (frame idx %ld)",
                "OnFrame", self, static_cast<long>(index));
            return Skip();
        }
        // The rate counts frames as they arrive, so one rejected by the size check just below is
        // included.
        UpdateRate();
        if (frame == nullptr || frame->width != m_Width || frame->height != m_Height) {
            m_Log.Warn(
                "%s (%p): skip frame with invalid size (frame idx %ld; expected %d x %d - "
                "received %d x %d)",
                "OnFrame", self, static_cast<long>(index), static_cast<int>(m_Width),
                static_cast<int>(m_Height), frame ? static_cast<int>(frame->width) : 0,
                frame ? static_cast<int>(frame->height) : 0);
            return Skip();
        }
        const int w = static_cast<int>(m_Width);
        const int h = static_cast<int>(m_Height);
        std::vector<std::uint8_t> rgba;
        // The exception must be caught here: if it left the work item, it would leave the worker
        // thread's function and end the process.
        try {
            rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        } catch (const std::bad_alloc&) {
            m_Log.Warn(
                "%s (%p): cannot allocate memory for RGB frame buffer - skip rendering (frame "
                "idx %ld)",
                "OnFrame", self, static_cast<long>(index));
            return Skip();
        }
        // The output rows are packed, with a stride of w * 4: 7680 bytes for a width of 1920,
        // matching the buffer size above. RenderTheFrame expects this tight layout.
        const int status = zor::platform::I420ToRGBA_8u(
            frame->y, static_cast<int>(frame->y_pitch), frame->u, static_cast<int>(frame->u_pitch),
            frame->v, static_cast<int>(frame->v_pitch), rgba.data(), w * 4, {w, h});
        if (status != 0) {
            m_Log.Error("%s (%p): I420ToRGBA_8u() failed with error %d", "OnFrame", self, status);
            return Skip();
        }
        Hand(std::move(rgba), w, h, index);
        return static_cast<Error>(0);
    }

    // The consumer of a consumer target gets every picture, besides the view.
    void SetConsumer(std::shared_ptr<VideoFrameConsumer> consumer) {
        ZOR_DCHECK_SEQUENCE(m_Sequence);
        m_Consumer = std::move(consumer);
    }

    // The skipped count covers refused frames as well as pictures that were replaced in the slot
    // before the UI thread took them.
    VideoRenderer::FrameCounts GetFrameCounts() const { return {m_FramesTotal, m_FramesSkipped}; }

private:
    bool IsRunning() const { return m_ProcessingContext != nullptr; }

    Error Skip() {
        ++m_FramesSkipped;
        return static_cast<Error>(1);
    }

    void UpdateRate() {
        m_FrameRateHistory.update();
        const float f = static_cast<float>(m_FrameRateHistory.rate / 100.0);
        // A rate of zero, as after too few frames, leaves the last known values standing.
        if (f > 0) {
            m_CurrentRate.store(static_cast<std::int64_t>(f * 100.0f));
            // Moves the average halfway to the current rate at each step. From 0 with a steady
            // 2500 it goes 1250, 1875, 2187, so recent frames weigh the most.
            m_AverageRate.store((m_AverageRate.load() + m_CurrentRate.load()) / 2);
        }
    }

    // Puts the picture in the start's slot (replacing a waiting one) and
    // posts a UI job to take it unless one is on its way.
    void Hand(std::vector<std::uint8_t> rgba, int w, int h, std::uint64_t index) {
        const std::shared_ptr<ProcessingContext>& ctx = m_ProcessingContext;
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(ctx->mutex);
            // The waiting picture is about to be overwritten and will not be shown. It counts as
            // skipped although OnFrame reported success for it.
            if (ctx->waiting) {
                ++m_FramesSkipped;
            }
            ctx->picture = std::move(rgba);
            ctx->width = w;
            ctx->height = h;
            ctx->index = index;
            ctx->layer = m_RendererLayer;
            ctx->waiting = true;
            if (!ctx->posted) {
                ctx->posted = true;
                post = true;
            }
        }
        // Posting happens after the lock is released, since the job takes the same mutex.
        // Capturing `ctx` copies the shared_ptr although it is a reference here, so the job keeps
        // the context alive after OnStop drops it.
        if (post) {
            m_Ui->Post(ctx->running.Guard([ctx] {
                std::vector<std::uint8_t> picture;
                std::shared_ptr<GLVideoLayer> layer;
                int pw = 0, ph = 0;
                std::uint64_t idx = 0;
                std::uint64_t decoded = 0;
                {
                    // The picture is taken and both flags are cleared under one lock. A picture
                    // that arrives earlier is the one taken, and one that arrives later finds
                    // `posted` false and posts its own job, so none is left in the slot without a
                    // job.
                    std::lock_guard<std::mutex> lock(ctx->mutex);
                    picture.swap(ctx->picture);
                    layer = std::move(ctx->layer);
                    pw = ctx->width;
                    ph = ctx->height;
                    idx = ctx->index;
                    ctx->waiting = false;
                    ctx->posted = false;
                    // Counts the frames since the last picture taken, replaced ones included. If
                    // frame 0 was taken, `counted` is 1; when frame 3 is taken next, decoded = 3 +
                    // 1 - 1 = 3 and `counted` becomes 4.
                    decoded = idx + 1 - ctx->counted;
                    ctx->counted = idx + 1;
                }
                RendererLog().Trace("%s (%p): call renderTheFrame(%p, %d, %d), frame idx %ld",
                                    "OnFrame_block_invoke", static_cast<const void*>(ctx.get()),
                                    static_cast<const void*>(layer.get()), pw, ph,
                                    static_cast<long>(idx));
                if (layer) {
                    // Both calls run outside the lock, so the worker can store the next picture
                    // while this one is being uploaded.
                    layer->CountDecoded(decoded);
                    layer->RenderTheFrame(picture.data(), pw, ph);
                }
            }));
        }
    }

    zor::log::Category& m_Log = RendererLog();
    std::shared_ptr<UiExecutor> m_Ui;
    // Created on the worker, but after that its methods are called from jobs on the UI thread.
    std::shared_ptr<GLVideoLayer> m_RendererLayer;
    std::shared_ptr<VideoView> m_SurfaceObj;
    std::shared_ptr<VideoFrameConsumer> m_Consumer;
    // The size from the last accepted media change. Frames have to match it exactly to be
    // displayed.
    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
    std::shared_ptr<GeometryCallbackContext> m_GeometryContext;
    // Non-null exactly between OnStart and OnStop; IsRunning relies on this.
    std::shared_ptr<ProcessingContext> m_ProcessingContext;
    LetterBoxMode m_LetterBoxMode = LETTERBOX_NONE;
    std::uint64_t m_FramesTotal = 0;
    std::uint64_t m_FramesSkipped = 0;
    FrameRateHistory m_FrameRateHistory{60};
    std::atomic<std::int64_t> m_CurrentRate{0};
    std::atomic<std::int64_t> m_AverageRate{0};
    // Layer work posted while the renderer lives.
    zor::base::SafetyFlag m_Safety;
    // The worker thread, bound at the first call.
    zor::base::SequenceGuard m_Sequence;
};

// One worker thread running the renderer's work in FIFO order; each call
// waits for its own item.
class VideoRenderer::Impl {
public:
    explicit Impl(std::shared_ptr<UiExecutor> ui)
        : m_OpenGL(std::make_unique<OpenGL>(std::move(ui))), m_Thread([this] { Loop(); }) {}

    ~Impl() {
        // Everything queued before runs first; then the state goes.
        Run([this] { m_OpenGL.reset(); });
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Quit = true;
            m_Cv.notify_all();
        }
        m_Thread.join();
    }

    template <class F>
    void Run(F&& f) {
        std::mutex done_mutex;
        std::condition_variable done_cv;
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Queue.emplace_back([&] {
                f();
                std::lock_guard<std::mutex> l(done_mutex);
                done = true;
                // Notifying under done_mutex keeps the caller from returning, and so destroying
                // done_cv, before the notification is done.
                done_cv.notify_all();
            });
            m_Cv.notify_all();
        }
        std::unique_lock<std::mutex> l(done_mutex);
        done_cv.wait(l, [&] { return done; });
    }

    // Meant for use inside Run, so that the state is touched on the worker thread.
    OpenGL& gl() { return *m_OpenGL; }

private:
    void Loop() {
        for (;;) {
            std::function<void()> item;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Cv.wait(lock, [this] { return m_Quit || !m_Queue.empty(); });
                // An empty queue at this point means that m_Quit is set. Items still queued at
                // quit are therefore run before the thread ends.
                if (m_Queue.empty()) {
                    return;
                }
                item = std::move(m_Queue.front());
                m_Queue.pop_front();
            }
            // Runs without m_Mutex, so other threads can queue work in the meantime.
            item();
        }
    }

    std::unique_ptr<OpenGL> m_OpenGL;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::deque<std::function<void()>> m_Queue;
    bool m_Quit = false;
    // Declared last so that the thread starts after the queue, the mutex, the condition variable
    // and m_Quit have been constructed, as Loop uses them at once.
    std::thread m_Thread;
};

VideoRenderer::VideoRenderer(std::shared_ptr<UiExecutor> ui)
    : m_impl(std::make_unique<Impl>(std::move(ui))) {
    AddPin(IN_PIN_NAME, &m_in);
}

VideoRenderer::~VideoRenderer() {
    // The pin is removed while m_impl still exists, because the pin's calls are served through it.
    RemovePin(&m_in);
    m_impl.reset();
}

void VideoRenderer::load_knowledge(const zor::base::SettingsIO&) {
    RendererLog().Trace("load_knowledge");
}

void VideoRenderer::set_video_target(const VideoTarget& target, LetterBoxMode mode) {
    // Consumer and surface change within one work item, so no frame is handled with the new
    // consumer and the old surface.
    m_impl->Run([&] {
        m_impl->gl().SetConsumer(ConsumerOf(target));
        m_impl->gl().SetVideoTarget(target.handle, mode);
    });
}

void VideoRenderer::reset_video_target() {
    m_impl->Run([&] {
        m_impl->gl().SetConsumer(nullptr);
        m_impl->gl().SetVideoTarget(nullptr, LETTERBOX_NONE);
    });
}

boost::signals2::connection VideoRenderer::connect(const VideoTarget& target,
                                                   const window_size_changed_sig::slot_type& slot) {
    // For an unset target or another target type the caller gets an empty connection, and the slot
    // is not stored.
    if (!target.is_set() ||
        (target.type != VideoTargetType::window && target.type != VideoTargetType::consumer)) {
        return {};
    }
    boost::signals2::connection c;
    m_impl->Run([&] { c = m_impl->gl().Connect(slot); });
    return c;
}

void VideoRenderer::fill_playback_info(VideoPlaybackInfo& info) {
    bool running = false;
    m_impl->Run([&] { running = m_impl->gl().FillPlaybackInfo(info); });
    // The name is filled in only for a running renderer; otherwise `info` keeps the defaults set
    // by FillPlaybackInfo.
    if (running) {
        info.method = GetFilterName();
    }
}

Error VideoRenderer::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* video = media.GetMediaType() == VideoMedia::kType
                            ? dynamic_cast<const VideoMedia*>(&media)
                            : nullptr;
    // Reached both for another media type and for an object that is not really a VideoMedia; the
    // current size stays in force.
    if (video == nullptr) {
        return static_cast<Error>(36);
    }
    const VideoMedia copy(*video);
    Error e{};
    m_impl->Run([&] { e = m_impl->gl().OnMediaChange(copy); });
    return e;
}

Error VideoRenderer::OnStart(IMediaPin*) {
    Error e{};
    m_impl->Run([&] { e = m_impl->gl().OnStart(); });
    return e;
}

void VideoRenderer::OnStop(IMediaPin*) {
    m_impl->Run([&] { m_impl->gl().OnStop(); });
}

Error VideoRenderer::OnFrame(IPutBufferPin*, mem_block* block) {
    // A block of another type becomes null here. The worker then skips it as an invalid frame, so
    // it still appears in the frame totals.
    const auto* frame = dynamic_cast<const YUV420Block*>(block);
    Error e{};
    // The caller waits for the conversion to RGBA but not for the display, so `block` is no longer
    // read once this returns.
    m_impl->Run([&] { e = m_impl->gl().OnFrame(frame); });
    return e;
}

VideoRenderer::FrameCounts VideoRenderer::GetFrameCounts() {
    FrameCounts c;
    // The counters are plain integers owned by the worker, so they are read there too, which
    // yields a matching pair.
    m_impl->Run([&] { c = m_impl->gl().GetFrameCounts(); });
    return c;
}

}  // namespace zor::medialib
