// Records what the call window hands its view model.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "Call/CallViewModel.h"

namespace orvo::test {

// Calls are written as short texts into one log, so a test can check both what was called and in
// which order. Nothing here changes state: the recording and full-screen questions answer false
// whatever was pressed.
struct FakeViewModel final : CallViewModelType {
    void record(std::string said) { log.push_back(std::move(said)); }
    void didPressRecordingButton() override { record("recording"); }
    void didPressPlayPause() override { record("playPause"); }
    void didLoadView() override { record("load"); }
    bool isSuccessfulCall() const override { return false; }
    bool isWindowFullscreen() const override { return false; }
    // Discarded, so isWindowFullscreen stays false afterwards.
    void setIsWindowFullscreen(bool) override {}
    void didPressHangupButton() override { record("hangup"); }
    void didPressFullScreenButton() override { record("fullScreen"); }
    // Entering and leaving full screen isn't logged, so a test that compares the whole log sees
    // only the button press. The simplified UI switches are silent too.
    void didEnterFullScreen() override {}
    void didExitFullScreen() override {}
    bool isInRecordingState() const override { return false; }
    void didPressShowHideSpeechToTextButton() override { record("stt"); }
    // Logs the target state before the change, while didChangeSpeechToTextViewState logs "sttDid"
    // after it. Opening the view should therefore leave "sttWill YES" and then "sttDid".
    void willChangeSpeechToTextViewStateTo(bool visible) override {
        record(visible ? "sttWill YES" : "sttWill NO");
    }
    void didChangeSpeechToTextViewState() override { record("sttDid"); }
    void didSwitchToSimplifiedUI() override {}
    void didSwitchBackFromSimplifiedUI() override {}
    void didPressVideoButton() override { record("video"); }
    void didPressAudioInputButton() override { record("audioInput"); }
    void didPressAudioOutputButton() override { record("audioOutput"); }
    void didPressBackgroundButton() override { record("background"); }
    void didPressChatButton() override { record("chat"); }
    void didPressParticipantsButton() override { record("participants"); }
    void didPressShareScreenButton() override { record("share"); }
    void didPressKeypadButton() override { record("keypad"); }
    void didPressSelfViewButton() override { record("selfView"); }
    void didPressShowMediaControls() override { record("mediaControls"); }
    void didPressSettingsButton() override { record("settings"); }
    // The tag becomes part of the entry: tag 2 is logged as "layout 2".
    void didPressLayoutButton(int tag) override { record("layout " + std::to_string(tag)); }
    void didPressSideBySideButton(bool on) override {
        record(on ? "sideBySide YES" : "sideBySide NO");
    }
    void didPressSwitchScreenButton() override { record("switchScreen"); }
    // Kept apart from the log because a position and a widget don't fit its texts. The order
    // between clicks and log entries is therefore not recorded. The widget is stored as a bare
    // pointer and isn't owned.
    void didClickOnVideoAtPosition(QPointF p, QWidget* source) override {
        clicks.push_back({p, source});
    }
    // Different for each tag, so a test can tell which button got which tooltip: tag 3 gives
    // "Layout 3".
    QString layoutButtonTooltipForLayout(int tag) const override {
        return QStringLiteral("Layout %1").arg(tag);
    }
    // Logs the state as its number, so expected texts depend on the enumerator values of
    // PreviewState.
    void didUpdateViewVideoState(PreviewState state) override {
        record("videoState " + std::to_string(state));
    }
    std::vector<std::string> log;
    std::vector<std::pair<QPointF, QWidget*>> clicks;
};

}  // namespace orvo::test
