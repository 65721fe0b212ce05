/*
 * Keeps a thread-count setting of its own in the correction namespace. It is an atomic that starts
 * at half the processors, at least one, and is read and stored relaxed. Values below 1 restore
 * that default.
 */
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

namespace NAMESPACE_CORR {
namespace {

int defaultThreadCount() { return std::max(1, omp_get_num_procs() / 2); }

std::atomic<int>& threadCount() {
    static std::atomic<int> count{defaultThreadCount()};
    return count;
}

}  // namespace

int THR_GetThreadCount() { return threadCount().load(std::memory_order_relaxed); }

void THR_SetThreadCount(int iThreads) {
    threadCount().store(iThreads < 1 ? defaultThreadCount() : iThreads, std::memory_order_relaxed);
}

}  // namespace NAMESPACE_CORR
