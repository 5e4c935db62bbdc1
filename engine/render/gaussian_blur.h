// The separable Gaussian blur of the engine's byte planes (pattern, interference, emboss mask,
// iso lines, edges). A window of n taps spans +-3 standard deviations; the edges are extended by
// mirroring about the edge pixel.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../platform/memory.h"
#include "engine_state.h"

// The normalised weights of a window of n taps (n odd, at least 1).
class CWindow {
public:
    CWindow() = default;
    ~CWindow() { DisposePtr(weights_); }
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    bool Create(int n) {
        DisposePtr(weights_);
        weights_ = reinterpret_cast<double*>(NewPtr(size_t(n) * sizeof(double)));
        size_ = weights_ ? n : 0;
        if (!weights_) return false;
        const int half = n / 2;
        weights_[half] = 1.0;
        for (int k = 1; k <= half; ++k) {
            const double t = 3.0 * k / half;
            weights_[half - k] = weights_[half + k] = std::exp(-0.5 * (t * t));
        }
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += weights_[j];
        for (int j = 0; j < n; ++j) weights_[j] /= sum;
        return true;
    }
    const double* weights() const { return weights_; }
    int size() const { return size_; }

private:
    double* weights_ = nullptr;
    int size_ = 0;
};

// A run of values with a mirrored margin of `margin` samples on each side: position margin - j
// repeats margin + j, and position last + j repeats last - j (the edge pixel is not repeated).
template <class T>
class CExtension {
public:
    CExtension() = default;
    ~CExtension() { DisposePtr(data_); }
    CExtension(const CExtension&) = delete;
    CExtension& operator=(const CExtension&) = delete;

    bool Allocate(size_t length, int margin) {
        margin_ = margin;
        data_ = reinterpret_cast<T*>(NewPtr((length + 2 * size_t(margin)) * sizeof(T)));
        return data_ != nullptr;
    }
    T* inner() { return data_ + margin_; }
    T* data() { return data_; }
    // Mirrors the margins around the `length` values starting at inner().
    void Extend(size_t length) {
        T* v = inner();
        const ptrdiff_t last = ptrdiff_t(length) - 1;
        for (int j = 1; j <= margin_; ++j) {
            v[-j] = v[j];
            v[last + j] = v[last - j];
        }
    }

private:
    T* data_ = nullptr;
    int margin_ = 0;
};

template <class T>
class TGaussianBlur {
    static_assert(sizeof(T) == 1, "the blur works on byte planes");

public:
    // Blurs a width x height plane with an n-tap window into dst, or in place when dst is null.
    // False, and nothing changed, for a missing plane, an empty size, a window that is even or
    // below 1, or a window whose half reaches the width or height. A work buffer that cannot be
    // had also gives false, and marks the render out of memory.
    bool Filter(T* src, T* dst, int32_t width, int32_t height, int n) const {
        if (!src || width <= 0 || height <= 0 || n < 1 || n % 2 == 0) return false;
        const int half = n / 2;
        if (half >= width || half >= height) return false;

        CWindow window;
        CExtension<T> work;
        const size_t w = size_t(width), h = size_t(height);
        // The column pass handles a band of columns at once, so that it reads whole rows.
        const size_t band = w < kBand ? w : kBand;
        T* columns = reinterpret_cast<T*>(NewPtr((h + 2 * size_t(half)) * band * sizeof(T)));
        // Every product of a tap weight and a byte value, made once: the sums below add the very
        // same products, in the same order, as multiplying each time would.
        double* products = reinterpret_cast<double*>(NewPtr(size_t(n) * 256 * sizeof(double)));
        if (!window.Create(n) || !work.Allocate(w, half) || !columns || !products) {
            DisposePtr(columns);
            DisposePtr(products);
            engineOutOfMemory();
            return false;
        }
        const double* wt = window.weights();
        for (int j = 0; j < n; ++j)
            for (int v = 0; v < 256; ++v) products[size_t(j) * 256 + size_t(v)] = double(v) * wt[j];
        T* out = dst ? dst : src;

        // Row pass: out(x) = sum over j of work[x + j] * wt[j], plus 0.5, truncated.
        for (size_t y = 0; y < h; ++y) {
            const T* row = src + y * w;
            T* line = work.inner();
            for (size_t x = 0; x < w; ++x) line[x] = row[x];
            work.Extend(w);
            const T* ext = work.data();
            T* o = out + y * w;
            for (size_t x = 0; x < w; ++x) {
                const T* s = ext + x;
                double sum = 0.0;
                for (int j = 0; j < n; ++j) sum += products[size_t(j) * 256 + s[j]];
                o[x] = T(sum + 0.5);
            }
        }

        // Column pass over the row pass's output, in bands of columns, back into it. Each
        // output pixel sums its taps in the same order as the row pass.
        const size_t m = size_t(half);
        for (size_t x0 = 0; x0 < w; x0 += band) {
            const size_t bw = w - x0 < band ? w - x0 : band;
            for (size_t y = 0; y < h; ++y) {
                const T* s = out + y * w + x0;
                T* d = columns + (y + m) * band;
                for (size_t i = 0; i < bw; ++i) d[i] = s[i];
            }
            for (size_t j = 1; j <= m; ++j) {
                const T* above = columns + (m + j) * band;
                const T* below = columns + (m + h - 1 - j) * band;
                T* top = columns + (m - j) * band;
                T* bottom = columns + (m + h - 1 + j) * band;
                for (size_t i = 0; i < bw; ++i) {
                    top[i] = above[i];
                    bottom[i] = below[i];
                }
            }
            for (size_t y = 0; y < h; ++y) {
                const T* s0 = columns + y * band;
                T* o = out + y * w + x0;
                for (size_t i = 0; i < bw; ++i) {
                    const T* s = s0 + i;
                    double sum = 0.0;
                    for (int j = 0; j < n; ++j) sum += products[size_t(j) * 256 + s[size_t(j) * band]];
                    o[i] = T(sum + 0.5);
                }
            }
        }
        DisposePtr(columns);
        DisposePtr(products);
        return true;
    }

private:
    static constexpr size_t kBand = 512;
};
