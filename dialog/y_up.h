// The dialog's geometry is given y-up (origin at the bottom left, as the window layouts were
// drawn); Qt counts y downward. Every conversion goes through these two helpers.
#pragma once

#include <QPoint>
#include <QRect>

// A rectangle whose bottom edge lies y above the bottom of a container of the given height.
inline QRect rectFromYUp(int x, int y, int width, int height, int containerHeight) {
    return QRect(x, containerHeight - y - height, width, height);
}

// A point y above the bottom of a container of the given height (and back: the map is its own
// inverse for points).
inline QPoint pointFromYUp(int x, int y, int containerHeight) { return QPoint(x, containerHeight - y); }
