// Media controls: the ringtone setting, the bundled default sounds and
// ringing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MediaEngineLib/SWEPHandler.h"
#include "MediaEngineLib/SoundResources.h"
#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

const std::string g_sRingtoneFile = "Ringtone";
const std::string g_sDefaultRingtone = "InboundCallRing.wav";
const std::string g_sDefaultDialtone = "DialTone_US.wav";

namespace endpoint {

namespace {

// A ringtone is a regular file this process can open for reading. The open
// never blocks (a FIFO is refused, not waited on).
bool IsReadableRegularFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // fstat asks about the file just opened, so the path can't come to name another file between
    // the two checks. Directories, FIFOs and devices may open but fail S_ISREG.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool closed = ::close(fd) == 0;
    return regular && closed;
}

// The resource's path; empty when missing or longer than the platform's
// 1024-byte path buffer allows.
std::string BundledSound(const std::string& name) {
    constexpr std::size_t kPathBuffer = 1024;
    std::string path = FindSoundResource(name);
    // The comparison is strict to leave room for the terminating null: 1023 characters pass, 1024
    // give an empty string.
    return path.size() < kPathBuffer ? path : std::string();
}

}  // namespace

// Checks the path, stores it, then hands it to the hardware handler. A failure at one step skips
// the later ones, so the handler never gets a path that was not stored.
bool MediaControls::SetRingtoneFile(const std::string& path) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "SetRingtoneFile", "file path %s", path.c_str());
    if (path.empty()) {
        log->Error("Empty ringtone file name");
        return false;
    }
    if (!IsReadableRegularFile(path)) {
        log->Error("%s: Ringtone file (%s) does not exist.", "SetRingtoneFile", path.c_str());
        return false;
    }
    long error = 0;
    if (!settings.WriteString(g_sRingtoneFile, path, error)) {
        return false;
    }
    hardware_handler.SetRingtoneFilePath(path);
    return true;
}

std::string MediaControls::GetRingtoneFile() const {
    FlfTrace trace(*log, "GetRingtoneFile");
    // An unset ringtone reads as an empty path, which the check below refuses, so it takes the
    // same fallback as a file that was deleted. The stored setting is left alone and applies again
    // once its file is readable.
    std::string path = settings.ReadString(g_sRingtoneFile, std::string());
    if (!IsReadableRegularFile(path)) {
        log->Trace("%s: There is no selected ringtone file.", "GetRingtoneFile");
        path = GetDefaultRingtoneFile();
        if (!IsReadableRegularFile(path)) {
            log->Warn("%s: The default ringtone file %s does not exist.", "GetRingtoneFile",
                      path.c_str());
            // Empty means that neither the chosen nor the bundled sound can be read.
            return std::string();
        }
    }
    log->Trace("%s: the ringtone file: \"%s\"", "GetRingtoneFile", path.c_str());
    return path;
}

std::string MediaControls::GetDefaultRingtoneFile() const {
    return BundledSound(g_sDefaultRingtone);
}

std::string MediaControls::GetDefaultDialtoneFile() const {
    return BundledSound(g_sDefaultDialtone);
}

bool MediaControls::StartRinging() {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "StartRinging");
    return hardware_handler.StartRinging();
}

bool MediaControls::StopRinging() {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(*log, "StopRinging");
    return hardware_handler.StopRinging();
}

}  // namespace endpoint
