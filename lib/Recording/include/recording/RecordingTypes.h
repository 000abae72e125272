#pragma once

// Public enumerations of local recording; the facade hands the numbers to the
// application unchanged.

// State of a recording session.
enum KDRecordingSessionState : int {
    KDRSS_Idle = 0,       // created, nothing recorded yet
    KDRSS_Recording = 1,  // media is being written
    KDRSS_Paused = 2,     // writing suspended, can be resumed
    KDRSS_Stopped = 3,    // finished; also every session found on disk
};

// Reason that goes with every state change.
enum KDRSSReasonCode : int {
    KDRSSRC_None = 0,                   // requested, or reported by a peer
    KDRSSRC_InsufficientDiskSpace = 1,  // less than 250 MiB free (or the disk ran full)
};

// Code of the exception thrown when a session cannot be created.
enum KDRecordingErrorCode : int {
    KDREC_CannotRecord = 1,  // no active call, no recorder, or already writing
    KDREC_UnsupportedStorageType = 2,
    KDREC_InsufficientDiskSpace = 3,
    KDREC_DirectoryNotCreated = 4,
    KDREC_StorageRootNotFound = 5,
};

// Where a session is stored; only local files exist.
enum KDRecordingStorageType : int {
    KDRST_LocalFiles = 0,
};
