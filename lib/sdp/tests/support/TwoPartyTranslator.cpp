#include "TwoPartyTranslator.h"

#include <gtest/gtest.h>

#include <utility>

#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Stream.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipValues.h"

namespace endpoint::test {

using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

TwoPartyTranslator::TwoPartyTranslator(std::string userName, const zor::net::inet_address& address)
    : m_userName(std::move(userName)), m_address(address) {}

std::unique_ptr<SdpSession> TwoPartyTranslator::CreateOffer(Session& session) {
    session.AssignChannelNumbers();
    return Create(session, session.obtain_free_channel_number(), true);
}

std::unique_ptr<SdpSession> TwoPartyTranslator::CreateAnswer(Session& session) {
    return Create(session, m_remoteCount, false);
}

std::unique_ptr<SdpSession> TwoPartyTranslator::Create(Session& session, unsigned int count,
                                                       bool isOffer) {
    zor::net::inet_address host = m_address;
    host.port(0);
    auto sdp = std::make_unique<SdpSession>(4711u, ++m_version, m_userName, SipHost(host));
    sdp->m_pConnection = std::make_unique<zor::sip::SdpConnectionInfo>(host);
    for (unsigned int channel = 0; channel < count; ++channel) {
        auto stream = session.GetStreamByChannelNumber(channel);
        if (!stream) {
            ADD_FAILURE() << "no stream for channel " << channel;
            continue;
        }
        WriteDescription(*sdp, *stream, session, isOffer, channel);
    }
    return sdp;
}

void TwoPartyTranslator::WriteDescription(SdpSession& sdp, Stream& stream, Session& session,
                                          bool isOffer, unsigned int /*channel*/) {
    auto description =
        std::make_shared<SdpMediaChannel>(stream.sdp_media_type(), stream.localRTPv4Port());
    description->m_sMediaName = stream.GetMediaName();
    description->SetTransport(stream.GetTransport());
    stream.on_create_channel(description.get(), session, isOffer);
    if (stream.IsDisabled()) {
        description->m_nPort = 0;
        description->m_Formats.push_back(0);
        sdp.m_MediaChannels.push_back(std::move(description));
        return;
    }
    // The receivable payloads in the order of preference at the bandwidth
    // we receive with.
    unsigned int kbps = session.GetReceiveBitrate() != -1
                            ? static_cast<unsigned int>(session.GetReceiveBitrate())
                            : session.GetBitrate() / 1000;
    if (kbps == 0) {
        kbps = description->m_pBandwidth ? description->m_pBandwidth->GetValue() : 1000;
    }
    PayloadList payloads = stream.GetReceivablePayloads();
    Stream::sort_payloads_based_on_reliability(payloads, kbps, isOffer);
    for (const auto& payload : payloads) {
        if (!payload->IsActive() || payload->GetReceivePriority(kbps) == Payload::NO_PRIORITY) {
            continue;
        }
        payload->AddFormat(description.get());
        payload->AddSdpRtpMapEntry(description.get());
        payload->AddSdpFormatParameters(description.get());
    }
    sdp.m_MediaChannels.push_back(std::move(description));
}

int TwoPartyTranslator::ProcessRemote(const SdpSession& remote, Session& session,
                                      bool remoteIsOffer) {
    m_failures.clear();
    m_remoteCount = static_cast<unsigned int>(remote.m_MediaChannels.size());
    for (unsigned int channel = 0; channel < m_remoteCount; ++channel) {
        const SdpMediaChannel& description = *remote.m_MediaChannels[channel];
        std::shared_ptr<Stream> stream = session.GetStreamByChannelNumber(channel);
        if (!stream && remoteIsOffer) {
            // A new description of the peer: the first stream not yet placed
            // that takes it, in the session's order.
            for (const auto& candidate : session.GetStreams()) {
                if (candidate->GetChannelNumber() == Stream::CHANNEL_NOT_PLACED &&
                    candidate->match_channel(description, session, remoteIsOffer)) {
                    stream = candidate;
                    stream->SetChannelNumber(static_cast<int>(channel));
                    break;
                }
            }
        }
        int code = Stream::RESULT_OK;
        if (!stream) {
            code = Stream::RESULT_UNABLE_TO_MATCH_MEDIA_TYPES;
        } else if (!stream->match_channel(description, session, remoteIsOffer)) {
            code = Stream::RESULT_UNABLE_TO_MATCH_MEDIA_TYPES;
        } else if (description.m_nPort == 0) {
            code = stream->IsDisabled() ? Stream::RESULT_OK : Stream::RESULT_CHANNEL_REMOVED;
        } else if (stream->IsDisabled()) {
            // "Channel match fail with disabled stream"
            code = Stream::RESULT_UNABLE_TO_MATCH_CHANNELS;
        } else {
            code = stream->on_process_channel(remote, description, session, remoteIsOffer);
        }
        if (code == Stream::RESULT_OK) {
            continue;
        }
        m_failures.push_back({channel, code, Stream::ResultText(code)});
        if (stream) {
            stream->Reset();
            stream->UpdateActualMediaMode(KDMM_INACTIVE, false);
            stream->SetChannelNumber(Stream::CHANNEL_NONE);
        }
        if (code >= Stream::RESULT_UNABLE_TO_MATCH_CHANNELS) {
            AddDisabledStream(session, stream, description, channel);
        }
    }
    session.cleanupUnusedDisabledStreams();
    return m_failures.empty() ? Stream::RESULT_OK : m_failures.front().code;
}

void TwoPartyTranslator::AddDisabledStream(Session& session, const std::shared_ptr<Stream>& refused,
                                           const SdpMediaChannel& description,
                                           unsigned int channel) {
    std::shared_ptr<Stream> disabled =
        refused ? std::make_shared<DisabledStream>(refused.get())
                : std::make_shared<DisabledStream>(zor::medialib::MediaStreamType{}, 0);
    const std::string name = description.m_nMediaType == SdpMediaChannel::MEDIA_OTHER
                                 ? description.m_sMediaName
                                 : SdpMediaChannel::MediaTypeText(description.m_nMediaType);
    disabled->SetMediaName(name);
    disabled->SetTransport(description.m_sTransport);
    disabled->SetChannelNumber(static_cast<int>(channel));
    session.AddStream(disabled);
}

std::unique_ptr<SdpSession> TwoPartyTranslator::ThroughText(const SdpSession& sdp,
                                                            std::string* text) {
    SipStringPrinter printer;
    sdp.Print(printer);
    if (text != nullptr) {
        *text = printer.GetText();
    }
    return std::unique_ptr<SdpSession>(SdpSession::Scan(printer.GetText()));
}

}  // namespace endpoint::test
