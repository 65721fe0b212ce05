// Thread count of the correction library's data-parallel per-pixel passes: the one setting
// both algorithm libraries share (Common/zeaPixelLoop.h), under the correction library's
// names. Results never depend on it; it can be changed for embedders that share the
// machine, and by tests that prove the independence.
#pragma once

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

namespace NAMESPACE_CORR {

inline int THR_GetThreadCount() { return IP_GetThreadCount(); }

// Sets the count for every later pass; values below 1 restore the default.
inline void THR_SetThreadCount(int iThreads) { IP_SetThreadCount(iThreads); }

}  // namespace NAMESPACE_CORR
