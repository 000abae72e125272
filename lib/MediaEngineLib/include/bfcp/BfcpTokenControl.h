#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bfcp/BfcpMessage.h"
#include "bfcp/BfcpTransport.h"
#include "presentation/TokenControl.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/Timer.h"

namespace zor::base {
class low_priority_queue;
}
namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
}

namespace presentation {

// The presentation token negotiated with BFCP, as floor control server or
// client (fixed at construction). HELLO goes out at start and every 30 s;
// other requests wait for the first HELLO-ACK in a queue of at most 32.
// Responses echo the transaction ID of what they answer; our own
// transactions never use 0. Over UDP our requests are retransmitted (T1 of
// 500 ms, doubled each time, 4 retransmissions) until answered, and
// unsolicited FLOOR-REQUEST-STATUS messages are acknowledged. Any
// acknowledgement with the transaction, conference and user IDs of our
// FLOOR-STATUS answers it, whichever numbering the far end uses.
//
// Threads: everything runs on the dispatcher current at construction,
// except OnReceived(NetMessage), which runs on the transport's receive
// thread, decodes and posts there.
class BfcpTokenControl : public TokenControl, public BfcpTransport::ITrasnsportListener {
public:
    static constexpr std::chrono::seconds kHelloInterval{30};
    static constexpr std::chrono::milliseconds kRetransmitT1{500};
    static constexpr int kMaxRetransmissions = 4;
    static constexpr std::size_t kMaxPending = 32;

    BfcpTokenControl(bool serverRole, std::shared_ptr<BfcpTransport> transport,
                     bfcp::BfcpNumbering numbering = bfcp::BfcpNumbering::Default);
    ~BfcpTokenControl() override;

    TokenControlType GetType() const override { return TokenControlType::BFCP; }

    // Set by the creator before the control starts.
    void SetFloorId(std::uint16_t id) { m_floorId = id; }
    void SetConferenceId(std::uint32_t id) { m_conferenceId = id; }
    void SetUserId(std::uint16_t id) { m_userId = id; }
    std::uint16_t GetFloorId() const { return m_floorId; }

    bool IsServerRole() const { return m_serverRole; }
    const std::shared_ptr<BfcpTransport>& GetTransport() const { return m_transport; }
    bool IsConnectionConfirmed() const { return m_confirmed; }
    // 0 idle, 1 this side holds the floor, 2 the far end's request answered.
    int GetFloorState() const { return m_floorState; }
    std::size_t GetPendingCount() const { return m_pending.size(); }
    // Our requests waiting for their answer.
    std::size_t GetOutstandingCount() const { return m_outstanding.size(); }

    // From the transport, on its receive thread.
    void OnReceived(const bfcp::NetMessage& data) override;
    // On the control's dispatcher.
    void OnReceived(const bfcp::BfcpMessage& message);

    std::shared_ptr<bfcp::BfcpMessage> CreateBfcpMessage(int primitive);
    void Send(const std::shared_ptr<bfcp::BfcpMessage>& message);

    void SendHello(std::uint16_t floorId);
    void SendHelloAck(int transactionId);
    void SendFloorRequest(std::uint16_t floorId);
    void SendFloorRelease(std::uint16_t requestId);
    void SendFloorRequestStatus(std::uint16_t requestId, std::uint16_t floorId, int status,
                                std::optional<int> transactionId = std::nullopt);
    void SendFloorStatus(std::uint16_t requestId, std::uint16_t floorId, int status);
    void SendFloorStatusAck(std::uint16_t floorId, int transactionId);
    void SendFloorRequestStatusAck(int transactionId);

    void StartHelloMessageTimer(std::uint16_t floorId);
    void StopHelloMessageTimer();

protected:
    void OnStart() override;
    void OnStop() override;
    void OnSendRequestTokenControl() override;
    void OnSendReleaseTokenControl() override;
    void OnSendGrantTokenControl() override;
    void OnSendRejectTokenControl() override;
    void OnSendOwnerTokenControl() override {}

private:
    class HelloMessageTimer;
    class RetransmitTimer;
    struct Outstanding {
        std::shared_ptr<bfcp::BfcpMessage> message;
        int retransmissions = 0;
        std::unique_ptr<RetransmitTimer> timer;
    };
    // The far end's latest request and our answer to it, for repeats.
    struct RemoteRequest {
        int transactionId = -1;
        int primitive = 0;
        std::uint16_t floorRequestId = 0;
        std::shared_ptr<bfcp::BfcpMessage> answer;
    };

