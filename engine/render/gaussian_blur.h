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
// The storage is the caller's, so that a thread can keep one work row from call to call.
template <class T>
class CExtension {
public:
    CExtension(T* storage, int margin) : data_(storage), margin_(margin) {}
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
    T* data_;
    int margin_;
};

// Blurs a width x height byte plane with an n-tap window into dst, or in place when dst is null;
// rows first, then columns, each output value trunc(sum of tap value x weight, in tap order, in
// double precision, + 0.5). False, and nothing changed, for a missing plane, an empty size, a
// window that is even or below 1, or a window whose half reaches the width or height. Work memory
// that cannot be had also gives false, and marks the render out of memory. Rows and column blocks
// run on all threads; the bytes do not depend on their number.
bool blurBytePlane(uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int n);

// The vector width the next blur will use: 128 (the baseline), 256 (AVX2) or 512 (AVX-512), by
// vectorIsa().
int blurVectorWidth();

template <class T>
class TGaussianBlur {
    static_assert(sizeof(T) == 1, "the blur works on byte planes");

public:
    bool Filter(T* src, T* dst, int32_t width, int32_t height, int n) const {
        return blurBytePlane(reinterpret_cast<uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), width, height, n);
    }
};
