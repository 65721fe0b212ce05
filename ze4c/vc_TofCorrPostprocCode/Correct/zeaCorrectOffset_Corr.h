// Calibrated offset: the global and per-column-block offsets measured at calibration,
// turned once per work status into one depth-LSB value per output column. The
// fixed-pattern image folds the table in, so the pipeline subtracts both in one step.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Glb.h"

namespace NAMESPACE_CORR {

typedef struct OffsetCorrectInputParas {
    OFS_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t usWidth;
    uint16_t usHeight;
    float fUnitOfDepth;  // mm per depth LSB of this frequency
    uint8_t ucFreqID;
    uint16_t usModFreqMHZ;
    uint8_t ucEBD2CaliFreqID;  // calibration slot the table is built for; above 3 counts as 0
    BBOOL bThisWorkStatusChanged;
    BBOOL bEnableCalcCostTime;
    BBOOL bEnableMonitorPnt;
    int32_t iMonitorPntX;
    int32_t iMonitorPntY;
} OFS_INPARAS;

// Sizes the column tables of iFreqs slots (1..4), zero-filled. False when memory runs out.
bool OFS_AllocateFixBuffers(OFS_GLB_BUFFERS& stBlock, int iFreqs);

// First call per slot: clears the slot's table and reports the record's load flags;
// later calls report them only when the record did not load.
void OFS_InitOnce(const OFS_INPARAS& stIn, uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag);

// Builds the column table of the slot when it was never built, the work status changed or
// any input it was built from changed.
void OFS_PreCalculate(const OFS_INPARAS& stIn, uint32_t* puiSuccFlag);

}  // namespace NAMESPACE_CORR
