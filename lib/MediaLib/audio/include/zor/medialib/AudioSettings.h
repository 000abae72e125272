#pragma once

namespace zor::medialib {

// The user's microphone processing choices, in the order the audio settings
// carry them. EchoSuppression is carried and logged only.
struct AudioSettings {
    bool AEC = true;
    bool MicGainCtrl = true;
    bool EchoSuppression = true;
    bool NoiseSuppression = true;
    bool AutoGainCtrl = true;

    friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

}  // namespace zor::medialib
