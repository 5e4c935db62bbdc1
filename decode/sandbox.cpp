#include "sandbox.h"

#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "decode_protocol.h"

namespace quillmark {

namespace {

bool limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit l{soft, hard};
    return setrlimit(resource, &l) == 0;
}

// The calls a decode makes once its descriptors are open: reading the picture, the memory the
// library and the reply take, the clock, and ending (abort included, which signals itself).
bool loadFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) return false;
    const int allowed[] = {
        SCMP_SYS(read),          SCMP_SYS(pread64),      SCMP_SYS(readv),        SCMP_SYS(lseek),
        SCMP_SYS(fstat),         SCMP_SYS(newfstatat),   SCMP_SYS(mmap),         SCMP_SYS(munmap),
        SCMP_SYS(mremap),        SCMP_SYS(mprotect),     SCMP_SYS(brk),          SCMP_SYS(madvise),
        SCMP_SYS(futex),         SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(getrandom),
        SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(getpid),      SCMP_SYS(gettid),
        SCMP_SYS(close),         SCMP_SYS(exit),         SCMP_SYS(exit_group),   SCMP_SYS(sysinfo),
    };
    bool ok = true;
    for (int call : allowed) ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // The reply (descriptor 4), messages to standard error (which is /dev/null) and signals to
    // itself only.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pwrite64), 1, SCMP_A0(SCMP_CMP_EQ, decodeprotocol::kReplyFd)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, 2)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(writev), 1, SCMP_A0(SCMP_CMP_EQ, 2)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(getpid()))) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

}  // namespace

bool enterSandbox(uint64_t addressSpace, unsigned cpuSeconds, pid_t parent) {
    // A decode outlives no caller: the kernel ends it with its parent. A parent that was gone before
    // the signal was set has left it to another already, which the comparison sees.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != parent) return false;
    // The processor-time limit's first signal (SIGXCPU) ends the process; the second second is
    // the kernel's SIGKILL for a process that ignored it.
    return limit(RLIMIT_AS, rlim_t(addressSpace), rlim_t(addressSpace)) &&
           limit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1) && limit(RLIMIT_CORE, 0, 0) &&
           prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && loadFilter();
}

}  // namespace quillmark

// Built with UndefinedBehaviorSanitizer (the sanitizer tree), the runtime's own handlers of fatal
// signals would report through calls the filter forbids, and a crash would read as a forbidden
// call: the signals are left to end the process as they do in the release build.
extern "C" const char* __ubsan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0";
}
