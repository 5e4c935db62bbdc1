#include "decode/picture_reader.h"

namespace quillmark::decode {

ReadOutcome readBmp(const ByteSource&, const ReadOptions&, PictureSink&) { return refused("not read yet"); }

}  // namespace quillmark::decode
