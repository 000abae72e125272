/*
 * Wraps a device made by a factory in a state machine with the states uninitialized, stopped and
 * started. init creates and prepares the device, start and stop move between the two live states,
 * and free goes back to the beginning, after which init may run again. Outside init and free, a
 * state other than Uninitialized means m_device is set, so the other methods use it without a null
 * check.
 */
#include "zor/medialib/GenericAudioDevice.h"

namespace zor::medialib {

GenericAudioDevice::GenericAudioDevice(std::shared_ptr<AudioDeviceFactory> factory,
                                       AudioDeviceDirection direction)
    : m_factory(std::move(factory)), m_direction(direction) {}

GenericAudioDevice::~GenericAudioDevice() {
    free();
}

bool GenericAudioDevice::init(const init_arg_t& arg) {
    if (m_state != State::Uninitialized) {
        return false;
    }
    if (m_factory == nullptr) {
        return false;
    }
    m_device = m_factory->CreateAudioDevice(m_direction, arg.device_id);
    if (m_device == nullptr) {
        return false;
    }
    // A device that fails to initialize is dropped while the state is still Uninitialized, so init
    // can be tried again.
    if (!m_device->init(arg)) {
        m_device.reset();
        return false;
    }
    m_state = State::Stopped;
    return true;
}

bool GenericAudioDevice::is_initialized() const {
    return m_state != State::Uninitialized;
}

const AudioMedia& GenericAudioDevice::audio_media() const {
    // Static, because the caller gets a reference that must outlive this call.
    static const AudioMedia kNone;
    return m_state == State::Uninitialized ? kNone : m_device->audio_media();
}

bool GenericAudioDevice::start() {
    switch (m_state) {
        case State::Uninitialized:
            return false;
        case State::Stopped:
            if (!m_device->start()) {
                return false;
            }
            m_state = State::Started;
            return true;
        case State::Started:
            return true;
    }
    return false;
}

bool GenericAudioDevice::is_started() const {
    return m_state == State::Started;
}

float GenericAudioDevice::get_meter_peak_value() const {
    return m_state == State::Started ? m_device->get_meter_peak_value() : 0.0f;
}

void GenericAudioDevice::stop() {
    if (m_state == State::Started) {
        // The state changes first, so a nested stop from within the device's own stop does
        // nothing.
        m_state = State::Stopped;
        m_device->stop();
    }
}

void GenericAudioDevice::free() {
    if (m_state == State::Uninitialized) {
        return;
    }
    const bool started = m_state == State::Started;
    // Cleared first for the same reason, which is why the started flag is saved beforehand; a
    // running device is stopped before it is freed.
    m_state = State::Uninitialized;
    if (started) {
        m_device->stop();
    }
    m_device->free();
    m_device.reset();
}

}  // namespace zor::medialib
