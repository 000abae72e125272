/*
 * Keeps the list of recording sessions, each stored in its own directory below a storage root, and
 * the settings that name the current root and the former ones. load_stored_sessions fills the list
 * from disk, CreateSession makes a directory and adds a session, and DeleteSession removes both
 * again; the last two announce the change through a signal once the list is up to date. Changing
 * the root moves no files: the old root joins the recent roots, whose sessions are loaded as well.
 * The list has no lock; the entry points that use it are checked to run on one sequence.
 */
#include "recording/Manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "recording/IRecordable.h"
#include "recording/RecordingDetails.h"
#include "zor/base/NtpTime.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace fs = std::filesystem;

namespace recording {

namespace {

constexpr const char* kErrorPrefix = "Failed to start recording a meeting. ";
// A second session in the same second takes the next free second's name;
// this bounds the search.
constexpr int kMaxNameAttempts = 3600;
// Deeper trees are not removed: a session directory is flat in practice.
constexpr int kMaxRemoveDepth = 128;

// Follows symbolic links, so a link to a directory counts. The error_code overload turns a failed
// lookup into false instead of an exception.
bool is_directory(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(fs::path(path), error);
}

// False also when the lookup fails or a link points nowhere.
bool exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::exists(fs::path(path), error);
}

// A directory that cannot be opened counts as empty, so callers leave it out.
bool is_non_empty_directory(const std::string& path) {
    std::error_code error;
    if (!is_directory(path)) {
        return false;
    }
    fs::directory_iterator it(fs::path(path), error);
    return !error && it != fs::directory_iterator();
}

// Keeps empty pieces: "a||b" gives {"a", "", "b"} and "a|" gives {"a", ""}, while an empty text
// gives no piece at all. get_valid_recent_roots drops the empty ones later.
std::vector<std::string> split_bars(const std::string& text) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type bar = text.find('|', begin);
        pieces.push_back(
            text.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin));
        if (bar == std::string::npos) {
            return pieces;
        }
        begin = bar + 1;
    }
}

// The reverse of split_bars as long as no piece holds a bar itself, because nothing is escaped.
std::string join_bars(const std::vector<std::string>& pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0) {
            text += '|';
        }
        text += pieces[i];
    }
    return text;
}

// Removes the directory `name` in `parent` with everything in it, never
// following a symbolic link: links are removed, not their targets. 0 or an
// errno.
int remove_tree_at(int parent, const char* name, int depth) {
    // The session directory has depth 0, so directories down to depth 128 are handled and one at
    // 129 is refused. The limit also bounds the descriptors held open, since each level keeps its
    // own until its loop ends.
    if (depth > kMaxRemoveDepth) {
        return ENAMETOOLONG;
    }
    // Opening relative to the parent's descriptor keeps the walk inside the tree already opened,
    // even if a directory higher up is renamed meanwhile.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            // Replaced by a file or a link since it was looked at.
            return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
        }
        return errno;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // fdopendir takes over the descriptor only on success, so it is closed by hand here. errno
        // is saved first because close may change it.
        const int error = errno;
        ::close(fd);
        return error;
    }
    // Holds the first error while the loop goes on, so a failure can leave the tree partly
    // removed: what could go is gone, and the directory itself stays.
    int result = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0 && result == 0) {
                result = errno;
            }
            break;
        }
        // Following ".." would lead the removal out of the tree.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that has vanished since it was read is as good as removed.
            if (errno != ENOENT && result == 0) {
                result = errno;
            }
            continue;
        }
        int error = 0;
        if (S_ISDIR(info.st_mode)) {
            error = remove_tree_at(fd, entry->d_name, depth + 1);
        } else if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT) {
            error = errno;
        }
        if (error != 0 && result == 0) {
            result = error;
        }
    }
    ::closedir(dir);
    if (result != 0) {
        return result;
    }
    // Works only on an empty directory, so a file added during the walk makes this fail and its
    // errno is returned.
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Removes a session directory; a session that is a link loses only the link.
int remove_session_directory(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // A directory already gone counts as removed, so DeleteSession can still drop its session
        // from the list.
        return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }
    return remove_tree_at(AT_FDCWD, path.c_str(), 0);
}

