#include "box_star_pattern.h"

#include <algorithm>
#include <cmath>

#include "engine_state.h"
#include "pattern_drawers.h"

namespace {

int region(point p, point min, point max) {
    const int column = p.x < min.x ? 0 : (p.x > max.x ? 2 : 1);
    const int row = p.y < min.y ? 0 : (p.y > max.y ? 2 : 1);
    return 3 * row + column + 1;
}

// The crossings of the segment's line with the four edge lines, worked out once per segment.
struct Crossings {
    point left{}, right{}, top{}, bottom{};
};

Crossings crossings(float x1, float y1, float x2, float y2, point min, point max) {
    Crossings c;
    if (x1 == x2) {
        c.top = {x1, min.y};
        c.bottom = {x1, max.y};
    } else if (y1 == y2) {
        c.left = {min.x, y1};
        c.right = {max.x, y1};
    } else {
        const float m = (y2 - y1) / (x2 - x1);
        const float inverse = 1 / m;
        c.left = {min.x, (min.x - x1) * m + y1};
        c.right = {max.x, (max.x - x1) * m + y1};
        c.top = {(min.y - y1) * inverse + x1, min.y};
        c.bottom = {(max.y - y1) * inverse + x1, max.y};
    }
    return c;
}

bool inside(point p, point min, point max) { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }

// Moves an outside endpoint onto the edge the segment crosses from its region. For a corner
// region the side edge is right when the line meets it level with the rectangle or past the
// corner, else the segment can only come in over the top or bottom edge. False when the point
// it lands on is beside the rectangle: the segment passes it by.
bool clipEndpoint(point& p, int where, const Crossings& c, point min, point max) {
    switch (where) {
        case 5: return true;
        case 4: p = c.left; break;
        case 6: p = c.right; break;
        case 2: p = c.top; break;
        case 8: p = c.bottom; break;
        case 1: p = c.left.y >= min.y ? c.left : c.top; break;
        case 3: p = c.right.y >= min.y ? c.right : c.top; break;
        case 7: p = c.left.y <= max.y ? c.left : c.bottom; break;
        case 9: p = c.right.y <= max.y ? c.right : c.bottom; break;
    }
    return inside(p, min, max);
}

// The line-drawer arguments every box side and star edge shares: the dot settings handed on and
// the visible part of the segment.
LineDrawArgs visibleSegment(const BoxStarDrawArgs& args, float x1, float y1, float x2, float y2) {
    LineDrawArgs line;
    line.c = args.c;
    line.cw = args.cw;
    line.step = args.big ? args.B : 0;
    line.h = args.h;
    line.R = args.R;
    line.w = args.w;
    line.x0 = x1;
    line.y0 = y1;
    line.x1 = x2;
    line.y1 = y2;
    line.T = args.T;
    line.N = args.N;
    line.stamp = args.stamp;
    return line;
}

// The clip rectangle's far corner: the picture's supersampled plane, whatever part of it the
// planes hold, so that a side is cut where a render of the whole picture cuts it.
point pictureCorner() {
    const PlaneFrame f = planeFrame(_widthSCALE, _heightSCALE);
    return {float(f.width), float(f.height)};
}

}  // namespace

int getlinecode(point p1, point p2, point min, point max) { return 10 * region(p1, min, max) + region(p2, min, max); }

