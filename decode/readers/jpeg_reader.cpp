#include "decode/picture_reader.h"

namespace quillmark::decode {

ReadOutcome readJpeg(const ByteSource&, const ReadOptions&, PictureSink&) { return refused("not read yet"); }

}  // namespace quillmark::decode
