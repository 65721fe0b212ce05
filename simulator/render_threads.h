// How many threads the simulator's per-pixel loops use: the calling thread's OpenMP default
// (useRenderThreads sets it for one thread), and one in ThreadSanitizer builds, where the
// uninstrumented OpenMP runtime's hand-over between the team's threads would read as races.
// The rendered values do not depend on it: every row draws its noise from its own stream.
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

// The renders the calling thread starts from now on use at most `threads` threads.
inline void useRenderThreads(int threads) { omp_set_num_threads(threads < 1 ? 1 : threads); }

}  // namespace Korvane::Sim