    // One complete FLOOR-REQUEST-INFORMATION of a status message.
    struct FloorRequestReport {
        std::shared_ptr<bfcp::FloorRequestInformationAttribute> information;
        std::shared_ptr<bfcp::RequestStatusAttribute> status;
        std::shared_ptr<bfcp::FloorRequestStatusAttribute> floor;
    };
    // What a status handler names in its warnings.
    struct StatusTexts {
        const char* handler;
        const char* message;
        const char* requestStatus;
    };
    // Every FLOOR-REQUEST-INFORMATION holding OVERALL-REQUEST-STATUS with
    // REQUEST-STATUS and FLOOR-REQUEST-STATUS, in order; any other is
    // skipped with a warning naming what it lacks.
    std::vector<FloorRequestReport> WalkFloorRequests(const bfcp::AttributeContainer& attributes,
                                                      const StatusTexts& texts);
    // The first report for our floor, or null.
    const FloorRequestReport* OwnFloor(const std::vector<FloorRequestReport>& reports) const;
    void WarnMissing(const char* handler, const char* message, const char* attribute);

    void OnReceivedHello(const bfcp::BfcpMessage& message);
    void OnReceivedHelloAck(const bfcp::AttributeContainer& attributes);
    void OnReceivedFloorRequest(const bfcp::BfcpMessage& message);
    void OnReceivedFloorRelease(const bfcp::BfcpMessage& message);
    void OnReceivedFloorRequestStatus(const bfcp::BfcpMessage& message, bool answersOurs);
    void OnReceivedFoorStatus(const bfcp::BfcpMessage& message);
    void OnReceivedFloorRequestStatusAck(const bfcp::AttributeContainer& attributes);
    void OnReceivedFloorStatusAck(const bfcp::AttributeContainer& attributes);
    void OnReceivedUnknown(const bfcp::AttributeContainer& attributes);

    // A response to `transactionId`, not a transaction of ours.
    std::shared_ptr<bfcp::BfcpMessage> CreateResponse(int primitive, int transactionId);
    void SendMessage(const std::shared_ptr<bfcp::BfcpMessage>& message, bool response);
    void Transmit(const std::shared_ptr<bfcp::BfcpMessage>& message, bool response);
    void Teardown();
    bool IsReliable() const;
    void OnHelloTimer();
    void OnRetransmit(int transactionId);
    void Post(std::function<void()> task);
    void Answer(int status);

    zor::log::Category& m_log;
    const bool m_serverRole;
    const bfcp::BfcpNumbering m_numbering;
    zor::net::IOChannelDispatcher* m_dispatcher;
    std::shared_ptr<BfcpTransport> m_transport;

    int m_transactionCounter = 1;
    int m_floorState = 0;
    std::uint16_t m_floorId = 0;
    std::uint32_t m_conferenceId = 0;
    std::uint16_t m_userId = 0;
    bool m_confirmed = false;

    std::mutex m_queueMutex;  // the pointer, read on the receive thread
    std::unique_ptr<zor::base::low_priority_queue> m_queue;
    std::unique_ptr<HelloMessageTimer> m_helloTimer;
    // Messages built before the connection was confirmed; true for responses.
    std::deque<std::pair<std::shared_ptr<bfcp::BfcpMessage>, bool>> m_pending;
    std::map<int, Outstanding> m_outstanding;

    // Server: the next floor request ID given to a far-end request.
    std::uint16_t m_nextFloorRequestId = 1;
    RemoteRequest m_remoteRequest;
    // Client: the floor request ID the server gave our request.
    std::uint16_t m_ownFloorRequestId = 0;
    // Transactions already handled, so repeats are reported once.
    int m_lastAnsweredTransaction = -1;
    int m_lastFloorStatusTransaction = -1;
    int m_lastStatusNotification = -1;

    zor::base::SafetyFlag m_safety;
};

}  // namespace presentation