// Copies the text at once, because a later strerror call may overwrite the buffer.
std::string error_text(int error) {
    return std::strerror(error);
}

}  // namespace

RecordingException::RecordingException(KDRecordingErrorCode code, std::string message)
    : zor::base::Exception("RecordingException", code), m_message(std::move(message)) {}

Manager::Manager(IRecordable& recordable, std::string profile_name,
                 const zor::base::SettingsIO& settings)
    : m_settings{profile_name, details::recording_default_path(profile_name), settings},
      m_logger(zor::log::Category::GetInstance("recording.Manager")),
      m_recordable(recordable) {
    // The volume is queried only when the trace will be written. The shift by 30 turns bytes into
    // whole GiB, rounding down: 5905580032 bytes (5.5 GiB) show as 5.
    if (m_logger.IsEnabledFor(zor::log::Priority::Trace)) {
        const std::string root = GetStorageRoot();
        if (is_directory(root)) {
            m_logger.Trace("Available ~%lu gigabytes on profile (%s) volume",
                           static_cast<unsigned long>(details::available_space(root) >> 30),
                           m_settings.profile_name.c_str());
        }
    }
}

Manager::~Manager() = default;

const std::string& Manager::GetDefaultStorageRoot() const {
    return m_settings.default_root;
}

// Read from the settings on each call and not cached, so a value written by SetStorageRoot counts
// from the next call on.
std::string Manager::GetStorageRoot() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_settings.settings.ReadString(kRecordingFolderKey, m_settings.default_root);
}

// Compares plain text, so the same folder spelled differently, such as with a trailing slash, does
// not count as the default. That matters because only a missing default root is created on demand.
bool Manager::is_default_storage_root() const {
    return GetStorageRoot() == m_settings.default_root;
}

bool Manager::SetStorageRoot(const std::string& root) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (root.empty()) {
        m_logger.Error("The attempt to set empty storage root!");
        return false;
    }
    if (root.front() != '/') {
        m_logger.Error("The attempt to set relative storage root (%s)!", root.c_str());
        return false;
    }
    if (root.find('|') != std::string::npos) {
        // The list of former roots is joined with "|" and has no escaping.
        m_logger.Error("The attempt to set storage root holding '|' (%s)!", root.c_str());
        return false;
    }
    // Must be read before the write below, after which the setting names the new root.
    const std::string former = GetStorageRoot();
    // Compared as paths, so "/a//b" equals "/a/b", but "/a/b/" does not. An unchanged root returns
    // true without a look at the disk.
    if (fs::path(former) == fs::path(root)) {
        return true;
    }
    if (!exists(root)) {
        std::error_code error;
        fs::create_directories(fs::path(root), error);
        if (error) {
            m_logger.Error("Failed to create directory (%s). Reason: %s.", root.c_str(),
                           error.message().c_str());
            return false;
        }
    } else if (!is_directory(root)) {
        m_logger.Error("The attempt to set file as storage root instead of directory!");
        return false;
    }
    long write_error = 0;
    if (!m_settings.settings.WriteString(kRecordingFolderKey, root, write_error)) {
        return false;
    }
    m_logger.Info("Storage root for profile was changed into '%s'.", root.c_str());
    // Comes after the write because update_recent_roots takes the current root out of the list,
    // and that must be the new one.
    update_recent_roots(former);
    return true;
}

std::vector<std::string> Manager::get_recent_roots() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return split_bars(m_settings.settings.ReadString(kRecentFoldersKey, std::string()));
}

// Leaves out roots that are missing, unreadable or empty. update_recent_roots stores this filtered
// list, so a root that is unavailable at that moment drops out of the setting too.
std::vector<std::string> Manager::get_valid_recent_roots() const {
    std::vector<std::string> roots = get_recent_roots();
    roots.erase(
        std::remove_if(roots.begin(), roots.end(),
                       [](const std::string& root) { return !is_non_empty_directory(root); }),
        roots.end());
    return roots;
}

void Manager::set_recent_roots(const std::vector<std::string>& roots) {
    long error = 0;
    m_settings.settings.WriteString(kRecentFoldersKey, join_bars(roots), error);
}

