// The document's layers as the host offers them: channel counts, layer pixels read into pixmaps,
// and the visibility and name queries asked through the host's action interface.
#pragma once

#include "../sdk/filter_sdk.h"

class APixmap;

// Channels of the document's composite: the host's `planes` when it gives no document information.
int16 NumberOfChannels(const FilterRecord* record);
// Reads the channels of the list into the pixmap's planes, in list order, at most one a plane.
// False when nothing could be read or a read failed (the host's error is left in the result code);
// true without reading when the result code already holds an error.
bool ReadLayer(ReadChannelDesc* channels, APixmap* pixmap);
// Whether the host shows the layer of that name; a question that cannot be asked counts as hidden.
bool LayerIsVisible(ReadLayerDesc* layer);
// The target layer's name as a new zero-terminated text (delete[] it), or null.
char* TargetLayerName();
