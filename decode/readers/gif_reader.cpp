#include "decode/picture_reader.h"

namespace quillmark::decode {

ReadOutcome readGif(const ByteSource&, const ReadOptions&, PictureSink&) { return refused("not read yet"); }

}  // namespace quillmark::decode
