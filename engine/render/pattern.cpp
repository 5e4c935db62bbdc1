#include "pattern.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "../platform/hooks.h"
#include "../presets/parameter_record.h"
#include "box_star_pattern.h"
#include "engine_state.h"
#include "line_pattern.h"
#include "palette.h"
#include "parallel.h"
#include "ring_pattern.h"

DotContext currentDotContext() {
    DotContext c;
    c.plane = currentStampPlane();
    c.m = _UseScale ? 3 : 1;
    c.mInverse = 1 / c.m;
    // The dots read the intensity over the source: a dot that lands in the planes may start beyond them.
    const PlaneFrame source = sourceFrame();
    c.distance = intensityOverSource();
    c.width = _sourceWidth;
    c.height = _sourceHeight;
    c.originI = source.x0;
    c.originJ = source.y0;
    const PlaneFrame canvas = planeFrame(_width, _height);
    c.pictureWidth = canvas.width;
    c.pictureHeight = canvas.height;
    c.iFirst = std::max(0, c.originI);
    c.jFirst = std::max(0, c.originJ);
    c.iEnd = int(std::min<int64_t>(c.pictureWidth, int64_t(c.originI) + c.width));
    c.jEnd = int(std::min<int64_t>(c.pictureHeight, int64_t(c.originJ) + c.height));
    c.indexOffset = -(int64_t(c.originJ) * c.width + c.originI);
    c.tIntensity = _tIntensity;
    c.roughness = _RoughnessIntensity;
    c.polar = _RoughnessPolar != 0;
    c.dashes = _Discontinuous != 1;
    return c;
}

bool fullScaleRelief() { return DialogActive == 0 || ScaleF == 1.0f; }

namespace {
// Bands of fewer rows than this share too little work to be worth a thread.
constexpr int kMinBandRows = 16;
}  // namespace

int patternBands(int rows) { return std::max(1, std::min(renderThreads(), rows / kMinBandRows)); }

namespace {

// The bands the strokes of a pattern are drawn in. Tall planes are cut into more bands than
// threads, up to four a thread, so that the others take over the bands of a thread that another
// program keeps off its core. Every band draws what reaches it of every stroke, so short bands
// repeat work: a preview's plane keeps one band a thread.
int strokeBands(int rows) {
    if (patternBands(rows) == 1) return 1;
    constexpr int kRowsPerExtraBand = 256;
    const int threads = renderThreads();
    const int wanted = std::max(threads, std::min(4 * threads, rows / kRowsPerExtraBand));
    return std::max(1, std::min(wanted, rows / kMinBandRows));
}

}  // namespace

bool DotWidth::finite() const { return std::isfinite(k1) && std::isfinite(k0) && std::isfinite(W0); }

float DotWidth::radiusBound(const DotContext& c) const {
    // The fractal noise stays within +-1.3, so the roughness factor within 1 + 2.3 |intensity|.
    const double rough = c.roughness != 0 ? 1 + 2.5 * std::fabs(double(c.roughness)) : 1;
    const double q = 0.5 * (std::fabs(double(k1)) + std::fabs(double(k0) + 0.5)) * std::fabs(double(W0)) * rough;
    const double cap = double(c.plane.pictureWidth()) + double(c.plane.pictureHeight());
    return float(q <= cap ? q : cap);
}

float displacementBound(const DotContext& c, bool wavy, float A, float N, float R, bool jr) {
    double d = (wavy ? std::fabs(double(A)) : 0) + 0.25 * std::fabs(double(N));
    if (c.tIntensity != 0) d += 1.5 * std::fabs(double(c.tIntensity));
    if (jr) d += 0.25 * std::fabs(double(N)) + std::fabs(double(R));
    return d <= kReachCap ? float(d) : kReachCap;
}

bool everyOffsetLost(const DotContext& c, uint8_t waveKind, float A, float F, float h, float N, float R, bool jr) {
    if (!std::isfinite(N) || (jr && !std::isfinite(R)) || (c.tIntensity != 0 && !std::isfinite(c.tIntensity)))
        return true;
    const bool waveMultiplies = waveKind >= 1 && waveKind <= 7 && waveKind != 4;
    return waveMultiplies && !(std::isfinite(A) && std::isfinite(F) && std::isfinite(h));
}

