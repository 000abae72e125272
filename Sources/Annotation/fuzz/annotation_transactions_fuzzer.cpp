// Drives the annotation undo stack with random changes, snapshots (equal ones
// among them), erases, clear-alls, undos and redos, beside a plain model of
// the same steps: a list of recorded states and a position. After each
// operation both agree on the position, the steps kept, what was reported
// and every annotation's state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Annotation/HVNAnnotationTransaction.h"
#include "FuzzCheck.h"

namespace {

using namespace orvo;
using fuzz::check;

// What the comparisons look at. Selection and editing are kept outside it, in Annotation, so a
// difference there fails no check.
struct State {
    AnnotationRect frame;
    AnnotationColor foreground;
    AnnotationColor background;
    std::u16string text;
    AnnotationFont font;
    std::int64_t alignment = 0;
};

// A bare store for the manager to read and write: its setters have no side effects, so a state
// that differs from the reference's comes from the manager's calls.
class Annotation : public HVNTransactionProtocol {
public:
    State state;
    bool selected = false;
    bool isEditing = false;

    AnnotationColor backgroundColor() const override { return state.background; }
    void setBackgroundColor(const AnnotationColor& c) override { state.background = c; }
    AnnotationColor foregroundColor() const override { return state.foreground; }
    void setForegroundColor(const AnnotationColor& c) override { state.foreground = c; }
    AnnotationRect frame() const override { return state.frame; }
    void setFrame(const AnnotationRect& f) override { state.frame = f; }
    bool isSelected() const override { return selected; }
    void setSelection(bool s) override { selected = s; }
    bool editing() const override { return isEditing; }
    void setEditing(bool e) override { isEditing = e; }
    std::optional<std::u16string> text() const override { return state.text; }
    void setText(const std::u16string& t) override { state.text = t; }
    std::optional<AnnotationFont> font() const override { return state.font; }
    void setFont(const AnnotationFont& f) override { state.font = f; }
    std::optional<std::int64_t> textAlignment() const override { return state.alignment; }
    void setTextAlignment(std::int64_t a) override { state.alignment = a; }
};

// The equality that decides whether a snapshot is a duplicate. Frames count as equal when their
// integral rectangles are, so a small move alone may add no step.
bool sameRecorded(const State& a, const State& b) {
    return integralRect(a.frame) == integralRect(b.frame) && a.foreground == b.foreground &&
        a.background == b.background && a.text == b.text && a.font == b.font &&
        a.alignment == b.alignment;
}

// Used for the check after each operation: a replay has to bring back the unrounded frame, not
// just one that rounds alike.
bool sameExactly(const State& a, const State& b) {
    return a.frame == b.frame && sameRecorded(a, b);
}

constexpr std::size_t kObjects = 5;

// The plain model: each step is the list of (object, state) it recorded.
struct Step {
    // Parallel to states: states[j] belongs to ids[j]. An id may occur twice in one step.
    std::vector<std::size_t> ids;
    std::vector<State> states;
};

struct Reference {
    std::vector<Step> steps;
    // The step last applied, or -1 when none is. Steps above it are the undone ones that redo can
    // reach.
    int index = -1;
    std::array<State, kObjects> objects;
    std::vector<std::size_t> shown;
    bool reported = false;

