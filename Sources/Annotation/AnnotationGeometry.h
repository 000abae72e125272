#pragma once

// Toolkit-free values of the annotation model. Coordinates are y-up: the
// origin of a rectangle is its bottom-left corner; widgets flip y once.

#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

struct AnnotationPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const AnnotationPoint&, const AnnotationPoint&) = default;
};

struct AnnotationSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const AnnotationSize&, const AnnotationSize&) = default;
};

struct AnnotationRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    AnnotationPoint origin() const { return {x, y}; }
    AnnotationSize size() const { return {width, height}; }
    // A frame of zero width or height marks a deleted annotation.
    bool hasArea() const { return width != 0 && height != 0; }
    // Half-open on the far edges, as a view's frame takes points.
    bool contains(AnnotationPoint p) const;
    friend bool operator==(const AnnotationRect&, const AnnotationRect&) = default;
};

// The smallest rectangle on whole numbers holding r: origin rounded down, far
// edges rounded up (a negative size is made positive first).
AnnotationRect integralRect(const AnnotationRect& r);

// Components from 0 to 1.
struct AnnotationColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    static AnnotationColor clear() { return {}; }
    friend bool operator==(const AnnotationColor&, const AnnotationColor&) = default;
};

struct AnnotationFont {
    std::string family;
    double pointSize = 0;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const AnnotationFont&, const AnnotationFont&) = default;
};

// A path of straight segments: moves, lines and closes, with the line width
// it is stroked with.
class AnnotationPath {
public:
    enum class Element : std::uint8_t { Move, Line, Close };
    struct Item {
        Element element = Element::Move;
        AnnotationPoint point;  // unused for Close
        friend bool operator==(const Item&, const Item&) = default;
    };

    explicit AnnotationPath(double lineWidth = 1) : lineWidth_(lineWidth) {}

    void moveTo(AnnotationPoint p) { items_.push_back({Element::Move, p}); }
    void lineTo(AnnotationPoint p) { items_.push_back({Element::Line, p}); }
    void close() { items_.push_back({Element::Close, {}}); }
    void clear() { items_.clear(); }

    const std::vector<Item>& items() const { return items_; }
    bool isEmpty() const { return items_.empty(); }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }

    // Bounds of the points (a path's bounds without its stroke); all zero
    // for an empty path.
    AnnotationRect bounds() const;
    // Bounds of the outline the path makes stroked at the given width with
    // butt caps and bevelled joins; the points' bounds when nothing is drawn.
    AnnotationRect strokedBounds(double width) const;
    // The path moved so that its bounds start at (0, 0), line width kept.
    AnnotationPath cropped() const;
    // Each point scaled by the frame's size over the bounds' size and moved
    // by the inset; an axis of zero extent goes to the frame's middle. The
    // frame's origin is not used.
    AnnotationPath scaled(const AnnotationRect& frame, int inset) const;
    // Whether p lies in the outline of the path stroked at the given width
    // (butt caps, bevelled joins).
    bool strokeContains(AnnotationPoint p, double width) const;

    friend bool operator==(const AnnotationPath&, const AnnotationPath&) = default;

private:
    std::vector<Item> items_;
    double lineWidth_;
};

}  // namespace orvo
