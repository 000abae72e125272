/*
 * Records up to five sources into one file: frames enter through input pins, pass the audio or
 * video mixer, then one chain per track, and end at the file writer. The last media of each input
 * is remembered, so a source may be announced before start(), which replays it to the mixers. The
 * writer fills a randomly named raw file beside the target, and stop() renames it after
 * disconnecting the outputs. The flags m_writing and m_paused gate incoming frames, a mutex per
 * input guards its sink and media, and a writer failure sets m_writeFailed, which prevents the
 * rename.
 */
#include "recording/MultimediaRecorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "zor/base/Clock.h"
#include "zor/base/Random.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/MultimediaFileWriterFilter.h"

namespace recording {

namespace details {

// In milliseconds, the unit get_duration_since() returns; commit_session_files() compares the two
// directly.
int get_warning_duration() {
    return 2000;
}

std::chrono::steady_clock::time_point now() {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(zor::base::MonotonicNow()));
}

// Whole milliseconds, with the fraction cut off. The steady clock keeps the result independent of
// changes to the wall clock.
long long get_duration_since(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - since).count();
}

}  // namespace details

namespace {

using zor::medialib::Error;

const char* const kCategory = "recording.MultimediaRecorder";
const char* const kWriterCategory = "recording.MultimediaRecorder.Mpeg.FileWriter";

// "%%%%-%%%%-%%%%-%%%%" with every % a random lower-case hexadecimal digit.
std::string RawSessionName() {
    std::uint64_t bits;
    try {
        bits = zor::base::Random::strong_64();
    } catch (const std::exception&) {
        // The raw file is created exclusively, so a weaker name can only
        // collide into a refused open, never into another file.
        bits = zor::base::Random::fast_64();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name;
    // Takes four bits per digit, lowest first, so a value ending in 0x1234 gives a name that
    // starts with "4321-". The last shift is 60, which uses up all 64 bits, and the dashes fall
    // before digits 4, 8 and 12.
    for (int i = 0; i < 16; ++i) {
        if (i != 0 && i % 4 == 0) {
            name += '-';
        }
        name += kHex[(bits >> (4 * i)) & 0xF];
    }
    return name;
}

// The recorder gets its media by reference and replays it in a later start(), so it needs a copy
// of its own. Video and audio are copied by their concrete type; other kinds go through Clone(),
// whose result is owned by the returned pointer.
std::unique_ptr<zor::medialib::Media> CopyOf(const zor::medialib::Media& media) {
    if (const auto* video = dynamic_cast<const zor::medialib::VideoMedia*>(&media)) {
        return std::make_unique<zor::medialib::VideoMedia>(*video);
    }
    if (const auto* audio = dynamic_cast<const zor::medialib::AudioMedia*>(&media)) {
        return std::make_unique<zor::medialib::AudioMedia>(*audio);
    }
    return std::unique_ptr<zor::medialib::Media>(media.Clone());
}

}  // namespace

MultimediaRecorder::MultimediaRecorder()
    : m_category(zor::log::Category::GetInstance(kCategory)),
      m_writer(std::make_unique<zor::medialib::MultimediaFileWriterFilter>(kWriterCategory)) {
    zor::log::FlfTrace trace(m_category, "MultimediaRecorder");
    setup_pins();
    setup_internal_chains();
    // The callback captures this, so it must be gone before the recorder's members are; the
    // destructor sees to that.
    m_writer->set_failure_callback([this](int error_number) { on_writer_failure(error_number); });
}

MultimediaRecorder::MultimediaRecorder(std::unique_ptr<zor::medialib::MultimediaFileWriter> writer)
    : m_category(zor::log::Category::GetInstance(kCategory)),
      m_writer(std::make_unique<zor::medialib::MultimediaFileWriterFilter>(kWriterCategory,
                                                                           std::move(writer))) {
    zor::log::FlfTrace trace(m_category, "MultimediaRecorder");
    setup_pins();
    setup_internal_chains();
    m_writer->set_failure_callback([this](int error_number) { on_writer_failure(error_number); });
}

// Does the work of stop() if a recording is still running, so the file is committed even without
// an explicit stop. Everything sits in a try block because an exception leaving a destructor would
// end the process.
MultimediaRecorder::~MultimediaRecorder() {
    zor::log::FlfTrace trace(m_category, "~MultimediaRecorder");
    try {
        if (m_writing.load()) {
            m_writing.store(false);
            m_paused.store(false);
            disconnect_outputs();
            commit_session_files();
        }
        // The writer thread ends before the members its failure callback
        // uses.
        if (m_writer->writer() != nullptr) {
            m_writer->OnStop(nullptr);
        }
        m_writer->set_failure_callback({});
    } catch (const std::exception& e) {
        m_category.Error("stopping the recording failed: %s", e.what());
    } catch (...) {
        m_category.Error("stopping the recording failed");
    }
}

// Makes this object the owner of the five inputs and pairs each with its mixer pin. The pin's
// address is the key by which the callbacks find their sink, and no entry is added or removed
// later, so get_pin_sink() reads the map without a lock.
void MultimediaRecorder::setup_pins() {
    m_incomingAudio.set_owner(this);
    m_outgoingAudio.set_owner(this);
    m_primaryVideo.set_owner(this);
    m_secondaryVideo.set_owner(this);
    m_outgoingVideo.set_owner(this);
    m_sinks.try_emplace(&m_incomingAudio, m_audioMixer.get_incoming_audio_pin());
    m_sinks.try_emplace(&m_outgoingAudio, m_audioMixer.get_outgoing_audio_pin());
    m_sinks.try_emplace(&m_primaryVideo, m_videoMixer.get_primary_video_pin());
    m_sinks.try_emplace(&m_secondaryVideo, m_videoMixer.get_secondary_video_pin());
    m_sinks.try_emplace(&m_outgoingVideo, m_videoMixer.get_outgoing_video_pin());
}

// Joins the end of each chain to the writer once, at construction. The mixers are attached to the
// head of the chains only in start() and detached in disconnect_outputs().
void MultimediaRecorder::setup_internal_chains() {
    (void)m_videoChain.find_pin(OUT_PIN_NAME)->connect(m_writer->find_pin("VideoIn"));
    (void)m_audioChain.find_pin(OUT_PIN_NAME)->connect(m_writer->find_pin("AudioIn"));
}

// The cast is unchecked: the chain's pin called IN_PIN_NAME must really be a PutBufferPin. The
// same holds for the video input.
zor::medialib::PutBufferPin* MultimediaRecorder::get_internal_audio_input() {
    return static_cast<zor::medialib::PutBufferPin*>(m_audioChain.find_pin(IN_PIN_NAME));
}

zor::medialib::PutBufferPin* MultimediaRecorder::get_internal_video_input() {
    return static_cast<zor::medialib::PutBufferPin*>(m_videoChain.find_pin(IN_PIN_NAME));
}

void MultimediaRecorder::set_failure_listener(IRecordable::FailureListener listener) {
    std::lock_guard lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void MultimediaRecorder::on_writer_failure(int error_number) {
    // Set before the listener is told, so the failure already counts if the session is committed
    // from then on.
    m_writeFailed.store(true);
    m_category.Error("writing the recording failed: error %d (%s)", error_number,
                     std::strerror(error_number));
    IRecordable::FailureListener listener;
    {
        std::lock_guard lock(m_listenerMutex);
        // Copied under the lock and called without it, so a listener can call
        // set_failure_listener() without deadlocking on m_listenerMutex.
        listener = m_listener;
    }
    if (listener) {
        listener(error_number);
    }
}

// Returns true at once if a recording is running; the new path is then ignored. On failure
// m_writing stays false, so a later stop() does nothing.
bool MultimediaRecorder::start(const std::string& path) {
    zor::log::FlfTrace trace(m_category, "start", "output path: %s", path.c_str());
    if (m_writing.load()) {
        return true;
    }
    m_startTime = details::now();
    m_sessionPath = path;
    // The raw file shares the target's directory, so the final rename stays within one directory.
    // For "/rec/a.mp4" it is "/rec/" plus the random name, without an extension; a bare file name
    // gives a path relative to the current directory.
    m_rawSessionPath = (std::filesystem::path(path).parent_path() / RawSessionName()).string();
    m_writeFailed.store(false);
    // The writer must know its file before the sinks are started and the mixers connected, as data
    // can reach it from then on.
    if (!m_writer->SetFilePath(m_rawSessionPath)) {
        m_category.Error("the writer refused the path \"%s\"", m_rawSessionPath.c_str());
        return false;
    }
    if (!initialize_sinks()) {
        return false;
    }
    m_audioMixer.connect_outbound(get_internal_audio_input());
    m_videoMixer.connect_outbound(get_internal_video_input());
    // Set last: until then OnFrame() drops what the sources send, so no frame enters a mixer whose
    // output is not yet connected.
    m_writing.store(true);
    return true;
}

// Brings the mixers up to date with what the sources announced before the recording, as
// OnMediaChange() only stores the media and OnStart() does nothing while m_writing is false.
// Inputs without remembered media are skipped.
bool MultimediaRecorder::initialize_sinks() {
    const zor::medialib::IMediaPin* order[] = {&m_incomingAudio, &m_outgoingAudio, &m_primaryVideo,
                                               &m_secondaryVideo, &m_outgoingVideo};
    std::vector<PinSink*> started;
    for (const auto* pin : order) {
        PinSink& entry = m_sinks.at(pin);
        std::lock_guard lock(entry.mutex);
        if (!entry.media) {
            continue;
        }
        Error result = entry.sink->OnMediaChange(*entry.media);
        if (result == Error::Success) {
            result = entry.sink->OnStart();
        }
        if (result != Error::Success) {
            m_category.Error("replaying a source to its sink failed: %d", static_cast<int>(result));
            // Undoes the inputs already started: if the second one fails, only the first is
            // stopped. The failing entry is not in the list, so its mutex, still held here, is not
            // locked twice. The remembered media stays, so start() can be tried again.
            for (PinSink* s : started) {
                std::lock_guard other(s->mutex);
                s->sink->OnStop();
            }
            return false;
        }
        started.push_back(&entry);
    }
    return true;
}

// Also forgets the media, which stop() does not do. After this, start() has nothing to replay for
// an input until its source announces its media again.
void MultimediaRecorder::shutdown_all_sinks() {
    const zor::medialib::IMediaPin* order[] = {&m_incomingAudio, &m_outgoingAudio, &m_primaryVideo,
                                               &m_secondaryVideo, &m_outgoingVideo};
    for (const auto* pin : order) {
        PinSink& entry = m_sinks.at(pin);
        std::lock_guard lock(entry.mutex);
        entry.sink->OnStop();
        entry.media.reset();
    }
}

void MultimediaRecorder::disconnect_outputs() {
    // Each removal sends a stop down its chain and returns once that ran on
    // the mixer's clock thread; the first stop at the writer finishes the
    // file.
    m_videoMixer.disconnect_outbound();
    m_audioMixer.disconnect_outbound();
}

// The order matters. Clearing m_writing first keeps new frames out of the mixers, disconnecting
// the outputs lets the writer finish the file, and only then may it be renamed.
void MultimediaRecorder::stop() {
    zor::log::FlfTrace trace(m_category, "stop");
    if (!m_writing.load()) {
        return;
    }
    m_writing.store(false);
    m_paused.store(false);
    disconnect_outputs();
    commit_session_files();
}

// Does nothing unless a recording runs unpaused. The flag goes up before the writer pauses, so
// OnFrame() already drops new frames by then; media changes, starts and stops still pass.
void MultimediaRecorder::pause() {
    if (!m_writing.load() || m_paused.load()) {
        return;
    }
    m_paused.store(true);
    (void)m_writer->Pause();
}

void MultimediaRecorder::resume() {
    if (!m_writing.load() || !m_paused.load()) {
        return;
    }
    m_paused.store(false);
    (void)m_writer->Resume();
}

// Abandons the session instead of saving it: the paths are cleared and commit_session_files() is
// not called, so no raw file is renamed. The remembered media goes too, so the sources have to
// announce themselves again.
void MultimediaRecorder::reset() {
    zor::log::FlfTrace trace(m_category, "reset");
    m_writing.store(false);
    m_paused.store(false);
    m_sessionPath.clear();
    m_rawSessionPath.clear();
    shutdown_all_sinks();
    disconnect_outputs();
    m_videoChain.state = 0;
    m_audioChain.state = 0;
    m_writer->OnStop(nullptr);
}

// Gives the finished raw file its final name. It must run after disconnect_outputs(), and the
// paths must still be those set by start().
void MultimediaRecorder::commit_session_files() {
    std::error_code ec;
    // With the error code overload a failed check does not throw; it returns false and is handled
    // as an absent file.
    if (std::filesystem::exists(m_rawSessionPath, ec)) {
        if (m_writeFailed.load()) {
            // A file the writer could not finish is no session file.
            m_category.Error("The raw session file \"%s\" was not finished; it keeps its name",
                             m_rawSessionPath.c_str());
            return;
        }
        if (std::rename(m_rawSessionPath.c_str(), m_sessionPath.c_str()) != 0) {
            // Saved at once, because the logging call may itself change errno.
            const int error = errno;
            m_category.Error("Couldn't save session file: error %d (%s)", error,
                             std::strerror(error));
        }
        return;
    }
    const long long elapsed = details::get_duration_since(m_startTime);
    // A missing file is expected when nothing had time to be written. At 2000 ms it is only
    // traced; at 2500 ms it is a warning that reports 2 seconds.
    if (elapsed <= details::get_warning_duration()) {
        m_category.Trace("Probably, session was stopped immediately after start.");
    } else {
        m_category.Warn("The raw session file is absent (session duration is %d seconds)",
                        static_cast<int>(elapsed / 1000));
    }
}

// Returns null for a pin that is not one of the five inputs or has no sink; most callbacks turn
// that into NotConnected.
MultimediaRecorder::PinSink* MultimediaRecorder::get_pin_sink(const zor::medialib::IMediaPin* pin) {
    auto it = m_sinks.find(pin);
    if (it == m_sinks.end() || it->second.sink == nullptr) {
        return nullptr;
    }
    return &it->second;
}

Error MultimediaRecorder::OnMediaChange(zor::medialib::IMediaPin* pin,
                                        const zor::medialib::Media& media) {
    PinSink* entry = get_pin_sink(pin);
    if (entry == nullptr) {
        return Error::NotConnected;
    }
    std::lock_guard lock(entry->mutex);
    // While recording, the sink decides first: if it refuses the media, the previous one stays
    // remembered. Otherwise the media is only stored, for initialize_sinks() to replay.
    if (m_writing.load()) {
        const Error result = entry->sink->OnMediaChange(media);
        if (result != Error::Success) {
            return result;
        }
    }
    entry->media = CopyOf(media);
    return Error::Success;
}

Error MultimediaRecorder::OnStart(zor::medialib::IMediaPin* pin) {
    PinSink* entry = get_pin_sink(pin);
    if (entry == nullptr) {
        return Error::NotConnected;
    }
    if (!m_writing.load()) {
        // Success although nothing was started: initialize_sinks() starts the sink itself when a
        // recording begins.
        return Error::Success;
    }
    std::lock_guard lock(entry->mutex);
    return entry->sink->OnStart();
}

Error MultimediaRecorder::OnFrame(zor::medialib::IPutBufferPin* pin, mem_block* block) {
    PinSink* entry = get_pin_sink(pin);
    if (entry == nullptr) {
        return Error::NotConnected;
    }
    // Frames outside a recording or during a pause are dropped with Success, so the source sees no
    // error and can keep sending.
    if (!m_writing.load() || m_paused.load()) {
        return Error::Success;
    }
    std::lock_guard lock(entry->mutex);
    return entry->sink->OnFrame(block);
}

// The media stays remembered here; only disconnect_input() and shutdown_all_sinks() drop it.
void MultimediaRecorder::OnStop(zor::medialib::IMediaPin* pin) {
    PinSink* entry = get_pin_sink(pin);
    if (entry == nullptr || !m_writing.load()) {
        return;
    }
    std::lock_guard lock(entry->mutex);
    entry->sink->OnStop();
}

// The source is detached first, so it sends nothing more once the sink is stopped. The lock is
// taken only after connect() returns, leaving the mutex free for a callback into OnStop()
// meanwhile. With its media gone, this input is skipped by the next start().
void MultimediaRecorder::disconnect_input(zor::medialib::PutBufferPin& pin) {
    (void)pin.connect(nullptr);
    PinSink& entry = m_sinks.at(&pin);
    std::lock_guard lock(entry.mutex);
    entry.sink->OnStop();
    entry.media.reset();
}

// Connecting only links the pins, here and in the four methods below; the mixer learns of the
// source through OnMediaChange() and OnStart(), or through the replay in start().
Error MultimediaRecorder::connect_incoming_audio(zor::medialib::PutBufferOutputPin* source) {
    return m_incomingAudio.connect(source);
}
Error MultimediaRecorder::connect_outgoing_audio(zor::medialib::PutBufferOutputPin* source) {
    return m_outgoingAudio.connect(source);
}
Error MultimediaRecorder::connect_primary_video(zor::medialib::PutBufferOutputPin* source) {
    return m_primaryVideo.connect(source);
}
Error MultimediaRecorder::connect_secondary_video(zor::medialib::PutBufferOutputPin* source) {
    return m_secondaryVideo.connect(source);
}
Error MultimediaRecorder::connect_outgoing_video(zor::medialib::PutBufferOutputPin* source) {
    return m_outgoingVideo.connect(source);
}

void MultimediaRecorder::disconnect_incoming_audio() {
    disconnect_input(m_incomingAudio);
}
void MultimediaRecorder::disconnect_outgoing_audio() {
    disconnect_input(m_outgoingAudio);
}
void MultimediaRecorder::disconnect_primary_video() {
    disconnect_input(m_primaryVideo);
}
void MultimediaRecorder::disconnect_secondary_video() {
    disconnect_input(m_secondaryVideo);
}
void MultimediaRecorder::disconnect_outgoing_video() {
    disconnect_input(m_outgoingVideo);
}

}  // namespace recording
