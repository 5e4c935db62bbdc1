/*
 * Fills w x h interleaved RGB samples with gradients: red follows x plus a small (x ^ y) & 15
 * texture, green follows y, blue follows x + y, each masked to 0..255.
 */
#include "bench_picture.h"

namespace qmtest {

std::vector<uint16> gradientPicture(int32 w, int32 h) {
    std::vector<uint16> v(size_t(w) * size_t(h) * 3);
    size_t i = 0;
    for (int32 y = 0; y < h; ++y)
        for (int32 x = 0; x < w; ++x) {
            v[i++] = uint16((x * 255 / w + ((x ^ y) & 15)) & 0xFF);
            v[i++] = uint16((y * 255 / h) & 0xFF);
            v[i++] = uint16(((x + y) * 127 / (w + h) + 64) & 0xFF);
        }
    return v;
}

}  // namespace qmtest
