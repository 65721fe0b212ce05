// How a per-pixel pass runs: the number of threads that share its rows and whether the
// vector loop handles the bulk of each row. Results never depend on either choice; the
// scalar path and a single thread are the reference the tests compare against.
#pragma once

#include <omp.h>

#include <algorithm>

typedef struct PixelLoopConfig {
    int iThreads;  // threads sharing the rows, at least 1
    bool bVector;  // false: every pixel through the scalar routine
} IP_LOOP_CFG;

// Half the processors (at least one thread), vector loop on: what the libraries use.
inline IP_LOOP_CFG IP_DefaultLoopCfg() { return IP_LOOP_CFG{std::max(1, omp_get_num_procs() / 2), true}; }

// Runs fn(y0, y1) on the rows [0, iHeight) split into one block of whole rows per thread
// (no more threads than rows).
template <typename Fn>
inline void IP_ForRowBlocks(int iHeight, const IP_LOOP_CFG& stLoop, Fn fn) {
    const int threads = std::clamp(stLoop.iThreads, 1, std::max(1, iHeight));
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int t = 0; t < threads; ++t) {
        fn(iHeight * t / threads, iHeight * (t + 1) / threads);
    }
}
