// Halftone dots: every stroke is a chain of cone dots (255 at the centre, falling linearly to 0 at
// the rim) stamped into the pattern plane with max, from a precomputed quarter-cone table. Also the
// wrap-around bilinear sampler that reads canvas-sized byte planes at fractional positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int _HTSize = 100;        // side of the dot table
extern uint8_t _HTElement[100 * 100];  // quarter cone of radius 100, row-major; GenerateHTElementCircle
extern uint8_t HTElementCreated;       // the table is filled; doEngine sets, Parameters clears

// Fills _HTElement.
void GenerateHTElementCircle();
// The table at column trunc(i / s) mod 100 and row trunc(j / s) mod 100 (callers: i, j >= 0, s > 0).
uint8_t GetHTElementScaleSimple(int i, int j, float s);

// A byte plane the stamp writes into: a window of the picture's pattern plane, whose pixel (0, 0)
// is picture position (originX, originY); dots are placed in the picture. A stamp may be kept to
// a band of the window's rows [rowBegin, rowEnd), so that threads drawing disjoint bands of one
// plane never write the same byte.
struct StampPlane {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int rowBegin = 0;
    int rowEnd = INT32_MAX;
    int originX = 0, originY = 0;
    int frameWidth = 0, frameHeight = 0;  // the picture's pattern plane; 0: the window itself

    int pictureWidth() const { return frameWidth > 0 ? frameWidth : width; }
    int pictureHeight() const { return frameHeight > 0 ? frameHeight : height; }
};
// The pattern plane that _UseScale selects: _byteScale (3x) or _bytePattern.
StampPlane currentStampPlane();

// Pixels from the centre to the rim (the centre counted) of the dot of diameter d that the stamp
// draws into a picture of w x h; 0 when it draws nothing.
inline int coneRadius(float d, int w, int h) {
    if (!(d > 0.1f) || d == __builtin_inff() || w <= 0 || h <= 0) return 0;
    float q = d * 0.5f;
    if (q <= 1.0f) return 1;
    const float most = float(w) + float(h);
    if (q > most) q = most;
    const int n = int(q);
    return float(n) < q ? n + 1 : n;
}

// Stamps cone dots into one plane (or one band of it). Dots of one diameter are built once, as a
// whole image whose rows are padded with zeros to a multiple of 16 bytes, and merged row by row;
// a row's padding may be rewritten with the bytes already there, which stays inside the row and so
// inside the band. A dot is stamped a few dots after it is handed over, its rows fetched into the
// cache meanwhile (the maximum does not depend on the order); finish() or the destructor stamps
// the last ones. Counts the dots that reach the plane, each in the band holding its centre row
// (rows above and below the plane belong to the first and the last row), and adds the count to
// patternDotsStamped when it goes out of scope.
class ConeStamper {
public:
    explicit ConeStamper(const StampPlane& plane);
    ~ConeStamper();
    ConeStamper(const ConeStamper&) = delete;
    ConeStamper& operator=(const ConeStamper&) = delete;

    // Every pixel of the dot of diameter d centred on picture position (x, y) keeps the larger of
    // its value and the cone's. Diameters of 0.1 or less, NaN and infinity draw nothing; a dot
    // wider than the picture is drawn with the radius width + height, which already covers it.
    void stamp(float d, int x, int y) {
        if (!plane_.data) return;
        const int n = coneRadius(d, pictureWidth_, pictureHeight_);
        if (n == 0) return;
        if (recorded_) {
            recorded_->push_back({d, x, y, n});
            return;
        }
        queue(d, x, y, n);
    }
    // A dot kept by a recording stamper, in the picture: stamped later by the stampers of the
    // bands it reaches, so that a dot is worked out once however many bands it crosses.
    struct Dot {
        float d;
        int x, y, n;
    };
    // From now on the dots handed over are kept in `dots` and nothing is stamped; the plane's
    // rows then only bound which dots the drawers work out.
    void record(std::vector<Dot>* dots) { recorded_ = dots; }
    // Stamps the recorded dots that reach this stamper's rows.
    void replay(const std::vector<Dot>& dots);
    // Stamps the dots still waiting.
    void finish();
    const StampPlane& plane() const { return plane_; }

private:
    void queue(float d, int x, int y, int n) {
        x = int(int64_t(x) - plane_.originX);
        y = int(int64_t(y) - plane_.originY);
        if (queued_ == kQueue) {
            const Pending& p = queue_[next_];
            stampNow(p.d, p.x, p.y, p.n);
        } else {
            ++queued_;
        }
        fetch(x, y, n);
        queue_[next_] = {d, x, y, n};
        next_ = (next_ + 1) % kQueue;
    }
    static constexpr int kQueue = 16;
    struct Pending {
        float d;
        int x, y, n;
    };
    void fetch(int x, int y, int n);
    void stampNow(float d, int x, int y, int n);
    struct Cone {
        uint32_t key = 0;  // bits of the half diameter; 0 is an empty slot
        int n = 0;         // pixels from the centre to the rim, the centre counted
        int blocks = 0;    // bytes merged per row: the span rounded up to a multiple of 16
        int stride = 0;    // bytes per row
        std::vector<uint8_t> pixels;  // 2n - 1 rows
    };
    const Cone& cone(float q, int n);
    void stampLarge(float q, int n, int x, int y);
    void count(int x, int y, int n);

    StampPlane plane_;
    int pictureWidth_, pictureHeight_;
    float widest_;       // the radius a dot is drawn with at most: the picture's width and height
    int rowLo_, rowHi_;  // rows written: [rowLo_, rowHi_)
    bool wide_ = false;  // whole blocks are merged 32 bytes a step (the AVX2 road and wider)
    Pending queue_[kQueue] = {};
    int queued_ = 0, next_ = 0;
    uint64_t dots_ = 0;
    Cone cache_[16];
    std::vector<uint8_t> columns_;
    std::vector<Dot>* recorded_ = nullptr;
};


// Stamps one cone dot of diameter d centred on pixel (x, y) (see ConeStamper::stamp).
void stampConeDot(const StampPlane& plane, float d, int x, int y);
// The same into the pattern plane of the current layer; the two byte arguments are not read.
void DrawCircleNew(uint8_t, float d, int x, int y, uint8_t);
// Dots stamped since the process started, whatever the thread that stamped them.
uint64_t patternDotsStamped();

struct PlaneFrame;
// Bilinear sample of a plane of the engine at the picture position (x, y) of its frame (0..255,
// not rounded): the right and bottom neighbours of the picture's last column and row are those
// pixels themselves. (Wrapping round, as the texture sampler below does, would tie the picture's
// right and bottom edges to its left and top ones.) NaN or infinite positions and a missing plane
// give 0.
float samplePicture(const uint8_t* plane, const PlaneFrame& frame, float x, float y);

// Bilinear sample of a w x h byte plane at column x, row y (0..255, not rounded); both indices of
// each axis wrap around, so the right and bottom neighbours of the last column and row are the
// first ones. NaN or infinite coordinates, a missing plane or an empty size give 0.
float GetTrilinearTextureSeamless(const uint8_t* plane, float x, float y, int w, int h);
