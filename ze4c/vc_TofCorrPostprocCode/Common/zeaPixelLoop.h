// How a per-pixel pass runs: the number of threads that share its rows and whether the
// vector loop handles the bulk of each row. Results never depend on either choice; the
// scalar path and a single thread are the reference the tests compare against.
//
// The thread count is one setting for both algorithm libraries (the correction library
// also reaches it as THR_GetThreadCount / THR_SetThreadCount): half the processors by
// default, at least one.
#pragma once

#include <omp.h>

#include <algorithm>

typedef struct PixelLoopConfig {
    int iThreads;  // threads sharing the rows, at least 1
    bool bVector;  // false: every pixel through the scalar routine
} IP_LOOP_CFG;

int IP_GetThreadCount();
// Sets the count for every later pass; values below 1 restore the default.
void IP_SetThreadCount(int iThreads);

// The current thread count, vector loop on: what the libraries use.
inline IP_LOOP_CFG IP_DefaultLoopCfg() { return IP_LOOP_CFG{IP_GetThreadCount(), true}; }

// Runs fnBlock(begin, end) over [0, iCount) in blocks of IP_LOOP_BLOCK elements shared by
// the loop's threads. Blocks start at multiples of the block size (a multiple of every
// vector width), so each block runs its vector steps from its start and only the last one
// has a remainder for the scalar routine, whatever the thread count.
inline constexpr int IP_LOOP_BLOCK = 4096;
template <class Fn>
void IP_ForEachBlock(int iCount, const IP_LOOP_CFG& stLoop, Fn&& fnBlock) {
    const int iBlocks = iCount <= 0 ? 0 : (iCount - 1) / IP_LOOP_BLOCK + 1;
#pragma omp parallel for num_threads(std::max(1, stLoop.iThreads)) schedule(static)
    for (int b = 0; b < iBlocks; ++b) fnBlock(b * IP_LOOP_BLOCK, std::min(iCount, (b + 1) * IP_LOOP_BLOCK));
}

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
