#pragma once

// What presentation controls and token controls tell their listeners,
// recorded for tests, and a fake call with a presentation stream.

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CallFakes.h"
#include "presentation/PresentationMediaControl.h"
#include "presentation/TokenControl.h"

namespace zor::mediaengine::test {

// One signal of a presentation control: 'o' or 'i' a change of the
// outgoing or incoming state with its reason, 'q' or 'r' the far end's
// request or release.
struct PresentationSignal {
    char what;
    int state = 0;
    int rc = 0;
    bool operator==(const PresentationSignal&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PresentationSignal& s) {
    return os << "{" << s.what << "," << s.state << "," << s.rc << "}";
}

// Appends every signal of `control` to `signals`, which must outlive it.
inline void RecordSignals(presentation::PresentationMediaControl& control,
                          std::vector<PresentationSignal>& signals) {
    control.OutgoingPresentationStateChanged.connect(
        [&signals](KDPresentationState s, KDPresentationReasonCode rc) {
            signals.push_back({'o', s, rc});
        });
    control.IncomingPresentationStateChanged.connect(
        [&signals](KDPresentationState s, KDPresentationReasonCode rc) {
            signals.push_back({'i', s, rc});
        });
    control.IncomingPresentationRequest.connect([&signals] { signals.push_back({'q'}); });
    control.IncomingPresentationRelease.connect([&signals] { signals.push_back({'r'}); });
}

// A fake call whose media session holds one scripted presentation stream.
struct FakeCallWithPresentation {
    FakeCallWithPresentation() { call.session = SessionWith(stream); }

    FakePresentationCallControl call;
    std::shared_ptr<ScriptedPresentationStream> stream =
        std::make_shared<ScriptedPresentationStream>();
};

// The events of a token control: "request", "release", "granted",
// "released", "rejected", "owner", "ownerResponse".
class RecordingTokenListener : public presentation::TokenControlListener {
public:
    void OnReceiveTokenControlRequest() override { got.push_back("request"); }
    void OnReceiveTokenControlRelease() override { got.push_back("release"); }
    void OnReceiveTokenControlGranted() override { got.push_back("granted"); }
    void OnReceiveTokenControlReleased() override { got.push_back("released"); }
    void OnReceiveTokenControlRejected() override { got.push_back("rejected"); }
    void OnReceiveTokenControlOwner() override { got.push_back("owner"); }
    void OnReceiveTokenControlOwnerResponse() override { got.push_back("ownerResponse"); }
    // The events so far, forgotten here.
    std::vector<std::string> Take() { return std::exchange(got, {}); }

    std::vector<std::string> got;
};

}  // namespace zor::mediaengine::test