float dlinaf(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

bool FCClipLine(float& x1, float& y1, float& x2, float& y2, point min, point max) {
    point p1{x1, y1}, p2{x2, y2};
    const int code = getlinecode(p1, p2, min, max);
    const int r1 = code / 10, r2 = code % 10;
    if (r1 == r2) return code == 55;
    // Both ends above, below, left or right of the rectangle: nothing of it can be inside.
    const int row1 = (r1 - 1) / 3, row2 = (r2 - 1) / 3, column1 = (r1 - 1) % 3, column2 = (r2 - 1) % 3;
    if ((row1 == row2 && row1 != 1) || (column1 == column2 && column1 != 1)) return false;
    const Crossings c = crossings(x1, y1, x2, y2, min, max);
    if (!clipEndpoint(p1, r1, c, min, max) || !clipEndpoint(p2, r2, c, min, max)) return false;
    x1 = p1.x;
    y1 = p1.y;
    x2 = p2.x;
    y2 = p2.y;
    return true;
}

float BoxPatternLastRadius(float lastRadius, uint8_t geometry, float angle, float cx, float cy, int32_t planeWidth,
                           int32_t planeHeight, float A, float D) {
    if (geometry < 28 || geometry > 40 || angle != 0) return lastRadius;
    // An unrotated square of half side e covers the plane when e reaches its farthest edge; the
    // centre-to-corner radius is e times the square root of 2. The waves and the loop's last step
    // are added as the loop adds them.
    const float farthest = std::max(std::max(std::fabs(cx), std::fabs(float(planeWidth) - cx)),
                                    std::max(std::fabs(cy), std::fabs(float(planeHeight) - cy)));
    const float needed = farthest * 1.4142135f + (geometry != 28 ? std::fabs(A) : 0.0f) + D;
    return std::max(lastRadius, needed);
}

int boxSides(const BoxStarDrawArgs& args, LineDrawArgs* out) {
    int sides = 0;
    const float e = args.r / 1.4142135f;
    const float sa = std::sin(args.a), ca = std::cos(args.a);
    auto corner = [&](float dx, float dy) { return point{args.cx + dx * ca - dy * sa, args.cy + dx * sa + dy * ca}; };
    const point corners[4] = {corner(-e, -e), corner(e, -e), corner(e, e), corner(-e, e)};

    // A wave reaches up to |A| beyond its side, so wavy boxes clip to a plane grown by that much.
    const float grow = args.kind == 0 ? 0.0f : std::fabs(args.A);
    const point far = pictureCorner();
    const point min{-grow, -grow};
    const point max{far.x + grow, far.y + grow};

    float sideAngle = args.a;
    for (int k = 0; k < 4; ++k, sideAngle += 1.570796f) {
        const point from = corners[k], to = corners[(k + 1) % 4];
        const float length = dlinaf(from.x, from.y, to.x, to.y);
        float x1 = from.x, y1 = from.y, x2 = to.x, y2 = to.y;
        if (!FCClipLine(x1, y1, x2, y2, min, max)) continue;

        LineDrawArgs line = visibleSegment(args, x1, y1, x2, y2);
        line.kind = args.kind;
        line.A = args.A;
        line.F = args.freq;
        line.cosA = std::cos(sideAngle);
        line.sinA = std::sin(sideAngle);
        line.refX = from.x;  // waves are measured from the uncut corner, so a cut side keeps its phase
        line.refY = from.y;
        line.period = length;
        out[sides++] = line;
    }
    return sides;
}

int starEdges(const BoxStarDrawArgs& args, LineDrawArgs* out) {
    const int geometry = args.kind;
    const int n = geometry == 44 ? 8 : geometry - 37;
    if (geometry < 41 || n > 8) return 0;
    int edges = 0;

    const float beta = float(360 / n) * 0.017453289f * 0.5f;
    const float outer = ((args.A + 1) * 0.5f * 1.5f + 1) * args.r;
    const float sa = std::sin(args.a), ca = std::cos(args.a);
    point vertices[16];
    for (int k = 0; k < 2 * n; k += 2) {
        const float inner = float(k) * beta;
        const float tip = inner + beta;
        vertices[k] = {args.cx + args.r * std::cos(inner), args.cy + args.r * std::sin(inner)};
        vertices[k + 1] = {args.cx + outer * std::cos(tip), args.cy + outer * std::sin(tip)};
    }
    for (int k = 0; k < 2 * n; ++k) {
        const float dx = vertices[k].x - args.cx, dy = vertices[k].y - args.cy;
        vertices[k] = {ca * dx - sa * dy + args.cx, ca * dy + sa * dx + args.cy};
    }

    const point min{0, 0};
    const point max = pictureCorner();
    for (int k = 0; k < 2 * n; ++k) {
        const point from = vertices[k], to = vertices[(k + 1) % (2 * n)];
        float x1 = from.x, y1 = from.y, x2 = to.x, y2 = to.y;
        if (!FCClipLine(x1, y1, x2, y2, min, max)) continue;

        LineDrawArgs line = visibleSegment(args, x1, y1, x2, y2);
        line.kind = 0;
        line.A = 0;
        line.F = 0;
        line.cosA = ca;  // one direction for every edge: relief and jitter push along (sin a, -cos a)
        line.sinA = sa;
        line.refX = 0;
        line.refY = 0;
        line.period = 1.0f;
        out[edges++] = line;
    }
    return edges;
}

void DrawBoxPattern(const BoxStarDrawArgs& args) {
    LineDrawArgs sides[kMaxOutlineStrokes];
    const int count = boxSides(args, sides);
    for (int k = 0; k < count; ++k) DrawLineCirclesPattern(sides[k]);
}

void DrawStarPattern(const BoxStarDrawArgs& args) {
    LineDrawArgs edges[kMaxOutlineStrokes];
    const int count = starEdges(args, edges);
    for (int k = 0; k < count; ++k) DrawLineCirclesPattern(edges[k]);
}
