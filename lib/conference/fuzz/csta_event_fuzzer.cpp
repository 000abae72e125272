// Classifies any input as a conference engine's CSTA event and reads it with
// its kind's reader, as the event intake does; the active-speaker reader for
// a private event. Nothing may escape, a reader agrees with the kind, the
// text parsed once into a document classifies and reads as the text does,
// and a record event read back keeps its call and cause.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "conference/csta/ccevents/CSTAEvents.h"

using namespace conference::csta::ccevents;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <class Event>
void Use(const std::shared_ptr<Event>& event, int kind) {
    if (event) {
        check(event->kind == kind);
        check(event->monitorCrossRefId.size() <= kMaxInput);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int kind = Factory::GetType(text);
    check(kind >= kUnknown && kind <= kDtmfDetected && kind != kActiveSpeaker);

    const std::shared_ptr<CSTAEvent> event = Factory::NewInstance(text);
    check(!event || (event->kind == kind && kind <= kPrivate));

    const EventDocument document(text);
    check(Factory::GetType(document) == kind);
    const std::shared_ptr<CSTAEvent> read = Factory::NewInstance(document);
    check(!read == !event);
    check(!read || (read->kind == kind && read->monitorCrossRefId == event->monitorCrossRefId));
    if (auto media = std::dynamic_pointer_cast<CSTAEventMediaClassEvent>(read)) {
        check(media->mediaStreams ==
              std::static_pointer_cast<CSTAEventMediaClassEvent>(event)->mediaStreams);
    }
    check(ActiveSpeakerEvent::Factory::Is(document) == ActiveSpeakerEvent::Factory::Is(text));
    if (auto media = std::dynamic_pointer_cast<CSTAEventMediaClassEvent>(event)) {
        media->GetAudioMode();
        media->GetVideoMode();
        media->GetPresentationMode();
    }
    switch (kind) {
        case kPrivate:
            if (ActiveSpeakerEvent::Factory::Is(text)) {
                check(ActiveSpeakerEvent::Factory::NewInstance(text) != nullptr);
            }
            break;
        case kFailed: {
            const auto failed = FailedEvent::Factory::NewInstance(text);
            Use(failed, kFailed);
            if (failed) {
                FailedEvent::ToKDPRC(failed->cause);
            }
            break;
        }
        case kRecord: {
            const auto record = RecordEvent::Factory::new_instance(text);
            Use(record, kRecord);
            if (record && record->cause >= 0) {
                const auto again = RecordEvent::Factory::new_instance(
                    RecordEvent::Factory::make_document(record->callId, record->cause));
                check(again && again->callId == record->callId && again->cause == record->cause);
            }
            break;
        }
        case kDtmfDetected:
            Use(DtmfDetectedEvent::Factory::new_instance(text), kDtmfDetected);
            break;
        default:
            break;
    }
    return 0;
}
