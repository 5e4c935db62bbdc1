#include "parallel.h"

#include <linux/futex.h>
#include <sched.h>
#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Below this much per-pixel work a job runs on the caller alone; a thread is woken for every
// further kPixelsPerThread. A stage of a 600 x 450 preview is about 270000 pixels of a few
// nanoseconds each: with helpers still spinning from the stage before, all of them pay.
constexpr double kSerialBelow = 65536, kPixelsPerThread = 16384;
// How long an idle helper spins for the next job before it sleeps, and the caller for the last
// chunks before it sleeps. The stages of one render follow each other within this, with serial
// stretches of some hundred microseconds between them, so helpers are not woken (10-30 us each,
// several hundred jobs a render) but find the next job spinning; renders do not follow within it.
// A spinning thread yields its core between rounds: on a busy desktop it holds no other program's
// thread, nor ours that holds a chunk, off the core.
constexpr auto kSpin = std::chrono::microseconds(1000);

thread_local bool tHelper = false;  // a helper thread of the pool
thread_local bool tInJob = false;   // running a chunk, or the caller of a running job

void futexWait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void futexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void relax() { __builtin_ia32_pause(); }

// Spins until pred() holds or kSpin has passed; true when it holds.
template <class Pred>
bool spinFor(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (pred()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return pred();
        sched_yield();
    }
}

// The job's claim word: [job 16 | seats 8 | next chunk 20 | chunks 20]. One compare-and-swap
// claims a chunk, and a helper's first chunk of a job also takes a seat, so a job never runs on
// more threads than it asked for. A chunk claimed is a chunk of the job now running (the word
// says so at the swap), and that job cannot end before the chunk is done: its fields stay valid.
constexpr int kCountBits = 20, kNextShift = 20, kSeatShift = 40, kJobShift = 48;
constexpr uint64_t kMask20 = (uint64_t(1) << 20) - 1;
constexpr int64_t kMostChunks = int64_t(kMask20);
constexpr int kMostHelpers = 255;

uint64_t chunksOf(uint64_t w) { return w & kMask20; }
uint64_t nextOf(uint64_t w) { return w >> kNextShift & kMask20; }
uint64_t seatsOf(uint64_t w) { return w >> kSeatShift & 0xff; }
uint64_t jobOf(uint64_t w) { return w >> kJobShift; }

class Pool {
public:
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(grow_);
            stop_.store(true);
            wake_.fetch_add(1);
            futexWake(wake_, kMostHelpers);
        }
        // A forked child has none of the helpers it copied the handles of: nothing to wait for.
        const bool mine = owner_ == getpid();
        for (std::thread& t : threads_) mine ? t.join() : t.detach();
    }

    void run(int64_t first, int64_t last, int64_t grain, int helpers, bool shrinking, parallel_detail::ChunkFn fn,
             const void* context) {
        if (grain < 1) grain = 1;
        int64_t chunks = (last - first + grain - 1) / grain;
        if (chunks > kMostChunks) {
            grain = (last - first + kMostChunks - 1) / kMostChunks;
            chunks = (last - first + grain - 1) / grain;
        }
        helpers = int(std::min<int64_t>({helpers, chunks - 1, kMostHelpers}));
        bool expected = false;
        if (helpers <= 0 || tInJob || !busy_.compare_exchange_strong(expected, true)) {
            for (int64_t at = first; at < last; at += grain) fn(context, at, std::min(last, at + grain));
            return;
        }
        helpers = std::min(helpers, ensureHelpers(helpers));

        fn_ = fn;
        context_ = context;
        first_ = first;
        last_ = last;
        grain_ = grain;
        chunks_ = shrinking ? chunks : 0;
        done_.store(0, std::memory_order_relaxed);
        job_ = (job_ + 1) & 0xffff;
        // Chunk 0 is the caller's own (see parallel.h); the others are there to claim.
        claim_.store(uint64_t(job_) << kJobShift | uint64_t(helpers) << kSeatShift | uint64_t(1) << kNextShift |
                         uint64_t(chunks),
                     std::memory_order_release);
        wake_.fetch_add(1);
        if (sleepers_.load() > 0) futexWake(wake_, helpers);

        tInJob = true;
        runChunk(0);
        int64_t chunk;
        uint32_t mine = 1;
        while (claim(false, chunk)) {
            runChunk(chunk);
            ++mine;
        }
        finish(mine);
        const uint32_t total = uint32_t(chunks);
        if (!spinFor([&] { return done_.load(std::memory_order_acquire) == total; })) {
            callerWaits_.store(1);
            for (uint32_t d; (d = done_.load()) != total;) futexWait(done_, d);
            callerWaits_.store(0);
        }
        tInJob = false;
        busy_.store(false, std::memory_order_release);
    }

