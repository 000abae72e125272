/*
 * Computes rectangles, stroke outlines and hit tests for annotation paths with plain arithmetic.
 * forEachSubpath turns a list of moves, lines and closes into runs of segments, and both
 * strokedBounds and strokeContains work on those runs, so the measured outline and the hit test
 * share one reading of the path. Zero-length segments are dropped there, which lets the helpers
 * divide by a segment's length. cropped and scaled return new paths and leave the source as it is;
 * scaled expects points that start at (0, 0), the form cropped produces.
 */
#include "Annotation/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvo {

bool AnnotationRect::contains(AnnotationPoint p) const {
    // A rectangle of zero or negative size holds no point. {0, 0, 10, 10} holds (0, 0) but not
    // (10, 10), so two boxes sharing an edge do not both claim it.
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
}

// The far edges are worked out before the origin is floored, otherwise rounding would shift them.
// {1.5, 2, -3, 4.2} spans x -1.5 to 1.5 and y 2 to 6.2, and gives {-2, 2, 4, 5}.
AnnotationRect integralRect(const AnnotationRect& r) {
    double x0 = r.width < 0 ? r.x + r.width : r.x;
    double y0 = r.height < 0 ? r.y + r.height : r.y;
    double x1 = x0 + std::abs(r.width);
    double y1 = y0 + std::abs(r.height);
    x0 = std::floor(x0);
    y0 = std::floor(y0);
    return {x0, y0, std::ceil(x1) - x0, std::ceil(y1) - y0};
}