uint64_t dotsAlong(float walk, float step) {
    uint64_t k = std::max<uint64_t>(1, uint64_t(std::ceil(double(walk) / step)));
    while (k > 1 && !(float(k - 1) * step < walk)) --k;
    while (float(k) * step < walk) ++k;
    return k;
}

namespace {

// The lines and radii a layer draws at most; every setting of the dialog needs far fewer, so these
// only bound a render whose settings came from outside the dialog's ranges.
constexpr int kMaxStrokes = 1 << 20;

// Clears rows [rowBegin, rowEnd) of a plane.
void clearRows(const StampPlane& plane, int rowBegin, int rowEnd) {
    if (!plane.data || rowEnd <= rowBegin) return;
    const size_t W = size_t(std::max(plane.width, 0));
    std::memset(plane.data + size_t(rowBegin) * W, 0, size_t(rowEnd - rowBegin) * W);
}

// Clears a plane cut into `bands` bands of rows, each band by the thread that draws it later.
void clearBands(const StampPlane& plane, int bands) {
    auto row = [&](int b) { return int(int64_t(std::max(plane.height, 0)) * b / bands); };
    parallelBands(bands, bands, [&](int64_t b) { clearRows(plane, row(int(b)), row(int(b) + 1)); });
}

// A progress report that the drawing of a pattern makes before one of its strokes.
struct Progress {
    bool report = false;
    float done = 0, total = 0;
};

// Progress when trunc(value) is a multiple of 5, else none. Values stay finite and within the
// host's integers whatever the settings.
Progress progressAtMultiplesOfFive(double value, double done, double total) {
    if (!std::isfinite(value)) return {};
    // fmod(whole, 5) == 0 by the integer where it holds one (every drawer's value does): a
    // pattern asks once a stroke, on the thread that hands the strokes out.
    const double whole = std::trunc(value);
    if (std::fabs(whole) < 0x1p53 ? int64_t(whole) % 5 != 0 : std::fmod(whole, 5.0) != 0) return {};
    auto bounded = [](double v) { return float(std::isfinite(v) ? std::clamp(v, 0.0, 1073741824.0) : 0.0); };
    return {true, bounded(done), bounded(total)};
}

// Strokes worked out ahead of drawing at most; longer patterns are drawn in batches of this many.
constexpr size_t kBatchStrokes = 4096;
// Planes of at most this many pixels may have their dots recorded ahead (a few bytes a pixel at
// the densest settings).
constexpr int64_t kRecordedPlanePixels = int64_t(1) << 23;

// The strokes of one pattern in the order the drawers take them (and so take their random draws),
// worked out ahead and drawn in batches. With one thread the strokes are drawn one after the other
// into the whole plane. With several, the plane is cut into bands of rows, one per thread, and
// every thread draws every stroke of the batch but only the dots that reach its band, clipped to
// it: no byte is written by two threads, and as dots combine by their maximum the plane is the
// same whatever the order. On a small plane cut a band a thread the bands are short beside a
// stroke's reach, and a dot would be worked out by every band it might reach: there the dots are
// worked out once, stroke by stroke, and then stamped band by band. Each stroke starts at its own
// position of the random sequence, the sum of the draws of the strokes before it, which the
// stroke's geometry alone decides: the strokes are the picture's, so a region draws with the draws
// of the whole picture. Progress is reported by the thread of the first band, before each stroke,
// as the one-thread drawing reports it; where that band would run ahead, by the calling thread as
// far as the bands done have come, and at the end of each batch.
class PatternPainter {
    // A thread's recorded dots, a list for each stamping band.
    using DotBins = std::vector<std::vector<ConeStamper::Dot>>;

public:
    explicit PatternPainter(const DotContext& ctx) : ctx_(ctx), position_(engineRandom().position()) {
        strokes_.clear();
        lineArgs_.clear();
        rings_.clear();
        bands_ = strokeBands(ctx.plane.height);
        recording_ = bands_ > 1 && bands_ <= renderThreads() &&
                     int64_t(ctx.plane.width) * ctx.plane.height <= kRecordedPlanePixels;
        // Recorded dots are kept by the band they reach, so that bands cost no scan of other
        // bands' dots and can be short: a thread's core that another program (or the host of a
        // virtual machine) slows then holds up a small share of the stamping, not an eighth of it.
        // Two a thread: more bands cut more dots in two at their edges (the heavy preview's
        // stamping, quiet and with a core busy, measured faster with two than with four or eight).
        if (recording_)
            stampBands_ = std::max(bands_, std::min({2 * renderThreads(), ctx.plane.height / kMinBandRows, 4096}));
        // With several bands each thread clears its band as it starts drawing (one team, not two).
        if (bands_ == 1) clearRows(ctx_.plane, 0, ctx_.plane.height);
        else uncleared_ = true;
    }
    ~PatternPainter() {
        flush();
        engineRandom().seek(position_);
    }

