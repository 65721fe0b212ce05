#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

#include <atomic>

namespace {

int defaultThreadCount() { return std::max(1, omp_get_num_procs() / 2); }

std::atomic<int>& threadCount() {
    static std::atomic<int> count{defaultThreadCount()};
    return count;
}

}  // namespace

int IP_GetThreadCount() { return threadCount().load(std::memory_order_relaxed); }

void IP_SetThreadCount(int iThreads) {
    threadCount().store(iThreads < 1 ? defaultThreadCount() : iThreads, std::memory_order_relaxed);
}
