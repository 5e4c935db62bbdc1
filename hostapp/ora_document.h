// Layered documents in OpenRaster files (.ora): a zip archive with "mimetype", "stack.xml" and one
// PNG image per layer. The host reads the layer stack, hands the filter one layer (the target) as
// its image and the others through the document information, and writes the document back with
// only the target layer's image replaced.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document.h"

namespace quillmark {

struct OraLayer {
    std::string name;
    bool visible = true;
    double opacity = 1;  // 0..1; the filter sees every layer as opaque as its own pixels
    int32 x = 0, y = 0;  // the layer image's top-left corner on the canvas
    std::string src;     // the archive entry of the layer image
    // The layer image as 8-bit RGB with transparency, its own size; one for all the layers that
    // show the same entry.
    std::shared_ptr<const Document> pixels;
};

struct LayeredDocument {
    int32 width = 0, height = 0;   // the canvas
    std::vector<OraLayer> layers;  // bottom first
    size_t target = 0;             // the layer the filter works on
    std::filesystem::path file;    // the archive the document was read from
};

// By the file name: the extension ".ora", in any letter case.
bool isOpenRasterFile(const std::filesystem::path& path);

// Reads the layer stack and every layer image. Refuses, with a one-line reason, what is not an
// OpenRaster file or cannot be read safely: no zip, two entries of one name, a wrong or missing
// "mimetype", no "stack.xml", nested stacks, entries with unsafe names (absolute, "..",
// backslashes), an entry it reads that is encrypted or compressed by a method quillmark lacks,
// declared sizes beyond the host's limits (each entry's and the whole document's), layer images
// that do not decode. `writtenBack`: the document will be written as OpenRaster, whose merged image
// is made anew and whose other entries are carried over; that work is then bounded as well, and an
// encrypted entry, which cannot be carried over, is refused.
bool readOpenRaster(const std::filesystem::path& path, LayeredDocument& doc, std::string& error,
                    bool writtenBack = false);

// Makes the layer named `name` the target, or the topmost layer when `name` is empty. A name that
// no layer has, or that several layers share, gives false with a reason.
bool chooseTargetLayer(LayeredDocument& doc, const std::string& name, std::string& error);

// One sample of a layer on the canvas: planes 0..2 colour, 3 transparency; 0 outside the layer.
uint8 canvasSample(const LayeredDocument& doc, size_t layer, int plane, int32 x, int32 y);
// A layer placed on the canvas: an 8-bit RGB document with transparency, of the canvas's size.
Document layerOnCanvas(const LayeredDocument& doc, size_t layer);

// Writes the document to `path` with the target layer's image replaced by `filtered` (a canvas-sized
// 8-bit RGB document with transparency), placed at (0, 0). Every other archive entry is copied as
// it stands, except "stack.xml" when the target's position changes and "mergedimage.png" and
// "Thumbnails/thumbnail.png", which are made anew from the new stack.
bool writeOpenRaster(const std::filesystem::path& path, const LayeredDocument& doc, const Document& filtered,
                     std::string& error);

}  // namespace quillmark
