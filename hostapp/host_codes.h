// Result codes the host program gives back to the plug-in beyond those of the filter interface,
// and the plain-words names it prints for every code.
#pragma once

#include <string>

#include "sdk/filter_sdk.h"

namespace quillmark {

// A request the host cannot honour as asked: a plane range outside the image, a rate of 0,
// a rectangle outside the image with plugInWantsErrorOnBoundsException, a colour space the
// conversion does not know.
inline constexpr int16 hostParamErr = -50;

// A descriptor value asked for as a kind it does not convert to (a text as a number, ...).
inline constexpr int16 errWrongDescriptorType = -1700;

// "user cancelled", "out of memory", ...; "unknown error" for codes the host does not know.
std::string resultName(int32 code);

}  // namespace quillmark