// Example: with {/a, /b} stored and the root changed from /c to /a, the list becomes {/a, /b, /c}
// and then {/b, /c}. Without the last step load_stored_sessions would load the sessions in /a
// twice.
void Manager::update_recent_roots(const std::string& former_root) {
    std::vector<std::string> roots = get_valid_recent_roots();
    if (is_non_empty_directory(former_root)) {
        roots.push_back(former_root);
    }
    if (roots.size() >= 2) {
        // std::unique removes only neighbouring duplicates, hence the sort. Afterwards the current
        // root occurs at most once, and a single find is enough.
        std::sort(roots.begin(), roots.end());
        roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    }
    if (!roots.empty()) {
        const auto current = std::find(roots.begin(), roots.end(), GetStorageRoot());
        if (current != roots.end()) {
            roots.erase(current);
        }
    }
    set_recent_roots(roots);
}

// Always throws; CreateSession relies on this and goes on after each call as if the check had
// passed.
void Manager::raise_error(KDRecordingErrorCode code, const std::string& text) {
    const std::string message = kErrorPrefix + text;
    m_logger.Error("%s", message.c_str());
    throw RecordingException(code, message);
}

// Every refusal is a RecordingException with its own code and a logged message. Nothing is added
// to the list or announced until the directory exists and the free space is sufficient.
std::shared_ptr<Session> Manager::CreateSession(KDRecordingStorageType type) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (type != KDRST_LocalFiles) {
        raise_error(KDREC_UnsupportedStorageType, "Not supported recording type.");
    }
    if (!m_recordable.can_record()) {
        raise_error(KDREC_CannotRecord, "No active call.");
    }
    const std::string root = GetStorageRoot();
    // An empty root (no home directory) or a relative one never names a
    // place to record into.
    const bool usable = !root.empty() && root.front() == '/';
    // A missing root that the user chose is an error, since its volume may just be absent; a
    // missing default root passes and is made below.
    if (!usable || (!is_directory(root) && !is_default_storage_root())) {
        raise_error(KDREC_StorageRootNotFound, "The system cannot find the path specified: " +
                                                   root + ". Choose new path to start recording.");
    }
    if (!is_directory(root)) {
        // The default root is made on first use; the session directory itself
        // is made below with mkdir only.
        std::error_code error;
        fs::create_directories(fs::path(root), error);
        if (error) {
            raise_error(KDREC_DirectoryNotCreated,
                        "Failed to create directory " + root + ", message: " + error.message());
        }
    }

    // A name taken already (a second session within one second) is never
    // shared: the next second's free name is used instead, so this session
    // can neither remove nor replace what the other one stores.
    const std::time_t now =
        static_cast<std::time_t>(zor::base::NtpTime::HighResolutionNow().seconds);
    std::string directory;
    // mkdir tests and claims the name in one step, so no separate existence check could go stale.
    // If the names for now and now + 1 are taken, the third try uses now + 2.
    for (int attempt = 0;; ++attempt) {
        directory = (fs::path(root) / details::session_name_at(now + attempt)).string();
        if (::mkdir(directory.c_str(), 0700) == 0) {
            break;
        }
        // Saved before the logging below can overwrite errno.
        const int error = errno;
        // Attempts 0 to 3599 are made; if the last name is taken too, the error is raised instead
        // of searching on.
        if (error == EEXIST && attempt + 1 < kMaxNameAttempts) {
            m_logger.Warn("%s: session directory is already exists %s", "CreateSession",
                          directory.c_str());
            continue;
        }
        raise_error(KDREC_DirectoryNotCreated,
                    "Failed to create directory " + directory + ", message: " + error_text(error));
    }

    // Measured on the new directory itself, so it concerns the volume the recording will be
    // written to. Exactly the minimum is enough.
    const std::uint64_t available = details::available_space(directory);
    if (available < details::kMinimumFreeSpace) {
        // Made by this call and still empty.
        ::rmdir(directory.c_str());
        raise_error(KDREC_InsufficientDiskSpace,
                    "Insufficient disk space (required 250 MB, available " +
                        std::to_string(available / details::kBytesPerMiB) + " MB)");
    }

    std::shared_ptr<Session> session = Session::create_new(m_recordable, directory);
    // Listed before the signal, so a handler that asks for the sessions finds the new one.
    m_sessions.push_back(session);
    m_created(session);
    return session;
}