    void progress(const Progress& p) {
        if (p.report) add({Stroke::Report, p, 0});
    }
    void line(const LineDrawArgs& args) {
        lineArgs_.push_back(args);
        // Room for the walks here: the last batch is drawn by the destructor, which must not throw.
        if (lines_.size() < lineArgs_.size()) lines_.resize(lineArgs_.capacity());
        if (recording_ && lineReaches_.size() < lineArgs_.size()) lineReaches_.resize(lineArgs_.capacity());
        add({Stroke::Line, {}, uint32_t(lineArgs_.size() - 1)});
    }
    void ring(const RingDrawArgs& args) {
        rings_.push_back(ringWalk(args, ctx_));
        add({Stroke::Ring, {}, uint32_t(rings_.size() - 1)});
    }

private:
    struct Stroke {
        enum Kind : uint8_t { Report, Line, Ring } kind;
        Progress progress;
        uint32_t index;      // into lineArgs_ and lines_, or rings_
        uint64_t start = 0;  // first random draw
    };

    // A painter's lists, kept by its thread from one pattern to the next (a thread paints one
    // pattern at a time): a preview paints a pattern an ink, and fresh lists cost more in the first
    // touch of their memory than the work they hold.
    struct Lists {
        std::vector<Stroke> strokes;
        std::vector<LineDrawArgs> lineArgs;
        std::vector<LineWalk> lines;       // the batch's walks first; never shorter than lineArgs
        std::vector<uint8_t> lineReaches;  // likewise, while recording
        std::vector<RingWalk> rings;
        std::vector<uint16_t> bandOfRow;
        std::vector<uint32_t> reaching;
    };
    static Lists& threadLists() {
        thread_local Lists lists;
        return lists;
    }

    void add(const Stroke& s) {
        strokes_.push_back(s);
        if (strokes_.size() >= kBatchStrokes) flush();
    }

    // The first row of drawing band b (the bands one size) and of stamping band b (the bands
    // shrinking from the first to the last, so that the threads finish together).
    int bandRow(int b) const { return int(int64_t(ctx_.plane.height) * b / bands_); }
    int stampRow(int b) const { return int(shrinkingBandStart(ctx_.plane.height, stampBands_, b)); }
    // The plane's rows [from, to).
    StampPlane rows(int from, int to) const {
        StampPlane p = ctx_.plane;
        p.rowBegin = from;
        p.rowEnd = to;
        return p;
    }

    void draw(const Stroke& s, ConeStamper& stamper, bool reporting) {
        switch (s.kind) {
            case Stroke::Report:
                if (reporting) SETPROGRESSOR(s.progress.done, s.progress.total);
                break;
            case Stroke::Line: drawLineWalk(lines_[s.index], ctx_, s.start, stamper); break;
            case Stroke::Ring: drawRingWalk(rings_[s.index], ctx_, s.start, stamper); break;
        }
    }

    // The batch's line walks, and whether each can reach the plane where dots are recorded, on
    // every thread: the strokes are handed out on this one, and the walks do not depend on order.
    void walkLines() {
        constexpr double kWalkPixels = 256;  // a walk and its reach cost about 60 ns
        parallelRows(int64_t(lineArgs_.size()), kWalkPixels, [&](int64_t i0, int64_t i1) {
            for (size_t i = size_t(i0); i < size_t(i1); ++i) {
                lines_[i] = lineWalk(lineArgs_[i], ctx_);
                if (recording_) lineReaches_[i] = lineWalkReaches(lines_[i], ctx_.plane);
            }
        });
    }

