#pragma once

// Snapshot undo of the annotations: a transaction holds, for each annotation
// it concerns, that annotation's whole visible state at one moment; the
// manager replays the transactions up to its position onto the annotations.

#include "Annotation/AnnotationGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo {

// What a transaction reads from an annotation and writes back to it. The
// optional parts answer nullopt for an annotation without them (strokes).
class HVNTransactionProtocol {
public:
    virtual ~HVNTransactionProtocol() = default;

    virtual AnnotationColor backgroundColor() const = 0;
    virtual void setBackgroundColor(const AnnotationColor& color) = 0;
    virtual AnnotationColor foregroundColor() const = 0;
    virtual void setForegroundColor(const AnnotationColor& color) = 0;
    // Canvas coordinates; zero width or height means deleted.
    virtual AnnotationRect frame() const = 0;
    virtual void setFrame(const AnnotationRect& frame) = 0;
    // Not recorded.
    virtual bool isSelected() const = 0;
    virtual void setSelection(bool selected) = 0;
    virtual bool editing() const = 0;
    virtual void setEditing(bool editing) = 0;

    virtual std::optional<std::u16string> text() const { return std::nullopt; }
    virtual void setText(const std::u16string&) {}
    virtual std::optional<AnnotationFont> font() const { return std::nullopt; }
    virtual void setFont(const AnnotationFont&) {}
    virtual std::optional<std::int64_t> textAlignment() const { return std::nullopt; }
    virtual void setTextAlignment(std::int64_t) {}
};

using AnnotationObject = std::shared_ptr<HVNTransactionProtocol>;

// A frame as a transaction keeps it: equal when equal after rounding to
// whole numbers.
struct HVNRect {
    AnnotationRect rect;
    friend bool operator==(const HVNRect& a, const HVNRect& b) {
        return integralRect(a.rect) == integralRect(b.rect);
    }
};

class HVNAnnotationTransaction {
public:
    // Captures the state of each object, in the order given.
    explicit HVNAnnotationTransaction(std::vector<AnnotationObject> objects);
    static std::shared_ptr<const HVNAnnotationTransaction> transactionWithObjects(
        std::vector<AnnotationObject> objects);

    const std::vector<AnnotationObject>& objects() const { return objects_; }
    const std::vector<HVNRect>& frames() const { return frames_; }
    const std::vector<std::optional<std::int64_t>>& alignments() const { return alignments_; }
    const std::vector<AnnotationColor>& backgroundColors() const { return backgroundColors_; }
    const std::vector<AnnotationColor>& foregroundColors() const { return foregroundColors_; }
    const std::vector<std::optional<std::u16string>>& texts() const { return texts_; }
    const std::vector<std::optional<AnnotationFont>>& fonts() const { return fonts_; }

    // For element j, the position of the first element holding the same
    // object: the state replay gives it.
    std::size_t stateIndex(std::size_t j) const { return stateIndex_[j]; }

    // The same objects in the same order with equal recorded states.
    friend bool operator==(const HVNAnnotationTransaction& a, const HVNAnnotationTransaction& b);

private:
    std::vector<std::size_t> stateIndex_;
    std::vector<AnnotationObject> objects_;
    std::vector<HVNRect> frames_;
    std::vector<std::optional<std::int64_t>> alignments_;
    std::vector<AnnotationColor> backgroundColors_;
    std::vector<AnnotationColor> foregroundColors_;
    std::vector<std::optional<std::u16string>> texts_;
    std::vector<std::optional<AnnotationFont>> fonts_;
};

using AnnotationTransactionPtr = std::shared_ptr<const HVNAnnotationTransaction>;

class HVNAnnotationTransactionManagerDelegate {
public:
    // The annotations the replay made visible, in display order.
    virtual void didUpdateAnnotationTransactionsStack(
        const std::vector<AnnotationObject>& annotations) = 0;

protected:
    ~HVNAnnotationTransactionManagerDelegate() = default;
};

class HVNAnnotationTransactionManager {
public:
    // -1 when no transaction is applied.
    std::int32_t currentIndex() const { return currentIndex_; }
    // Kept within -1 and the last transaction.
    void setCurrentIndex(std::int32_t index);
    const std::vector<AnnotationTransactionPtr>& transactions() const { return transactions_; }
    // Not owned; must outlive the manager or be reset first.
    HVNAnnotationTransactionManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(HVNAnnotationTransactionManagerDelegate* delegate) { delegate_ = delegate; }

    // Records a step after the current one, dropping the undone ones; a
    // snapshot equal to the current transaction is ignored.
    void addTransaction(AnnotationTransactionPtr transaction);
    void undo();
    void redo();
    // Null while currentIndex is -1.
    AnnotationTransactionPtr currentTransaction() const;
    // Replays the given transactions onto their objects and reports the result.
    void enumerateTransactions(const std::vector<AnnotationTransactionPtr>& transactions);

    // The canvas's removal of one annotation: its frame becomes the zero
    // rectangle and that state is recorded.
    void recordErase(const AnnotationObject& annotation);
    // Clear all: the last object of every transaction, undone ones included,
    // gets the zero frame, and one transaction of all of them is recorded.
    void recordClearAll();

private:
    void replayUpTo(std::int32_t index);

    std::int32_t currentIndex_ = -1;
    std::vector<AnnotationTransactionPtr> transactions_;
    HVNAnnotationTransactionManagerDelegate* delegate_ = nullptr;
};

}  // namespace orvo