// Returns false for a null session, one that is not listed, or one whose directory could not be
// removed. An active session is stopped first, and stays stopped even if the deletion then fails.
bool Manager::DeleteSession(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!session) {
        m_logger.Error("The attempt to delete a dead session!");
        return false;
    }
    if (session->IsActive()) {
        session->Stop();
    }
    const std::string key = session->Key();
    // Searched only after Stop, whose handlers could change the list and invalidate an earlier
    // iterator.
    const auto found =
        std::find_if(m_sessions.begin(), m_sessions.end(),
                     [&key](const std::shared_ptr<Session>& s) { return s->Key() == key; });
    if (found == m_sessions.end()) {
        return false;
    }
    const int error = remove_session_directory(key);
    if (error != 0) {
        m_logger.Error("Cannot delete the session from disk. Details: %s.",
                       error_text(error).c_str());
        // The session stays listed, so the deletion can be tried again.
        return false;
    }
    // Keeps the session alive for the signal, since erase destroys the list's own pointer.
    const std::shared_ptr<Session> removed = *found;
    m_sessions.erase(found);
    m_deleted(removed);
    return true;
}

// Replaces the caller's vector with a copy; later changes to the list do not show in it.
void Manager::GetRecordingSessions(std::vector<std::shared_ptr<Session>>& sessions) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    sessions = m_sessions;
}

// Loads the former roots first, then the current one. Sessions are appended without a check for
// duplicates or a signal, so this belongs once at the start, before listeners read the list.
void Manager::load_stored_sessions() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    zor::log::FlfTrace trace(m_logger, "load_stored_sessions");
    const std::string root = GetStorageRoot();
    // A missing default root holds no sessions yet: the first recording makes
    // it (CreateSession), so starting leaves the user's folders alone.
    const bool unmade = !exists(root) && is_default_storage_root();
    if (!unmade && !exists(root)) {
        m_logger.Warn("Directory %s does not exist", root.c_str());
    }
    for (const std::string& former : get_valid_recent_roots()) {
        load_sessions(former);
    }
    if (!unmade) {
        load_sessions(root);
    }
    m_logger.Info("%zu sessions were loaded.", m_sessions.size());
}

void Manager::load_sessions(const std::string& dir) {
    if (!exists(dir)) {
        m_logger.Warn("The attempt to load sessions from the non-existent location ('%s').",
                      dir.c_str());
        return;
    }
    if (!is_directory(dir)) {
        m_logger.Warn("The attempt to load sessions from the non-directory location ('%s').",
                      dir.c_str());
        return;
    }
    std::error_code error;
    fs::directory_iterator it(fs::path(dir), error);
    // increment reports a failure through `error` where ++ would throw. Sessions found before a
    // failure stay in the list.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code status_error;
        // Follows links, so a link to a directory can be a session; remove_session_directory then
        // removes just the link.
        if (!it->is_directory(status_error) || status_error) {
            continue;
        }
        // Folders with other names are ignored, so a root may hold unrelated directories.
        if (details::is_session_name(it->path().filename().string())) {
            m_sessions.push_back(Session::load_stored(m_recordable, it->path().string()));
        }
    }
    if (error) {
        m_logger.Error("Cannot list the sessions in '%s': %s", dir.c_str(),
                       error.message().c_str());
    }
}

// Stops what is active but leaves the sessions listed. The loop uses a copy because handlers run
// by Stop could change m_sessions.
void Manager::shutdown() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::vector<std::shared_ptr<Session>> sessions = m_sessions;
    for (const std::shared_ptr<Session>& session : sessions) {
        if (session->IsActive()) {
            session->Stop();
        }
    }
}

// The unnamed tag carries no data; its type alone selects the signal at compile time.
boost::signals2::connection Manager::connect(events::session_created_tag,
                                             const session_created_sig::slot_type& slot) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_created.connect(slot);
}

boost::signals2::connection Manager::connect(events::session_deleted_tag,
                                             const session_deleted_sig::slot_type& slot) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_deleted.connect(slot);
}

}  // namespace recording