namespace {

struct Segment {
    AnnotationPoint a;
    AnnotationPoint b;
};

// The drawn segments of one subpath (zero-length ones carry no direction and
// draw nothing with butt caps), and whether it closes on itself.
struct Subpath {
    std::vector<Segment> segments;
    bool closed = false;
};

// The Subpath handed to f is cleared after the call, so a callback must not keep a reference to
// it. A line with no move before it starts at (0, 0).
template <typename F>
void forEachSubpath(const std::vector<AnnotationPath::Item>& items, F&& f) {
    Subpath sub;
    AnnotationPoint start;
    AnnotationPoint current;
    auto add = [&](AnnotationPoint to) {
        if (to.x != current.x || to.y != current.y)
            sub.segments.push_back({current, to});
        current = to;
    };
    auto flush = [&] {
        // A move directly followed by another move has no segments and is not reported.
        if (!sub.segments.empty())
            f(sub);
        sub = {};
    };
    for (const auto& item : items) {
        switch (item.element) {
        case AnnotationPath::Element::Move:
            flush();
            start = current = item.point;
            break;
        case AnnotationPath::Element::Line:
            add(item.point);
            break;
        case AnnotationPath::Element::Close:
            // Adds the closing edge; if the last point is already the start, add drops it and only
            // the flag marks the closure.
            add(start);
            sub.closed = true;
            flush();
            // A line that follows a close without a move continues from the subpath's start.
            current = start;
            break;
        }
    }
    flush();
}

// The unit normal of a segment, to its left.
AnnotationPoint normalOf(const Segment& s) {
    double dx = s.b.x - s.a.x;
    double dy = s.b.y - s.a.y;
    double length = std::hypot(dx, dy);
    return {-dy / length, dx / length};
}

// Twice the signed area of triangle o, a, b: positive when they turn anticlockwise with y up.
double cross(AnnotationPoint o, AnnotationPoint a, AnnotationPoint b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Accepts either winding: p is outside once the three signs disagree. A zero counts for neither
// sign, so points on an edge are inside.
bool inTriangle(AnnotationPoint p, AnnotationPoint a, AnnotationPoint b, AnnotationPoint c) {
    double d1 = cross(a, b, p);
    double d2 = cross(b, c, p);
    double d3 = cross(c, a, p);
    bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

bool inSegmentBand(AnnotationPoint p, const Segment& s, double half) {
    double dx = s.b.x - s.a.x;
    double dy = s.b.y - s.a.y;
    double length2 = dx * dx + dy * dy;
    // The projection of p along the segment, 0 at a and 1 at b. Cutting at these ends gives the
    // butt caps: for (0,0)-(10,0) and half 2, (5,2) has t 0.5 and is in, (11,0) has t 1.1 and is
    // out.
    double t = ((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length2;
    if (t < 0 || t > 1)
        return false;
    double distance = std::abs((p.x - s.a.x) * dy - (p.y - s.a.y) * dx) / std::sqrt(length2);
    return distance <= half;
}

// The bevel that fills the outer side of the join at the end of `in`.
bool inBevel(AnnotationPoint p, const Segment& in, const Segment& out, double half) {
    AnnotationPoint n1 = normalOf(in);
    AnnotationPoint n2 = normalOf(out);
    AnnotationPoint v = in.b;
    // Trying both sides saves working out which way the path turns.
    for (double side : {half, -half}) {
        if (inTriangle(p, v, {v.x + n1.x * side, v.y + n1.y * side},
                {v.x + n2.x * side, v.y + n2.y * side}))
            return true;
    }
    return false;
}

}  // namespace

AnnotationRect AnnotationPath::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& item : items_) {
        // A Close item stores a default (0, 0) point, which would wrongly stretch the box.
        if (item.element == Element::Close)
            continue;
        const auto& p = item.point;
        // The first point seeds the box, so the zeros above do not count as a point.
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            continue;
        }
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

AnnotationRect AnnotationPath::strokedBounds(double width) const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
    double half = width / 2;
    // With butt caps and bevelled joins the outline is the union of each
    // segment's rectangle and join triangles between their corners.
    forEachSubpath(items_, [&](const Subpath& sub) {
        for (const auto& s : sub.segments) {
            AnnotationPoint n = normalOf(s);
            // Four corners per segment suffice, since a bevel's outer corners are corners of its
            // two segments. (0,0)-(10,0) at width 4 gives {0, -2, 10, 4}.
            for (const auto& p : {s.a, s.b}) {
                for (double side : {half, -half}) {
                    double px = p.x + n.x * side;
                    double py = p.y + n.y * side;
                    x0 = std::min(x0, px);
                    y0 = std::min(y0, py);
                    x1 = std::max(x1, px);
                    y1 = std::max(y1, py);
                }
            }
        }
    });
    // With no segment the infinities are untouched and x0 stays above x1.
    if (x0 > x1 || half <= 0)
        return bounds();
    return {x0, y0, x1 - x0, y1 - y0};
}

AnnotationPath AnnotationPath::cropped() const {
    AnnotationPath out(lineWidth_);
    AnnotationRect b = bounds();
    out.items_.reserve(items_.size());
    for (auto item : items_) {
        if (item.element != Element::Close)
            item.point = {item.point.x - b.x, item.point.y - b.y};
        out.items_.push_back(item);
    }
    return out;
}

// Multiplies the points without subtracting the bounds' origin. With bounds 10 wide, a frame 30
// wide and inset 5, x = 4 becomes 4 * 3 + 5 = 17.
AnnotationPath AnnotationPath::scaled(const AnnotationRect& frame, int inset) const {
    AnnotationPath out(lineWidth_);
    AnnotationRect b = bounds();
    // Zero stands for an axis without extent, avoiding the division and selecting the centring
    // below.
    double sx = b.width == 0 ? 0 : frame.width / b.width;
    double sy = b.height == 0 ? 0 : frame.height / b.height;
    out.items_.reserve(items_.size());
    for (auto item : items_) {
        if (item.element != Element::Close) {
            item.point.x = (sx == 0 ? frame.width / 2 : item.point.x * sx) + inset;
            item.point.y = (sy == 0 ? frame.height / 2 : item.point.y * sy) + inset;
        }
        out.items_.push_back(item);
    }
    return out;
}

bool AnnotationPath::strokeContains(AnnotationPoint p, double width) const {
    double half = width / 2;
    if (half <= 0)
        return false;
    bool hit = false;
    forEachSubpath(items_, [&](const Subpath& sub) {
        // The walk cannot be stopped early, so later subpaths are skipped here.
        if (hit)
            return;
        const auto& segs = sub.segments;
        for (std::size_t i = 0; i < segs.size() && !hit; ++i) {
            hit = inSegmentBand(p, segs[i], half);
            if (!hit && i + 1 < segs.size())
                hit = inBevel(p, segs[i], segs[i + 1], half);
        }
        // A closed subpath has one more join, from its last segment back to its first.
        if (!hit && sub.closed && segs.size() > 1)
            hit = inBevel(p, segs.back(), segs.front(), half);
    });
    return hit;
}

}  // namespace orvo