    void flush() {
        walkLines();
        if (bands_ == 1) {
            ConeStamper stamper(ctx_.plane);
            for (const Stroke& s : strokes_) {
                if (s.kind == Stroke::Ring)
                    position_ += drawRingInOrder(rings_[s.index], ctx_, position_, stamper, true);
                else {
                    draw({s.kind, s.progress, s.index, position_}, stamper, true);
                    if (s.kind == Stroke::Line) position_ += lines_[s.index].draws();
                }
            }
        } else if (!strokes_.empty() || uncleared_) {
            for (Stroke& s : strokes_) {
                s.start = position_;
                if (s.kind == Stroke::Line) position_ += lines_[s.index].draws();
                if (s.kind == Stroke::Ring) position_ += rings_[s.index].draws();
            }
            const bool clearing = uncleared_;
            uncleared_ = false;
            // Without the memory for the lists the batch is drawn band by band.
            const bool recorded = recording_ && recordDots();
            // With a band a thread, band 0 (the calling thread's) keeps pace with the others and
            // reports as it draws. With more bands than threads, or dots recorded ahead, it would
            // run ahead: the calling thread reports, after each band it draws, as far as the bands
            // done so far have come.
            const bool bandZeroReports = !recorded && bands_ <= renderThreads();
            const int bands = recorded ? stampBands_ : bands_;
            std::vector<Progress> reports;
            if (!bandZeroReports)
                for (const Stroke& s : strokes_)
                    if (s.kind == Stroke::Report) reports.push_back(s.progress);
            std::atomic<int> bandsDone{0};
            size_t reported = 0;
            const std::thread::id caller = std::this_thread::get_id();
            auto firstRow = [&](int b) { return recorded ? stampRow(b) : bandRow(b); };
            parallelBands(bands, renderThreads(), [&](int64_t band64) {
                const int b = int(band64);
                if (clearing) clearRows(ctx_.plane, firstRow(b), firstRow(b + 1));
                ConeStamper stamper(rows(firstRow(b), firstRow(b + 1)));
                if (recorded) {
                    for (const DotBins* bins : recorded_) stamper.replay((*bins)[size_t(b)]);
                } else {
                    const bool reporting = bandZeroReports && b == 0;
                    for (const Stroke& s : strokes_) draw(s, stamper, reporting);
                }
                const size_t done = size_t(bandsDone.fetch_add(1) + 1);
                if (bandZeroReports || std::this_thread::get_id() != caller) return;
                const size_t upTo = reports.size() * done / size_t(bands);
                if (upTo > reported) {
                    reported = upTo;
                    SETPROGRESSOR(reports[upTo - 1].done, reports[upTo - 1].total);
                }
            });
            // The batch is drawn: its last report is due.
            if (reported < reports.size()) SETPROGRESSOR(reports.back().done, reports.back().total);
        }
        strokes_.clear();
        lineArgs_.clear();
        rings_.clear();
    }

