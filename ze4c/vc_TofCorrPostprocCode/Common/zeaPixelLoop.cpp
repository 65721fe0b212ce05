/*
 * Keeps the process-wide thread-count setting and the number of threads currently inside an
 * IP_ProcessorShare, and turns the two into the count a pass uses. The setting is an atomic that
 * is read and stored relaxed, so concurrent get and set need no lock. The processor count is read
 * once.
 */
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

#include <atomic>

namespace {

int processors() {
    static const int count = std::max(1, omp_get_num_procs());
    return count;
}

int defaultThreadCount() { return std::max(1, processors() / 2); }

std::atomic<int>& threadCount() {
    static std::atomic<int> count{defaultThreadCount()};
    return count;
}

// Threads inside an IP_ProcessorShare, and whether the calling thread is one of them.
std::atomic<int> g_iBusySharers{0};
thread_local bool t_bSharing = false;

}  // namespace

int IP_GetThreadCount() {
    const int iSetting = threadCount().load(std::memory_order_relaxed);
    if (!t_bSharing) return iSetting;
    const int iBusy = std::max(1, g_iBusySharers.load(std::memory_order_relaxed));
    // Only a sharing thread is capped. Example: setting 8, 16 processors, 3 busy sharers: min(8,
    // 16 / 3 = 5) = 5 threads.
    return std::max(1, std::min(iSetting, processors() / iBusy));
}

IP_ProcessorShare::IP_ProcessorShare() {
    t_bSharing = true;
    g_iBusySharers.fetch_add(1, std::memory_order_relaxed);
}

IP_ProcessorShare::~IP_ProcessorShare() {
    g_iBusySharers.fetch_sub(1, std::memory_order_relaxed);
    t_bSharing = false;
}

void IP_SetThreadCount(int iThreads) {
    threadCount().store(iThreads < 1 ? defaultThreadCount() : iThreads, std::memory_order_relaxed);
}
