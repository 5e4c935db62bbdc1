// The decode program's confinement, set up before it reads a byte of the picture: death with its
// parent, an address-space limit, a processor-time limit, no core files, no new privileges, and a
// system-call allow-list (libseccomp) that leaves reading its open descriptors, writing its reply,
// managing its memory and ending. Anything else (opening a file among them) kills the process.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace quillmark {

// False when a limit or the filter could not be set, or the process's parent is no longer `parent`
// (the caller that started it); the program must then not decode. The process is killed when its
// parent ends.
bool enterSandbox(uint64_t addressSpace, unsigned cpuSeconds, pid_t parent);

}  // namespace quillmark
