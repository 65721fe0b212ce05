// How a per-pixel pass runs: the number of threads that share its rows and whether the
// vector loop handles the bulk of each row. Results never depend on either choice; the
// scalar path and a single thread are the reference the tests compare against.
//
// The thread count is one setting for both algorithm libraries (the correction library
// also reaches it as THR_GetThreadCount / THR_SetThreadCount): half the processors by
// default, at least one (the pipeline runs its two stages at once, each with that many).
#pragma once

#include <omp.h>

#include <algorithm>

typedef struct PixelLoopConfig {
    int iThreads;  // threads sharing the rows, at least 1
    bool bVector;  // false: every pixel through the scalar routine
} IP_LOOP_CFG;

// The count a pass started now on the calling thread uses: the setting, or less on a thread
// that shares the processors (IP_ProcessorShare) while other such threads are busy.
int IP_GetThreadCount();
// Sets the count for every later pass; values below 1 restore the default.
void IP_SetThreadCount(int iThreads);

// While one lives, the calling thread is one of the callers that run passes at the same
// time as each other (the pipeline's stage threads, one per stage) and share the
// processors: with k of them busy, each pass of such a thread gets at most processors / k
// threads (at least one), so the stages together never start more threads than there are
// processors. A team larger than that would wait on its threads that the other stage's
// threads keep off a processor, and a frame would get slower with more threads instead of
// faster. Each pass asks anew, so a stage gets the whole setting back as soon as the other
// one is idle. Not copyable; create and destroy it on the same thread, not nested.
class IP_ProcessorShare {
public:
    IP_ProcessorShare();
    ~IP_ProcessorShare();
    IP_ProcessorShare(const IP_ProcessorShare&) = delete;
    IP_ProcessorShare& operator=(const IP_ProcessorShare&) = delete;
};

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
