#include "omba/common/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace omba {

std::size_t RaiseOpenFileLimit(std::size_t atMost) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(atMost));
    if (wanted > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? atMost : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace omba