private:
    // Starts helpers up to `wanted`; the number there is (fewer when a thread cannot be had).
    int ensureHelpers(int wanted) {
        if (started_.load(std::memory_order_acquire) >= wanted) return wanted;
        std::lock_guard<std::mutex> lock(grow_);
        owner_ = getpid();
        while (int(threads_.size()) < wanted) {
            try {
                threads_.emplace_back([this] { helperLoop(); });
            } catch (...) {
                break;
            }
        }
        started_.store(int(threads_.size()), std::memory_order_release);
        return int(threads_.size());
    }

    // Claims the next chunk of the running job; a helper's first chunk of a job takes a seat.
    bool claim(bool helper, int64_t& chunk) {
        uint64_t w = claim_.load(std::memory_order_acquire);
        for (;;) {
            if (nextOf(w) >= chunksOf(w)) return false;
            const bool seat = helper && !(seated_ && seatedJob_ == jobOf(w));
            if (seat && seatsOf(w) == 0) return false;
            const uint64_t to = w + (uint64_t(1) << kNextShift) - (seat ? uint64_t(1) << kSeatShift : 0);
            if (claim_.compare_exchange_weak(w, to, std::memory_order_acq_rel, std::memory_order_acquire)) {
                if (helper) {
                    seated_ = true;
                    seatedJob_ = jobOf(w);
                }
                chunk = int64_t(nextOf(w));
                return true;
            }
        }
    }

    void runChunk(int64_t chunk) {
        if (chunks_ > 0) {
            fn_(context_, first_ + shrinkingBandStart(last_ - first_, chunks_, chunk),
                first_ + shrinkingBandStart(last_ - first_, chunks_, chunk + 1));
            return;
        }
        const int64_t at = first_ + chunk * grain_;
        fn_(context_, at, std::min(last_, at + grain_));
    }

    // Counts `chunks` done; read before, the job's size is still this job's.
    void finish(uint32_t chunks) {
        const uint64_t total = chunksOf(claim_.load(std::memory_order_relaxed));
        if (done_.fetch_add(chunks, std::memory_order_acq_rel) + chunks == total && callerWaits_.load())
            futexWake(done_, 1);
    }

    void helperLoop() {
        tHelper = true;
        tInJob = true;
        // A helper that starts after the pool's end was called must see the end, not wait for
        // a wake-up that came before it: the end is checked with every wake-up count.
        uint32_t seen = wake_.load();
        for (;;) {
            if (!spinFor([&] { return wake_.load(std::memory_order_acquire) != seen || stop_.load(); })) {
                sleepers_.fetch_add(1);
                while (wake_.load() == seen && !stop_.load()) futexWait(wake_, seen);
                sleepers_.fetch_sub(1);
            }
            seen = wake_.load(std::memory_order_acquire);
            if (stop_.load()) return;
            int64_t chunk;
            while (claim(true, chunk)) {
                runChunk(chunk);
                finish(1);
            }
        }
    }

    // The running job, written by its caller before claim_ publishes it.
    parallel_detail::ChunkFn fn_ = nullptr;
    const void* context_ = nullptr;
    int64_t first_ = 0, last_ = 0, grain_ = 1;
    int64_t chunks_ = 0;  // shrinking chunks: their number; 0: chunks of grain_
    uint32_t job_ = 0;

    std::atomic<uint64_t> claim_{0};
    std::atomic<uint32_t> done_{0};         // chunks finished; the caller sleeps on it
    std::atomic<uint32_t> callerWaits_{0};  // the caller sleeps on done_
    std::atomic<uint32_t> wake_{0};         // bumped for every job; idle helpers sleep on it
    std::atomic<int> sleepers_{0};
    std::atomic<bool> busy_{false};  // a job is running
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    std::mutex grow_;
    std::vector<std::thread> threads_;
    pid_t owner_ = 0;  // the process that started the helpers

    // Per helper: the job it holds a seat in.
    static thread_local bool seated_;
    static thread_local uint64_t seatedJob_;
};

thread_local bool Pool::seated_ = false;
thread_local uint64_t Pool::seatedJob_ = 0;

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

int renderThreads() { return std::max(1, omp_get_max_threads()); }

bool inParallelWork() { return tHelper || tInJob; }

namespace parallel_detail {

void run(int64_t first, int64_t last, int64_t grain, int helpers, bool shrinking, ChunkFn fn, const void* context) {
    if (last <= first) return;
    pool().run(first, last, grain, helpers, shrinking, fn, context);
}

}  // namespace parallel_detail

int teamFor(double work) {
    const int width = renderThreads();
    if (width <= 1 || tInJob || work < kSerialBelow) return 1;
    const double wanted = work / kPixelsPerThread;
    return wanted >= double(width) ? width : std::max(2, int(wanted));
}
