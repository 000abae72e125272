/*
 * Keeps the open, encode, flush and close order of an audio encoder as a small state machine whose
 * state is a set of member-function pointers. A successful open installs the opened set, the first
 * flush swaps only the encode pointer, and a close restores the initial set. The codec work is
 * done by the encoder* operations of a derived class; the versions here only log and refuse.
 */
#include "zor/medialib/Recorder/AudioEncoder.h"

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace Recorder {

AudioEncoder::AudioEncoder(zor::log::Category& log) : m_log(log) {}

AudioEncoder::~AudioEncoder() {
    FlfTrace trace(m_log, "~AudioEncoder");
    // A derived encoder closes itself first; its codec is gone by now.
    to_not_opened();
}

bool AudioEncoder::encoderOpen(const open_arg&) {
    m_log.Fatal("encoderOpen");
    return false;
}

bool AudioEncoder::encoderEncode(const Input&, CompressedFrame&) {
    m_log.Fatal("encoderEncode");
    return false;
}

bool AudioEncoder::encoderFlush(CompressedFrame&) {
    m_log.Fatal("encoderFlush");
    return false;
}

void AudioEncoder::encoderClose() {
    m_log.Fatal("encoderClose");
}

bool AudioEncoder::Open_NotOpened(const open_arg& arg) {
    // The pointers change only after success, so a failed open can be tried again. Close_Opened is
    // not reached in that case: encoderOpen must free what it had allocated itself.
    if (!encoderOpen(arg)) {
        m_log.Error("failed to open encoder");
        return false;
    }
    m_open = &AudioEncoder::Open_Opened;
    m_encode = &AudioEncoder::Encode_Opened;
    m_flush = &AudioEncoder::Flush_Opened;
    m_close = &AudioEncoder::Close_Opened;
    return true;
}

bool AudioEncoder::Open_Opened(const open_arg&) {
    return true;
}

bool AudioEncoder::Encode_NotOpened(const Input&, CompressedFrame&) {
    m_log.Warn("Encode_NotOpened");
    return false;
}

bool AudioEncoder::Encode_Opened(const Input& input, CompressedFrame& frame) {
    return encoderEncode(input, frame);
}

bool AudioEncoder::Encode_Flushed(const Input&, CompressedFrame&) {
    m_log.Warn("Encode_Flushed");
    return false;
}

bool AudioEncoder::Flush_NotOpened(CompressedFrame&) {
    m_log.Warn("Flush_NotOpened");
    return false;
}

bool AudioEncoder::Flush_Opened(CompressedFrame& frame) {
    // Swapped before the drain, so input is refused even when encoderFlush fails. m_flush stays,
    // which lets the caller flush repeatedly until it returns false.
    m_encode = &AudioEncoder::Encode_Flushed;
    return encoderFlush(frame);
}

void AudioEncoder::Close_NotOpened() {}

void AudioEncoder::Close_Opened() {
    encoderClose();
    to_not_opened();
}

void AudioEncoder::to_not_opened() {
    m_open = &AudioEncoder::Open_NotOpened;
    m_encode = &AudioEncoder::Encode_NotOpened;
    m_flush = &AudioEncoder::Flush_NotOpened;
    m_close = &AudioEncoder::Close_NotOpened;
}

}  // namespace Recorder