    // Applies steps 0 to index in order without resetting the objects first, so an object that
    // none of them names keeps its present state. At index -1 it changes no object, but still
    // reports an empty list.
    void replay() {
        shown.clear();
        for (int s = 0; s <= index; ++s) {
            const Step& step = steps[static_cast<std::size_t>(s)];
            for (std::size_t j = 0; j < step.ids.size(); ++j) {
                State& o = objects[step.ids[j]];
                const State& r = step.states[j];
                o.frame = r.frame;
                // A frame without area is the mark of an erase: just the frame is taken over, and
                // colours, text and font stay. An object listed by an earlier step also stays
                // listed.
                if (!o.frame.hasArea())
                    continue;
                o = r;
                bool listed = false;
                for (auto id : shown)
                    listed = listed || id == step.ids[j];
                if (!listed)
                    shown.push_back(step.ids[j]);
            }
        }
        reported = true;
    }
    void add(const std::vector<std::size_t>& ids) {
        Step step{ids, {}};
        for (auto id : ids)
            step.states.push_back(objects[id]);
        // Only the current step is compared, ids in the same order included. A duplicate leaves
        // the position, the redo steps and the objects alone, and reports nothing.
        if (index >= 0) {
            const Step& current = steps[static_cast<std::size_t>(index)];
            bool equal = current.ids == step.ids;
            for (std::size_t j = 0; equal && j < step.ids.size(); ++j)
                equal = sameRecorded(current.states[j], step.states[j]);
            if (equal)
                return;
        }
        ++index;
        // Drops the undone steps before the new one goes in. With 4 steps and index 1, index
        // becomes 2, steps 0 and 1 stay, and the push makes 3.
        steps.resize(static_cast<std::size_t>(index));
        steps.push_back(step);
        replay();
    }
    void undo() {
        // Undoing the first step, or undoing with none applied, ends at -1, and both replay and
        // report.
        index = index <= 0 ? -1 : index - 1;
        replay();
    }
    void redo() {
        // With nothing to redo there is no replay and no report, unlike an undo at the bottom.
        if (index + 1 >= static_cast<int>(steps.size()))
            return;
        ++index;
        replay();
    }
};

class Reports : public HVNAnnotationTransactionManagerDelegate {
public:
    void didUpdateAnnotationTransactionsStack(const std::vector<AnnotationObject>& s) override {
        shown = s;
        reported = true;
    }
    std::vector<AnnotationObject> shown;
    bool reported = false;
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // Gives 0 once the data has run out, so an operation begun on the last byte still finishes.
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A few values per field, so that equal states come up often; quarter
// points make frames that differ yet round alike.
void change(State& s, Input& in) {
    std::uint8_t field = in.next();
    std::uint8_t v = in.next();
    // Each field takes few values: 16 positions from 0 to 3.75, and sizes from 0 to 2. A byte of 5
    // makes a width of 5 % 5 = 0, so flat frames come up without an erase too.
    switch (field % 7) {
    case 0: s.frame.x = (v % 16) * 0.25; break;
    case 1: s.frame.y = (v % 16) * 0.25; break;
    case 2: s.frame.width = (v % 5) * 0.5; break;
    case 3: s.frame.height = (v % 5) * 0.5; break;
    case 4: s.foreground = {(v % 3) / 2.0, 0, 0, 1}; break;
    case 5: s.text = std::u16string(v % 3, u'a'); break;
    case 6:
        s.font.pointSize = 10 + v % 2;
        s.alignment = v % 3;
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::shared_ptr<Annotation>, kObjects> objects;
    for (auto& o : objects)
        o = std::make_shared<Annotation>();
    HVNAnnotationTransactionManager manager;
    Reports reports;
    manager.setDelegate(&reports);
    Reference ref;
    Input in(data, size);

    auto record = [&](const std::vector<std::size_t>& ids) {
        std::vector<AnnotationObject> list;
        for (auto id : ids)
            list.push_back(objects[id]);
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects(list));
        ref.add(ids);
    };

    // The cap bounds the run time, since a replay walks through the steps from the first and gets
    // longer as they pile up.
    for (int ops = 0; !in.empty() && ops < 4096; ++ops) {
        reports.reported = false;
        ref.reported = false;
        std::uint8_t op = in.next();
        switch (op % 6) {
        case 0: {  // change one annotation, then snapshot a few
            std::size_t id = in.next() % kObjects;
            change(objects[id]->state, in);
            // The reference must have the change before record runs, because each side takes its
            // snapshot from its own copy.
            ref.objects[id] = objects[id]->state;
            std::vector<std::size_t> ids{id};
            for (std::uint8_t extra = in.next() % 3; extra > 0; --extra)
                ids.push_back(in.next() % kObjects);
            record(ids);
            break;
        }
        case 1:  // the current snapshot taken again
            if (auto current = manager.currentTransaction()) {
                std::vector<std::size_t> ids;
                // Turns the manager's pointers back into indices by identity, keeping their order,
                // which the duplicate test depends on.
                for (const auto& o : current->objects())
                    for (std::size_t k = 0; k < kObjects; ++k)
                        if (o == objects[k])
                            ids.push_back(k);
                record(ids);
            }
            break;
        case 2:
            manager.undo();
            ref.undo();
            break;
        case 3:
            manager.redo();
            ref.redo();
            break;
        case 4: {  // erase
            std::size_t id = in.next() % kObjects;
            manager.recordErase(objects[id]);
            // The reference empties the frame by hand; the manager has to do the same to its
            // object inside recordErase.
            ref.objects[id].frame = {};
            ref.add({id});
            break;
        }
        case 5: {  // clear all
            std::vector<std::size_t> ids;
            // Takes the last id of each step, undone steps included, once each in order of first
            // appearance: steps {0,3}, {3}, {1} give {3,1}. With no steps the list is empty and an
            // empty step is recorded; a second clear-all right after equals it and adds nothing.
            for (const auto& step : ref.steps) {
                if (step.ids.empty())
                    continue;
                bool seen = false;
                for (auto id : ids)
                    seen = seen || id == step.ids.back();
                if (!seen)
                    ids.push_back(step.ids.back());
            }
            for (auto id : ids)
                ref.objects[id].frame = {};
            manager.recordClearAll();
            ref.add(ids);
            break;
        }
        }
        check(manager.currentIndex() == ref.index);
        check(manager.transactions().size() == ref.steps.size());
        // Both flags were cleared before the operation, so a missing report and a needless one
        // both fail here.
        check(reports.reported == ref.reported);
        if (ref.reported) {
            check(reports.shown.size() == ref.shown.size());
            for (std::size_t i = 0; i < ref.shown.size(); ++i)
                check(reports.shown[i] == objects[ref.shown[i]]);
        }
        for (std::size_t k = 0; k < kObjects; ++k)
            check(sameExactly(objects[k]->state, ref.objects[k]));
    }
    return 0;
}
