/*
 * Copies the visible state of annotations into parallel vectors, one snapshot per transaction, and
 * keeps the snapshots in a list with a current position. Undo and redo move that position; the
 * state is then rebuilt by writing the snapshots from the first up to the position back onto the
 * shared annotation objects, so the last one written for an object decides how it looks. An erase
 * is one more snapshot, taken after the object's frame was set to zero. The delegate receives the
 * resulting list at the end of a replay.
 */
#include "Annotation/HVNAnnotationTransaction.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace orvo {

HVNAnnotationTransaction::HVNAnnotationTransaction(std::vector<AnnotationObject> objects)
    : objects_(std::move(objects)) {
    std::size_t n = objects_.size();
    frames_.reserve(n);
    alignments_.reserve(n);
    backgroundColors_.reserve(n);
    foregroundColors_.reserve(n);
    texts_.reserve(n);
    fonts_.reserve(n);
    stateIndex_.reserve(n);
    std::unordered_map<const HVNTransactionProtocol*, std::size_t> first;
    for (std::size_t j = 0; j < n; ++j) {
        const auto& object = objects_[j];
        // A repeated object points back to its first element: for A, B, A the indices are 0, 1, 0.
        stateIndex_.push_back(first.try_emplace(object.get(), j).first->second);
        if (!object) {
            // Holds no state; replay passes it by.
            frames_.push_back({});
            // Placeholders keep every vector as long as objects_, so one index fits them all.
            alignments_.emplace_back();
            backgroundColors_.emplace_back();
            foregroundColors_.emplace_back();
            texts_.emplace_back();
            fonts_.emplace_back();
            continue;
        }
        fonts_.push_back(object->font());
        texts_.push_back(object->text());
        alignments_.push_back(object->textAlignment());
        frames_.push_back({object->frame()});
        foregroundColors_.push_back(object->foregroundColor());
        backgroundColors_.push_back(object->backgroundColor());
    }
}

std::shared_ptr<const HVNAnnotationTransaction> HVNAnnotationTransaction::transactionWithObjects(
    std::vector<AnnotationObject> objects) {
    return std::make_shared<const HVNAnnotationTransaction>(std::move(objects));
}

// Objects are compared by identity. stateIndex_ is left out because equal objects_ give equal
// indices.
bool operator==(const HVNAnnotationTransaction& a, const HVNAnnotationTransaction& b) {
    return &a == &b ||
        (a.objects_ == b.objects_ && a.frames_ == b.frames_ && a.alignments_ == b.alignments_ &&
            a.backgroundColors_ == b.backgroundColors_ &&
            a.foregroundColors_ == b.foregroundColors_ && a.texts_ == b.texts_ &&
            a.fonts_ == b.fonts_);
}

// Moves the position without replaying, so the annotations keep their present state. With an empty
// list last is -1, and any index becomes -1.
void HVNAnnotationTransactionManager::setCurrentIndex(std::int32_t index) {
    std::int32_t last = static_cast<std::int32_t>(transactions_.size()) - 1;
    currentIndex_ = std::clamp(index, std::int32_t{-1}, last);
}

void HVNAnnotationTransactionManager::addTransaction(AnnotationTransactionPtr transaction) {
    if (!transaction)
        return;
    // Only the current state is compared: a return to an earlier state is a
    // step of its own, and undo then goes back to the state in between.
    if (auto current = currentTransaction(); current && *current == *transaction)
        return;
    ++currentIndex_;
    // The cut drops the undone steps: with four transactions and position 1, the position becomes
    // 2, two entries stay and the new one lands at index 2.
    transactions_.resize(static_cast<std::size_t>(currentIndex_));
    transactions_.push_back(std::move(transaction));
    replayUpTo(currentIndex_);
}

void HVNAnnotationTransactionManager::undo() {
    // Undoing the first step leaves nothing to replay: the delegate gets an empty list, while the
    // objects keep the state last written to them.
    if (currentIndex_ <= 0) {
        currentIndex_ = -1;
        enumerateTransactions({});
        return;
    }
    --currentIndex_;
    replayUpTo(currentIndex_);
}

void HVNAnnotationTransactionManager::redo() {
    if (currentIndex_ + 1 >= static_cast<std::int32_t>(transactions_.size()))
        return;
    ++currentIndex_;
    replayUpTo(currentIndex_);
}

AnnotationTransactionPtr HVNAnnotationTransactionManager::currentTransaction() const {
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<std::int32_t>(transactions_.size()))
        return nullptr;
    return transactions_[static_cast<std::size_t>(currentIndex_)];
}

// Starts from the first transaction each time, because a snapshot holds just the objects it
// concerns and the others need their earlier ones.
void HVNAnnotationTransactionManager::replayUpTo(std::int32_t index) {
    std::vector<AnnotationTransactionPtr> upTo(transactions_.begin(),
        transactions_.begin() + (index + 1));
    enumerateTransactions(upTo);
}

void HVNAnnotationTransactionManager::enumerateTransactions(
    const std::vector<AnnotationTransactionPtr>& transactions) {
    // Without a delegate the objects are not written to either.
    if (!delegate_)
        return;
    std::vector<AnnotationObject> shown;
    std::unordered_set<const HVNTransactionProtocol*> seen;
    for (const auto& transaction : transactions) {
        if (!transaction)
            continue;
        const auto& objects = transaction->objects();
        for (std::size_t j = 0; j < objects.size(); ++j) {
            const auto& object = objects[j];
            if (!object)
                continue;
            std::size_t i = transaction->stateIndex(j);
            // The frame goes first: if it has no area the object counts as deleted, and the rest
            // of its snapshot is skipped.
            object->setFrame(transaction->frames()[i].rect);
            if (!object->frame().hasArea())
                continue;
            object->setBackgroundColor(transaction->backgroundColors()[i]);
            object->setForegroundColor(transaction->foregroundColors()[i]);
            if (const auto& font = transaction->fonts()[i])
                object->setFont(*font);
            if (const auto& text = transaction->texts()[i])
                object->setText(*text);
            if (const auto& alignment = transaction->alignments()[i])
                object->setTextAlignment(*alignment);
            // The first snapshot that shows an object fixes its place in the list; later ones
            // change its state, not the order.
            if (seen.insert(object.get()).second)
                shown.push_back(object);
        }
    }
    delegate_->didUpdateAnnotationTransactionsStack(shown);
}

void HVNAnnotationTransactionManager::recordErase(const AnnotationObject& annotation) {
    if (!annotation)
        return;
    // The snapshot reads the object, so the zero frame must be set before it is taken.
    annotation->setFrame({});
    addTransaction(HVNAnnotationTransaction::transactionWithObjects({annotation}));
}

void HVNAnnotationTransactionManager::recordClearAll() {
    std::vector<AnnotationObject> cleared;
    std::unordered_set<const HVNTransactionProtocol*> seen;
    for (const auto& transaction : transactions_) {
        const auto& objects = transaction->objects();
        if (objects.empty() || !objects.back())
            continue;
        // An object that ends several transactions is gathered once, at its first place.
        if (seen.insert(objects.back().get()).second)
            cleared.push_back(objects.back());
    }
    for (const auto& object : cleared)
        object->setFrame({});
    addTransaction(HVNAnnotationTransaction::transactionWithObjects(std::move(cleared)));
}

}  // namespace orvo
