#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMETextManager.h"
#include "endpoint/DesktopTextManager.h"

namespace facade {

// An identifier of the application as the engine's: its low 32 bits.
int EngineMessageId(std::int64_t messageId);

}  // namespace facade

// The facade of one call's text manager (endpoint::DesktopTextManager).
class ZVMETextManagerImpl final : public ZVMETextManager,
                                  public facade::FacadeObject<endpoint::DesktopTextManager> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMETextManagerImpl> CreateFromTextManager(
        std::shared_ptr<endpoint::DesktopTextManager> manager,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMETextManagerImpl(std::shared_ptr<endpoint::DesktopTextManager> manager,
                        std::shared_ptr<const facade::FacadeContext> context);

    std::int64_t sendMsg(const std::optional<std::string>& text, ZVMEErrorPtr* error) override;
    ZVMEErrorPtr editMsg(std::int64_t messageId,
                         const std::optional<std::string>& newText) override;
    std::string getMsgAuthor(std::int64_t messageId, ZVMEErrorPtr* error) const override;
    std::string getMsgTime(std::int64_t messageId, ZVMEErrorPtr* error) const override;
    std::string getMsgText(std::int64_t messageId, ZVMEErrorPtr* error) const override;

    void addEventHandler(std::shared_ptr<ZVMETextManagerEvents> handler) const override;
    void removeEventHandler(const std::shared_ptr<ZVMETextManagerEvents>& handler) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of one text manager's events to one application handler object.
// The engine raises them on its text and media threads: each goes to
// "DefDisp" first, where its texts are converted and its history object is
// made, then to the main executor, in the order they were raised.
class FacadeTextManagerEventHandler final
    : public facadeevents::FacadeEventsHandler<endpoint::DesktopTextManagerEventHandler,
                                               ZVMETextManagerEvents> {
public:
    FacadeTextManagerEventHandler(std::shared_ptr<ZVMETextManagerEvents> handler,
                                  std::shared_ptr<const facade::FacadeContext> context);

    void OnIncomingMsg(const std::string& author, long id, const std::string& text) override;
    void OnIncomingMsgEdited(long id, const std::string& text) override;
    void OnHistorySave(KDTextHistoryError result,
                       const std::shared_ptr<endpoint::TextHistory>& history) override;

private:
    // `make` runs on "DefDisp" and yields the delivery, which is posted to
    // the main executor for the handler object while it lives.
    void Forward(std::function<std::function<void(ZVMETextManagerEvents&)>()> make) const;

    const std::weak_ptr<ZVMETextManagerEvents> m_handler;
};
