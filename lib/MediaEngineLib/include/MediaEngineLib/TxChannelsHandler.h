#pragma once

// The transmit gate of a HardwareHandler: transmission that starts with new
// or changed SRTP keys waits until the peer's first decrypted SRTP packet,
// the call's ACK or the delay, whichever comes first. One timer serves every
// waiting channel, so all of them start together.
//
// Everything runs on the handler's dispatcher thread except
// OnIncomingSrtpPacket, which a media thread calls; the waiting slots are
// guarded by one lock and the release is posted back to the handler's
// low_priority_queue.

#include <memory>
#include <mutex>

#include "MediaEngineLib/HardwareHandler.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Timer.h"
#include "zor/medialib/srtp/SRTPFilters.h"

class HardwareHandler::TxChannelsHandler : public zor::base::Timer,
                                           public zor::medialib::SrtpAckListener {
public:
    // How long a transmit start waits for the peer's keys at most.
    static const zor::base::NtpTime kDelay;

    TxChannelsHandler(boost::asio::io_context& loop, HardwareHandler& owner,
                      zor::log::Category& log);
    ~TxChannelsHandler() override;

    // `wait` true: the channel's hook runs now, its StartTransmitting once
    // the gate releases. 0 or the hook's or the channel's error.
    int StartSending(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                     const SessionPtr& session, bool wait);
    int StartSending(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                     const SessionPtr& session, bool wait);
    int StartSending(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                     const SessionPtr& session, bool wait);
    int StartSending(const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                     const SessionPtr& session, bool wait);
    int StartSending(const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                     const SessionPtr& session, bool wait);

    // StartTransmitting and the started hook; 3 without channel or session.
    int SendNow(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                const SessionPtr& session);
    int SendNow(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                const SessionPtr& session);
    int SendNow(const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
                const SessionPtr& session);
    int SendNow(const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                const SessionPtr& session);
    int SendNow(const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                const SessionPtr& session);

    // Starts every waiting channel with the session in force, then Reset.
    void ReleaseWaiting();
    // Stops the delay and forgets the waiting channels (unsubscribing them).
    void Reset();
    // A stop of the medium's transmit side: the waiting channel of that kind
    // leaves its slot and its SRTP-acknowledgement subscription.
    void Withdraw(zor::medialib::MediaStreamType kind);
    // Whether the medium's slot holds a channel.
    bool IsWaiting(zor::medialib::MediaStreamType kind) const;
    // Once closed (the owner is going), a late packet posts nothing.
    void Close();

    // Media thread.
    void OnIncomingSrtpPacket() override;

protected:
    void OnExpired() override;

private:
    struct Slots {
        std::shared_ptr<FilterGraphs::AudioChannel> waiting_audio;
        std::shared_ptr<FilterGraphs::VideoChannel> waiting_video;
        std::shared_ptr<FilterGraphs::PresentationChannel> waiting_presentation;
        std::shared_ptr<FilterGraphs::FECCChannel> waiting_application;
        std::shared_ptr<FilterGraphs::TextChannel> waiting_text;
    };

    template <class C>
    int DoStartSending(const std::shared_ptr<C>& channel, const SessionPtr& session, bool wait,
                       std::shared_ptr<C> Slots::*slot);
    template <class C>
    int DoSendNow(const std::shared_ptr<C>& channel, const SessionPtr& session);
    // Empties the slots (under the lock) and hands their content back.
    Slots TakeSlots();

    HardwareHandler& owner;
    zor::log::Category& log;
    mutable std::mutex m_lock;
    Slots m_slots;
    bool m_closed = false;
    zor::base::SafetyFlag m_safety;
};
