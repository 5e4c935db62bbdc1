// The decode program's confinement, set up before it reads a byte of the picture: an address-space
// limit, a processor-time limit, no core files, no new privileges, and a system-call allow-list
// (libseccomp) that leaves reading its open descriptors, writing its reply, managing its memory
// and ending. Anything else (opening a file among them) kills the process.
#pragma once

#include <cstdint>

namespace quillmark {

// False when a limit or the filter could not be set; the program must then not decode.
bool enterSandbox(uint64_t addressSpace, unsigned cpuSeconds);

}  // namespace quillmark
