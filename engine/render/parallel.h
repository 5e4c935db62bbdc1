// How the engine shares a stage's work between threads: one small pool of our own.
//
// A job is cut into chunks that the calling thread and the pool's helpers claim from one atomic
// counter, so a thread that another program keeps off its core costs only the chunks it took,
// and a helper that wakes after the last chunk was claimed finds nothing and holds nobody: the
// job ends when every chunk is done, not when every thread has checked in. Helpers spin a short
// while after a job, then sleep on a futex, so they give their core back between renders.
// The first chunk of every job is the caller's (a stage's progress reports come from its first
// band). Nested calls (from inside a chunk) and calls from a second thread while a job runs are
// done by the calling thread alone.
//
// How finely a stage's rows are cut and how many threads it wakes is decided here, from the
// work a row holds, not in the stages. The cut never changes a byte: every stage writes only its
// own rows (or bands), whatever thread runs them.
//
// A stage that cuts its own bands (the blur, the distance transform, the double edge) pays for
// each band (the window's rows above and below it read again, its halo, the transform's early
// rows), so it cuts as few as keep the threads busy: it sizes its cut by the team the pool would
// wake for its work (teamFor, from the work as parallelRows counts it) and hands the bands and
// that team to parallelBands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The threads a render may use: OpenMP's setting (OMP_NUM_THREADS, omp_set_num_threads), so that
// the host program's --threads and the benchmarks' counts keep one knob for everything.
int renderThreads();

// True on the helper threads of the pool and inside any chunk, where the stage timers stay out.
bool inParallelWork();

// A pixel of a noise stage (the coverage pattern, the rough and double edges) costs about as
// much as this many pixels of simple per-pixel work.
inline constexpr double kNoisePixelCost = 16;

// The first row of band b when `rows` rows are cut into `bands` bands that shrink from the first
// to the last (from about seven times the last's size down, with many bands): the threads claim
// them in order, so the large bands keep every thread busy and the small ones at the end let them
// finish together, however fast each one's core turns out to be. b = bands gives rows; with at
// least as many rows as bands, every band has a row.
inline int64_t shrinkingBandStart(int64_t rows, int64_t bands, int64_t b) {
    if (b >= bands) return rows;
    // Band i weighs bands - i + k: the weights before band b sum to b (bands + k) - b (b - 1) / 2.
    const double k = double(bands) / 8 + 1;
    auto before = [&](double n) { return n * (double(bands) + k) - n * (n - 1) / 2; };
    const int64_t start = int64_t(double(rows) * before(double(b)) / before(double(bands)));
    if (rows < bands) return start;
    return start < b ? b : start > rows - (bands - b) ? rows - (bands - b) : start;
}

namespace parallel_detail {

using ChunkFn = void (*)(const void* context, int64_t begin, int64_t end);

// Runs fn over [first, last) in chunks of `grain`, on the caller and at most `helpers` others;
// `shrinking`: as many chunks, shrinking from the first to the last (shrinkingBandStart).
void run(int64_t first, int64_t last, int64_t grain, int helpers, bool shrinking, ChunkFn fn, const void* context);

template <class Fn>
void callChunk(const void* context, int64_t begin, int64_t end) {
    (*static_cast<const Fn*>(context))(begin, end);
}

template <class Fn>
void runWith(int64_t first, int64_t last, int64_t grain, int helpers, const Fn& fn, bool shrinking = false) {
    run(first, last, grain, helpers, shrinking, &callChunk<Fn>, &fn);
}

}  // namespace parallel_detail

// The threads (the caller among them) worth waking for `work` pixels of simple per-pixel work: 1
// below 65536 pixels, inside a chunk or on one thread; then one per 16384 pixels up to
// renderThreads().
int teamFor(double work);

// Rows [0, rows), each about `pixelsPerRow` pixels of simple per-pixel work: fn(begin, end) on
// runs of whole rows, shrinking from the first run to the last. Small jobs (a preview's planes)
// run on fewer threads or on the caller alone.
template <class Fn>
void parallelRows(int64_t rows, double pixelsPerRow, const Fn& fn) {
    if (rows <= 0) return;
    // Chunks of at least this much work keep the counter's traffic and the start of each chunk
    // (row pointers, a scratch row) small beside the work; eight chunks a thread or more let the
    // others take over a slow thread's share.
    constexpr double kChunkPixels = 16384, kChunksPerThread = 8;
    const double work = double(rows) * (pixelsPerRow > 1 ? pixelsPerRow : 1);
    const int threads = teamFor(work);
    if (threads <= 1) {
        fn(int64_t(0), rows);
        return;
    }
    const double perRow = work / double(rows);
    double grain = double(rows) / (kChunksPerThread * threads);
    if (grain < kChunkPixels / perRow) grain = kChunkPixels / perRow;
    parallel_detail::runWith(0, rows, grain < 1 ? 1 : int64_t(grain + 0.5), threads - 1, fn, true);
}

// The bytes (or pixels) [0, count) of a flat plane, as runs: fn(begin, end).
template <class Fn>
void parallelSpan(size_t count, const Fn& fn) {
    constexpr int64_t kBlock = 4096;
    const int64_t blocks = int64_t((count + kBlock - 1) / kBlock);
    parallelRows(blocks, double(kBlock), [&](int64_t b0, int64_t b1) {
        const size_t end = size_t(b1 * kBlock) < count ? size_t(b1 * kBlock) : count;
        // A copy of its own: the loop's pointers are then this chunk's values, which its stores
        // cannot change, and the loop runs many bytes to an instruction; through the shared
        // function object every store could, and it ran one byte at a time.
        Fn body = fn;
        body(size_t(b0 * kBlock), end);
    });
}

// Bands [0, bands) that a stage has cut itself (each with work of its own, done whole by one
// thread): fn(band), on at most `threads` threads at a time.
template <class Fn>
void parallelBands(int64_t bands, int threads, const Fn& fn) {
    if (bands <= 0) return;
    if (threads > renderThreads()) threads = renderThreads();
    if (threads > bands) threads = int(bands);
    if (threads <= 1) {
        for (int64_t b = 0; b < bands; ++b) fn(b);
        return;
    }
    parallel_detail::runWith(0, bands, 1, threads - 1, [&](int64_t b0, int64_t b1) {
        for (int64_t b = b0; b < b1; ++b) fn(b);
    });
}
