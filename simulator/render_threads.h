// How many threads the simulator's per-pixel loops use: OpenMP's default, and one in
// ThreadSanitizer builds, where the uninstrumented OpenMP runtime's hand-over between the
// team's threads would read as races.
#pragma once

#include <omp.h>

#if defined(__SANITIZE_THREAD__)
#define KORVANE_SIM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_SIM_THREAD_SANITIZER 1
#endif
#endif

namespace Korvane::Sim {

inline int renderThreads() {
#ifdef KORVANE_SIM_THREAD_SANITIZER
    return 1;
#else
    return omp_get_max_threads();
#endif
}

}  // namespace Korvane::Sim
