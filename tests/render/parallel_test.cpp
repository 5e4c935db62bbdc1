// The engine's pool: every row of a job done exactly once, whatever the thread count and size; a
// job on n threads never runs on more; the first band is the caller's; calls from inside a
// chunk and from a second thread at once still finish whole.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/render/parallel.h"

namespace {

struct ThreadCount {
    explicit ThreadCount(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
    int saved;
};

// How often each row was visited; rows outside [0, rows) count as faults.
struct Visits {
    explicit Visits(int64_t rows) : count(size_t(rows)) {}
    void add(int64_t begin, int64_t end) {
        if (begin < 0 || end > int64_t(count.size()) || begin >= end) {
            ++faults;
            return;
        }
        for (int64_t y = begin; y < end; ++y) ++count[size_t(y)];
    }
    bool once() const {
        for (const auto& c : count)
            if (c != 1) return false;
        return faults == 0;
    }
    std::vector<std::atomic<int>> count;
    std::atomic<int> faults{0};
};

TEST(ParallelRows, EveryRowOnceOnAnyThreadCountAndSize) {
    struct Case {
        int64_t rows;
        double pixelsPerRow;
    };
    // Serial sizes, a preview's rows, a 12 MP plane, one huge row, a few long rows, many short rows.
    const Case cases[] = {{1, 10}, {7, 100}, {450, 600}, {3000, 4000}, {1, 1e9}, {5, 1e7}, {3000000, 1}};
    for (int threads : {1, 2, 3, 8, 13}) {
        const ThreadCount team(threads);
        for (const Case& c : cases) {
            Visits visits(c.rows);
            parallelRows(c.rows, c.pixelsPerRow, [&](int64_t b, int64_t e) { visits.add(b, e); });
            EXPECT_TRUE(visits.once()) << c.rows << " rows of " << c.pixelsPerRow << " on " << threads << " threads";
        }
        for (size_t n : {size_t(0), size_t(1), size_t(4095), size_t(4097), size_t(10000000)}) {
            std::atomic<size_t> sum{0};
            std::atomic<int> bad{0};
            parallelSpan(n, [&](size_t b, size_t e) {
                if (b >= e || e > n || b % 4096 != 0) ++bad;
                sum += e - b;
            });
            EXPECT_EQ(sum, n) << n << " on " << threads;
            EXPECT_EQ(bad, 0);
        }
        // More bands than the claim word counts: they go in pairs.
        Visits bands(2100000);
        parallelBands(2100000, threads, [&](int64_t b) { bands.add(b, b + 1); });
        EXPECT_TRUE(bands.once()) << threads;
    }
}

TEST(ParallelBands, NoMoreThreadsThanAskedAndTheFirstBandIsTheCallers) {
    const ThreadCount team(8);
    for (int threads : {1, 2, 3}) {
        std::mutex lock;
        std::set<std::thread::id> seen;
        std::thread::id first;
        parallelBands(48, threads, [&](int64_t b) {
            // Long enough for every helper to wake and try for a seat.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::lock_guard<std::mutex> hold(lock);
            seen.insert(std::this_thread::get_id());
            if (b == 0) first = std::this_thread::get_id();
        });
        EXPECT_LE(int(seen.size()), threads);
        EXPECT_EQ(first, std::this_thread::get_id());
    }
}

TEST(ParallelBands, NestedAndConcurrentCallsFinishWhole) {
    const ThreadCount team(8);
    // A job started from inside a chunk runs on that thread alone, to its end.
    Visits inner(64 * 500);
    parallelBands(64, 8, [&](int64_t b) {
        parallelRows(500, 1e6, [&](int64_t y0, int64_t y1) { inner.add(b * 500 + y0, b * 500 + y1); });
    });
    EXPECT_TRUE(inner.once());
    // Two threads start jobs at the same time: one is the pool's, the other runs alone.
    for (int round = 0; round < 20; ++round) {
        Visits a(20000), b(20000);
        std::thread other([&] { parallelRows(20000, 1000, [&](int64_t y0, int64_t y1) { b.add(y0, y1); }); });
        parallelRows(20000, 1000, [&](int64_t y0, int64_t y1) { a.add(y0, y1); });
        other.join();
        ASSERT_TRUE(a.once() && b.once()) << "round " << round;
    }
}

TEST(ShrinkingBands, CoverTheRowsInOrderEachBandARowAndNoneLargerThanTheOneBefore) {
    for (const auto& [rows, bands] :
         {std::pair<int64_t, int64_t>{1428, 32}, {1428, 16}, {33, 32}, {32, 32}, {9000, 64}, {100, 1}, {5, 8}}) {
        SCOPED_TRACE(testing::Message() << rows << " rows, " << bands << " bands");
        EXPECT_EQ(shrinkingBandStart(rows, bands, 0), 0);
        EXPECT_EQ(shrinkingBandStart(rows, bands, bands), rows);
        int64_t previous = rows + 1;
        for (int64_t b = 0; b < bands; ++b) {
            const int64_t size = shrinkingBandStart(rows, bands, b + 1) - shrinkingBandStart(rows, bands, b);
            EXPECT_GE(size, rows >= bands ? 1 : 0);
            // Rounding moves a start by a row at most.
            EXPECT_LE(size, previous + 1);
            previous = size;
        }
    }
}

}  // namespace
