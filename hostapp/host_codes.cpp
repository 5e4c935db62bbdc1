/*
 * Turns a result code, whether from the filter interface or the host's own, into the words the
 * host prints for it.
 */
#include "host_codes.h"

namespace quillmark {

std::string resultName(int32 code) {
    // The int32 parameter takes the int16 codes unchanged, so a negative one such as hostParamErr
    // (-50) still meets its case.
    switch (code) {
        case noErr: return "no error";
        case hostParamErr: return "bad parameter";
        case memFullErr: return "out of memory";
        case userCanceledErr: return "user cancelled";
        case errMissingParameter: return "missing parameter";
        case errWrongDescriptorType: return "value of another type";
        case filterBadParameters: return "the filter's parameters are missing";
        case filterBadMode: return "image mode not supported";
        case errPlugInHostInsufficient: return "the host lacks a service the filter needs";
        default: return "unknown error";
    }
}

}  // namespace quillmark
