#include <png.h>

#include <csetjmp>
#include <vector>

#include "decode/picture_reader.h"

namespace quillmark::decode {

namespace {
struct Source {
    const ByteSource* in;
    uint64_t at = 0;
};
void readData(png_structp png, png_bytep into, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (!s->in->read(s->at, into, n)) png_error(png, "Read Error");
    s->at += n;
}
}  // namespace

// Provisional: 8-bit RGB only, to try the pipeline.
ReadOutcome readPng(const ByteSource& in, const ReadOptions&, PictureSink& sink) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source source{&in, 0};
    std::vector<uint8_t> row;
    ReadOutcome outcome;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, readData);
        png_read_info(png, info);
        png_set_strip_16(png);
        png_set_palette_to_rgb(png);
        png_set_gray_to_rgb(png);
        png_set_strip_alpha(png);
        png_read_update_info(png, info);
        PictureShape shape{png_get_image_width(png, info), png_get_image_height(png, info), Kind::Rgb, 8, false};
        if (!sink.start(shape)) {
            outcome = tooLarge();
        } else {
            row.resize(shape.rowBytes());
            for (uint32_t y = 0; y < shape.height; ++y) {
                png_read_row(png, row.data(), nullptr);
                sink.putRows(y, 1, row.data());
            }
        }
    } else {
        outcome = missingData("the image data ends early");
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return outcome;
}

}  // namespace quillmark::decode
