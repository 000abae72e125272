/*
 * Prints rectangles and points as readable numbers in failed checks; GoogleTest finds PrintTo
 * through the argument's namespace, so both belong in orvo.
 */
#pragma once

#include "Annotation/AnnotationGeometry.h"

#include <ostream>

namespace orvo {

inline void PrintTo(const AnnotationRect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

inline void PrintTo(const AnnotationPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

}  // namespace orvo