    // Works out the dots of every stroke of the batch once, the strokes taken one at a time by
    // whichever thread is free, each thread keeping its dots in lists of its own, one for each
    // stamping band a dot reaches; false when a list could not grow.
    bool recordDots() {
        static std::atomic<uint64_t> batches{0};
        const uint64_t batch = batches.fetch_add(1) + 1;
        const int bands = stampBands_;
        // Only strokes that can reach the plane are handed out: most of a region's strokes lie
        // elsewhere in the picture, and a claim on the shared counter costs more than passing
        // one over.
        try {
            bandOfRow_.resize(size_t(std::max(ctx_.plane.height, 0)));
            reaching_.clear();
            for (size_t i = 0; i < strokes_.size(); ++i) {
                const Stroke& s = strokes_[i];
                const bool passedOver = s.kind == Stroke::Line && !lineReaches_[s.index];
                if (s.kind != Stroke::Report && !passedOver) reaching_.push_back(uint32_t(i));
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int b = 0; b < bands; ++b)
            std::fill(bandOfRow_.begin() + stampRow(b), bandOfRow_.begin() + stampRow(b + 1), uint16_t(b));
        recorded_.assign(size_t(renderThreads()), nullptr);
        std::atomic<int> lists{0};
        std::atomic<bool> failed{false};
        parallelBands(int64_t(reaching_.size()), renderThreads(), [&](int64_t i) {
            const Stroke& s = strokes_[reaching_[size_t(i)]];
            if (failed.load(std::memory_order_relaxed)) return;
            thread_local std::vector<ConeStamper::Dot> tDots;  // the stroke's dots
            thread_local DotBins tBins;
            thread_local uint64_t tBatch = 0;
            try {
                if (tBatch != batch) {
                    tBatch = batch;
                    tBins.resize(size_t(bands));
                    for (std::vector<ConeStamper::Dot>& bin : tBins) bin.clear();
                    recorded_[size_t(lists.fetch_add(1))] = &tBins;
                }
                tDots.clear();
                ConeStamper recorder(ctx_.plane);
                recorder.record(&tDots);
                draw(s, recorder, false);
                for (const ConeStamper::Dot& dot : tDots) {
                    // Rows y - (n - 1) .. y + (n - 1) of the picture, held to the plane's.
                    const int64_t y = int64_t(dot.y) - ctx_.plane.originY, reach = dot.n - 1;
                    const int64_t top = std::max<int64_t>(y - reach, 0);
                    const int64_t bottom = std::min<int64_t>(y + reach, int64_t(ctx_.plane.height) - 1);
                    if (top > bottom) continue;
                    for (size_t b = bandOfRow_[size_t(top)], last = bandOfRow_[size_t(bottom)]; b <= last; ++b)
                        tBins[b].push_back(dot);
                }
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        });
        recorded_.resize(size_t(lists.load()));
        if (failed) {
            for (DotBins* bins : recorded_) DotBins().swap(*bins);
            return false;
        }
        return true;
    }

    const DotContext& ctx_;
    uint64_t position_;  // the random draw the next stroke begins with
    int bands_ = 1;
    int stampBands_ = 1;  // the bands recorded dots are stamped in
    Lists& lists_ = threadLists();
    std::vector<uint16_t>& bandOfRow_ = lists_.bandOfRow;  // the stamping band of each row of the plane
    std::vector<uint32_t>& reaching_ = lists_.reaching;    // the strokes of the batch that can reach the plane
    // Short bands (a preview's plane, a band a thread) would each work out every dot that reaches
    // them, a dot near a band's edge twice: the dots are worked out once and then stamped by band.
    bool recording_ = false;
    std::vector<DotBins*> recorded_;  // the threads' lists of the batch
    bool uncleared_ = false;          // the bands are cleared by the first drawing team
    std::vector<Stroke>& strokes_ = lists_.strokes;
    std::vector<LineDrawArgs>& lineArgs_ = lists_.lineArgs;
    std::vector<LineWalk>& lines_ = lists_.lines;
    std::vector<uint8_t>& lineReaches_ = lists_.lineReaches;
    std::vector<RingWalk>& rings_ = lists_.rings;
};

// Lines (geometries 0-7): parallel at angle a, laid out about the centre of the picture's plane
// (W x H), whatever part of it the planes hold.
void renderLines(PatternPainter& painter, uint8_t g, int ink, float D, float O, int W, int H, float sa, float ca,
                 LineDrawArgs line) {
    // The extent covers the plane along and across the lines at any angle, with room for the
    // waves; far beyond the dialog's amplitudes it stops at a size that still covers the plane.
    float X = (1 + std::fabs(sa * ca)) * float(std::max(W, H));
    if (g >= 1) X = X + 4 * std::fabs(line.A);
    const float extentCap = 4.0f * (float(W) + float(H)) + 16384.0f;
    if (!(X <= extentCap)) X = extentCap;
    const int E = int(X);

    const float inks = _iNPal >= 2 ? float(ink) : 1.0f;
    const float t0 = O * inks - (g != 0 ? std::fabs(line.A) : 0.0f);
    if (float(E) < t0) return;

    const float halfW = float(W) / 2, halfH = float(H) / 2, halfE = float(E) / 2;

    for (int n = 0; n < kMaxStrokes; ++n) {
        const float t = t0 + float(n) * D;
        if (!(t <= float(E))) break;
        painter.progress(progressAtMultiplesOfFive(t, std::trunc(double(t)) + double(E) * ink, double(_iNPal) * E));
        const float u = t - halfE;
        line.x0 = halfW - ca * halfE - sa * u;
        line.y0 = halfH - sa * halfE + ca * u;
        line.x1 = halfW + ca * halfE - sa * u;
        line.y1 = halfH + sa * halfE + ca * u;
        line.refX = line.x0;
        line.refY = line.y0;
        painter.line(line);
    }
}

// A radius beyond which no outline can bring a dot onto the W x H plane: the farthest point of the
// plane from the centre, plus the largest displacement and dot the drawers follow, over the
// fraction of the radius at which the outline comes nearest the centre (a box's sides lie r / sqrt 2
// from its centre; a star's edges, between radii r and rho r at least 22.5 degrees apart, no
// nearer than sin 22.5 rho / (1 + rho) r). The dialog's settings always end their loop before it;
// only far-out amplitudes or point factors reach it. A star whose point factor is not finite has
// no drawable edge at all.
float lastReachingRadius(uint8_t g, float cx, float cy, int W, int H, float D, float pointFactor) {
    const double far = std::hypot(std::max(std::fabs(double(cx)), std::fabs(double(W) - cx)),
                                  std::max(std::fabs(double(cy)), std::fabs(double(H) - cy)));
    const double reach = far + kReachCap + double(W) + double(H);
    double nearest = 1;
    if (g >= 41) {
        if (!std::isfinite(pointFactor)) return 0;
        const double rho = std::fabs((double(pointFactor) + 1) * 0.75 + 1);
        nearest = 0.38 * rho / (1 + rho);
    } else if (g >= 28) {
        nearest = 1 / 1.4142135;
    }
    if (!(nearest > 1e-3)) return std::numeric_limits<float>::infinity();
    const double last = reach / nearest + 2 * double(D);
    return last < 3e38 ? float(last) : std::numeric_limits<float>::infinity();
}

}  // namespace

PatternQuantities patternQuantities(const PatternLayerParams& p, float m) {
    PatternQuantities q;
    const bool big = p.Big != 0;
    const float root = std::sqrt(p.Wdt / 100);
    q.S0 = p.Sps / 2.5f / ScaleF;
    q.w = root * 10 / ScaleF * m;
    q.D = std::max(1.0f, (q.S0 + (big ? 0.0f : 0.25f * root * 10 / ScaleF)) * m);
    q.A = p.Amp / ScaleF * m;
    q.F = p.Frq / 500 * ScaleF / m;
    q.R = p.Rlf / 10 / ScaleF * m;
    q.O = -(p.Ofs / ScaleF * m) * q.D / 100;
    q.c = std::max(0.0f, p.Cnr / 100);
    q.cw = q.w * p.Cnr / 100;
    q.T = p.Tsh / 100;
    q.h = p.Sft / 100;
    q.N = p.Nis / 3;
    q.a = p.Ang * 3.141592f / 180;
    q.B = p.Lkw ? q.D : 2 * q.w;
    // CnY grows upward, plane rows downward; the centre lies in the picture, whatever part of it
    // the planes hold.
    q.cx = float((double(p.CnX / 200) + 0.5) * _widthIn / ScaleF) * m;
    q.cy = float((double(-p.CnY / 200) + 0.5) * _heightIn / ScaleF) * m;
    return q;
}

bool RenderPattern(int layer, int ink) {
    if (!_bytePattern) return false;
    if (!gParams || layer < 0 || layer > 1) return false;
    const PatternLayerParams& p = gParams->layer[layer];
    const uint8_t g = p.Gmt;
    const bool big = p.Big != 0;

    _UseScale = _byteScale ? 1 : 0;
    const float m = _UseScale ? 3.0f : 1.0f;
    const PatternQuantities q = patternQuantities(p, m);
    if (!big) {
        _DiscontinuousStep = (p.DcL / 10 + 0.5f) * q.S0;
        _Discontinuous = p.Dcn / -100 + 1;
        _DiscontinuousRandom = p.DcR / 3000;
        _DiscontinuousShift = p.DcS / ScaleF;
        _DiscontinuousStep1 = _Discontinuous * _DiscontinuousStep;
    } else {
        _Discontinuous = 1;
    }
    // The layout is the picture's: its pattern plane is W x H.
    const StampPlane plane = currentStampPlane();
    const int W = plane.pictureWidth(), H = plane.pictureHeight();

    const float sa = std::sin(q.a), ca = std::cos(q.a);

    if (g >= 45) {
        clearBands(plane, patternBands(plane.height));
        DrawSurfacePattern({.cx = q.cx, .cy = q.cy, .w = q.w, .S0 = q.S0, .geometry = g, .cw = q.cw, .c = q.c,
                            .T = q.T, .O = q.O, .h = q.h, .R = q.R, .ink = ink, .Q = p.Frq * ScaleF / 10, .N = q.N,
                            .inv = p.Inv});
        return true;
    }

    const DotContext ctx = currentDotContext();
    PatternPainter painter(ctx);
    if (g <= 7) {
        renderLines(painter, g, ink, q.D, q.O, W, H, sa, ca,
                    {.c = q.c, .cw = q.cw, .step = big ? q.B : 0, .kind = g, .A = q.A, .F = q.F, .h = q.h,
                     .R = q.R, .cosA = ca, .sinA = sa, .w = q.w, .T = q.T, .N = q.N});
        return true;
    }

    // Rings, spirals, boxes and stars: one outline per radius, from the plane's nearest point.
    const float cx = q.cx, cy = q.cy;
    const float dx = cx < 0 ? -cx : cx > float(W) ? cx - float(W) : 0.0f;
    const float dy = cy < 0 ? -cy : cy > float(H) ? cy - float(H) : 0.0f;
    const float halfW = float(W) / 2, halfH = float(H) / 2;
    const float Hd = std::sqrt(halfW * halfW + halfH * halfH);
    const float Dc2 = (halfW - cx) * (halfW - cx) + (halfH - cy) * (halfH - cy);
    float Rmax;
    if (g <= 27) {
        Rmax = Hd + std::sqrt(Dc2);
    } else {
        Rmax = std::sqrt(2 * Dc2) + (q.a != 0 ? 1.4142135f * Hd : Hd);
        if (g != 28) Rmax = Rmax + std::fabs(q.A);
    }
    if (g >= 18) Rmax = Rmax + q.D;
    Rmax = BoxPatternLastRadius(Rmax, g, q.a, cx, cy, W, H, q.A, q.D);
    const float r0 = std::sqrt(dx * dx + dy * dy) + std::fabs(q.O) * (_iNPal >= 2 ? float(ink) : 1.0f);
    if (Rmax <= r0) return true;
    Rmax = std::min(Rmax, lastReachingRadius(g, cx, cy, W, H, q.D, p.Amp / 100));

    const uint8_t ringKind = g >= 18 ? uint8_t(g - 18) : uint8_t(g - 8);
    RingDrawArgs ring{.cx = cx, .cy = cy, .c = q.c, .cw = q.cw, .big = uint8_t(p.Big), .spiral = uint8_t(g >= 18),
                      .B = q.B, .a = q.a, .kind = ringKind, .A = q.A,
                      .freq = ringKind == 5 || ringKind == 6 ? q.F : ScaleF * p.Frq, .h = q.h, .R = q.R, .w = q.w,
                      .T = q.T, .N = q.N};
    // Boxes take their wave; stars the full code and the unscaled point factor.
    const bool star = g >= 41;
    BoxStarDrawArgs box{.cx = cx, .cy = cy, .c = q.c, .cw = q.cw, .big = uint8_t(p.Big), .B = q.B, .a = q.a,
                        .kind = star ? g : uint8_t(g - 28), .A = star ? p.Amp / 100 : q.A,
                        .freq = g <= 35 ? q.F : ScaleF * p.Frq, .h = q.h, .R = q.R, .w = q.w, .T = q.T, .N = q.N};

    for (int n = 0; n < kMaxStrokes; ++n) {
        const float r = r0 + float(n) * q.D;
        if (!(r < Rmax)) break;
        painter.progress(progressAtMultiplesOfFive(r, std::trunc(double(r)) + double(ink) * Rmax,
                                                   double(_iNPal) * std::trunc(double(Rmax))));
        if (g <= 27) {
            ring.r = r;
            painter.ring(ring);
        } else {
            box.r = r;
            LineDrawArgs sides[kMaxOutlineStrokes];
            const int count = star ? starEdges(box, sides) : boxSides(box, sides);
            for (int k = 0; k < count; ++k) painter.line(sides[k]);
        }
    }
    return true;
}
