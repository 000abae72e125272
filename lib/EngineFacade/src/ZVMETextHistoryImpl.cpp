#include "EngineFacade/ZVMETextHistoryImpl.h"

#include <utility>

#include "endpoint/TextHistory.h"

using endpoint::TextHistory;

const facade::FacadeIdentity ZVMETextHistoryImpl::kIdentity = {
    "ZVMETextHistoryImpl", "endpoint::TextHistory", "endpoint::TextHistory"};

std::shared_ptr<ZVMETextHistoryImpl> ZVMETextHistoryImpl::CreateFromTextHistory(
    std::shared_ptr<TextHistory> history, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMETextHistoryImpl>(std::move(history), std::move(context));
}

ZVMETextHistoryImpl::ZVMETextHistoryImpl(std::shared_ptr<TextHistory> history,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(history), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMETextHistoryImpl::save(std::int32_t* result) {
    return GetInto("-[ZVMETextHistoryImpl save:]", result,
                   [](TextHistory& h) { return static_cast<std::int32_t>(h.Save()); });
}
