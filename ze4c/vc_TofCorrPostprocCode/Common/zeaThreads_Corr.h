// Thread count of the correction library's data-parallel per-pixel passes: half the
// processors by default (at least one). Results never depend on it; it can be changed for
// embedders that share the machine, and by tests that prove the independence.
#pragma once

namespace NAMESPACE_CORR {

int THR_GetThreadCount();

// Sets the count for every later pass; values below 1 restore the default.
void THR_SetThreadCount(int iThreads);

}  // namespace NAMESPACE_CORR
