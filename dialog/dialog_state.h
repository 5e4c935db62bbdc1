// The dialog's process-wide state. One line each: what it holds; who writes it.
#pragma once

#include <QPointer>
#include <cstdint>

#include "engine/presets/parameter_record.h"

class dialogmainQm3;
class LayersUICocoaQm3;

extern QPointer<dialogmainQm3> dialogMainControl;    // the open dialog's controller; its constructor sets, every way out clears
extern ParameterRecord StorePar;                     // the record as the dialog opened; showWindow, Cancel copies it back
extern int16_t lastTabIndex;                         // the page shown before the current tab switch; showWindow, tab switch
extern uint8_t _DontDrawProgress;                    // the progress bar is left alone while set; showWindow
extern QPointer<LayersUICocoaQm3> _LayersUICocoa;    // the open dialog's layer tab strip; showWindow, every way out clears
extern float scaleFactor;                            // whole divisor at which the filter rectangle fits the main preview; proxy set-up
extern float AddScale;                               // zoom steps in from that fit, -1 while unset; showWindow, zoom actions, proxy set-up
extern float _fCenterX, _fCenterY;                   // the edited layer's pattern centre in percent, +Y up; pages, centre pick
extern uint8_t* _Preview1RGB;                        // navigator image, B G R bytes, bottom row first; CreateWholePixtureForPreview1, showWindow frees
extern int32_t _iCurrentPlate;                       // the selected ink, 0.._iNPal-1; showWindow, ink strip
