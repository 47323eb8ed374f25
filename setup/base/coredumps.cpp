#include "base/coredumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace fenkard {

void forbidCoreDumps() noexcept
{
    // Not dumpable: no core whatever the limit or core_pattern says (a pipe to a crash reporter
    // ignores the limit), and no one but root may read this process's memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The limit too, so that nothing that makes the process dumpable again brings the core back.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

} // namespace fenkard
