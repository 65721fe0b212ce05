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
