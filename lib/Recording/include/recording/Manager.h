#pragma once

#include <boost/signals2/dummy_mutex.hpp>
#include <memory>
#include <string>
#include <vector>

#include "recording/RecordingTypes.h"
#include "recording/Session.h"
#include "zor/base/Exception.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/sig.h"

namespace zor::log {
class Category;
}

namespace recording {

class IRecordable;

// (session) after a session was created by CreateSession.
using session_created_sig =
    zor::base::sig<void(const std::shared_ptr<Session>& session), events::session_created_tag,
                   boost::signals2::dummy_mutex>;
// (session) after a session was deleted by DeleteSession.
using session_deleted_sig =
    zor::base::sig<void(const std::shared_ptr<Session>& session), events::session_deleted_tag,
                   boost::signals2::dummy_mutex>;

// Why CreateSession failed: a KDRecordingErrorCode and the logged message.
class RecordingException : public zor::base::Exception {
public:
    RecordingException(KDRecordingErrorCode code, std::string message);

    const char* GetDescription() const override { return m_message.c_str(); }
    const char* what() const noexcept { return m_message.c_str(); }
    KDRecordingErrorCode code() const { return static_cast<KDRecordingErrorCode>(GetCode()); }

    zor::base::Exception* Clone() const override { return new RecordingException(*this); }
    [[noreturn]] void Throw() const override { throw RecordingException(*this); }

private:
    std::string m_message;
};

// The recording sessions of one endpoint: the storage root and the former
// roots (settings), the session directories on disk, creation and deletion.
// Bound to the engine's default dispatcher.
class Manager {
public:
    // The subkey of the endpoint's settings whose handle the manager gets.
    static constexpr const char* SETTINGS_KEY = "RecordingManager";
    static constexpr const char* kRecordingFolderKey = "RecordingFolder";
    static constexpr const char* kRecentFoldersKey = "RecordingRecentFolders";

    Manager(IRecordable& recordable, std::string profile_name,
            const zor::base::SettingsIO& settings);
    ~Manager();

    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    const std::string& GetDefaultStorageRoot() const;
    std::string GetStorageRoot() const;
    bool SetStorageRoot(const std::string& root);
    // Throws RecordingException.
    std::shared_ptr<Session> CreateSession(KDRecordingStorageType type);
    bool DeleteSession(const std::shared_ptr<Session>& session);
    void GetRecordingSessions(std::vector<std::shared_ptr<Session>>& sessions) const;

    // Finds the sessions on disk; once, right after construction.
    void load_stored_sessions();
    // Stops every active session, in list order.
    void shutdown();

    boost::signals2::connection connect(events::session_created_tag,
                                        const session_created_sig::slot_type& slot);
    boost::signals2::connection connect(events::session_deleted_tag,
                                        const session_deleted_sig::slot_type& slot);

    // The former roots, in stored order ("|"-separated setting).
    std::vector<std::string> get_recent_roots() const;
    // get_recent_roots without entries that are missing, not directories or
    // empty directories.
    std::vector<std::string> get_valid_recent_roots() const;

private:
    struct SettingsRecord {
        std::string profile_name;
        std::string default_root;
        zor::base::SettingsIO settings;
    };

    bool is_default_storage_root() const;
    void set_recent_roots(const std::vector<std::string>& roots);
    void update_recent_roots(const std::string& former_root);
    void load_sessions(const std::string& dir);
    [[noreturn]] void raise_error(KDRecordingErrorCode code, const std::string& text);

    SettingsRecord m_settings;
    zor::log::Category& m_logger;
    std::vector<std::shared_ptr<Session>> m_sessions;
    IRecordable& m_recordable;
    session_created_sig::signal_type m_created;
    session_deleted_sig::signal_type m_deleted;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace recording
