/*
 * Passes the frame run's working images to the two modules of this folder. MFF_RunFrameFusion
 * checks the handle's per-frequency images and fills MFF_INPARAS with them in slot order, along
 * with the sorted-frequency tables. It then runs the fusion into piDepthFusion and the caller's
 * amplitude and flag images. Any failure sets CORR_ARITH_FAIL_MULTI_FREQ_FUSION and logs the
 * frequencies. SDA_RunFrameDeAliasing hands the single-frequency depth to the de-aliasing module
 * with a period of 30000 units.
 */
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusionStep_Corr.h"

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaDeAliasing_Corr.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusion_Corr.h"

namespace NAMESPACE_CORR {
namespace {

// Every depth image here uses this period in depth units, passed as iMaxDistLSB.
constexpr int kPeriodUnits = 30000;

void logFusionInputs(uint8_t ucLog, const MFF_FRAME_FREQS& f, uint32_t uiMffFlag) {
    DBG_WriteLog(ucLog, DBG_RUN_LOG_FILE,
                 "\n    CORR_ARITH_FAIL_MULTI_FREQ_FUSION: (module flag 0x%x)\n"
                 "    ------ ucFreqsNum = %d, iMaxFreqMHz = %d\n"
                 "    ------ fFreqsMHZ = %f, %f, %f, %f\n"
                 "    ------ fSortedFreqsMHZ = %f, %f, %f, %f, ID = %d, %d, %d, %d, ucFusionBaseFreqID = %d\n",
                 uiMffFlag, f.ucFreqsNum, f.iMaxFreqMHz, f.fFreqsMHZ[0], f.fFreqsMHZ[1], f.fFreqsMHZ[2],
                 f.fFreqsMHZ[3], f.fSortedFreqsMHZ[0], f.fSortedFreqsMHZ[1], f.fSortedFreqsMHZ[2],
                 f.fSortedFreqsMHZ[3], f.iSortedFreqsID[0], f.iSortedFreqsID[1], f.iSortedFreqsID[2],
                 f.iSortedFreqsID[3], f.ucFusionBaseFreqID);
    // The extra line is written only when the module flag carries the no-table bit.
    if (uiMffFlag & MFF_FAIL_NO_LUT) {
        DBG_WriteLog(ucLog, DBG_RUN_LOG_FILE, "\n    MultiFreqsFusion failure: hasn't created LUT!\n");
    }
}

}  // namespace

bool MFF_RunFrameFusion(GLB_BUFFERS& g, const MFF_FRAME_FREQS& f, uint16_t* pusAmp, FLAG_PIXEL* pucFlag,
                        float* pfUnitOfOutDepth, uint32_t* puiSuccFlag, uint8_t ucLog) {
    GLB_DYN_BUFFERS* dyn = g.pstGlbDynBuffers.get();
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    const int W = fix.usOutImgWidth;
    const int H = fix.usOutImgHeight;
    const size_t pixels = static_cast<size_t>(W) * H;
    const int M = f.ucFreqsNum;
    uint32_t mffFlag = MFF_SUCCESS;
    // Keeping M within 2..4 also keeps the per-slot loops below inside the four-entry arrays.
    if (!g.pGlbBuffer_MFF || !dyn || M < 2 || M > 4 || dyn->piDepthFusion.size() < pixels || !pusAmp || !pucFlag) {
        mffFlag = MFF_FAIL_INVALID_INPUT;
    }
    for (int k = 0; k < M && k < 4 && mffFlag == MFF_SUCCESS; ++k) {
        const int32_t id = f.iSortedFreqsID[k];
        // Each sorted entry must name an existing slot; the fusion's own input check catches
        // duplicates.
        if (id < 0 || id >= M) {
            mffFlag = MFF_FAIL_INVALID_SORTED_FREQS;
        } else if (dyn->piDepths[k].size() < pixels || dyn->pusAmps[k].size() < pixels ||
                   dyn->pucFlags[k].size() < pixels) {
            mffFlag = MFF_FAIL_INVALID_INPUT;
        }
    }

    if (mffFlag == MFF_SUCCESS) {
        // Threads come from the shared setting with vector code on; the fusion may use fewer, only
        // as many as its median scratch has room for.
        const IP_LOOP_CFG loop{THR_GetThreadCount(), true};
        MFF_INPARAS in = {};
        // Single spikes of the lowest frequency's depth would unwrap to wrong periods: its
        // 5-point median, taken row by row in the fusion's pass.
        in.piMedianDepth = dyn->piDepths[f.iSortedFreqsID[0]].data();
        in.piMedianScratch = dyn->piMedianScratch.data();
        in.uiMedianScratchInts = dyn->piMedianScratch.size();
        in.pThisGlbBuffer = g.pGlbBuffer_MFF.get();
        for (int k = 0; k < M; ++k) {
            in.piDepth[k] = dyn->piDepths[k].data();
            in.pusAmp[k] = dyn->pusAmps[k].data();
            // The flag images are stored as bytes and read as one-byte FLAG_PIXEL.
            in.pucFlag[k] = reinterpret_cast<const FLAG_PIXEL*>(dyn->pucFlags[k].data());
            in.fFreqsMHZ[k] = f.fFreqsMHZ[k];
            in.fUnitOfDepthMM[k] = f.fUnitOfDepthMM[k];
        }
        in.iWidth = W;
        in.iHeight = H;
        in.ucWorkFreqsNum = static_cast<uint8_t>(M);
        in.iMaxFreqMHz = f.iMaxFreqMHz;
        in.ePixelMirrorMode = fix.stWorkSensorStatus.ePixelMirrorMode;
        in.pfSortedModFreqsRealMHz = f.fSortedFreqsMHZ;
        in.piSortedModFreqsIDArray = f.iSortedFreqsID;
        in.ucFusionBaseFreqID = f.ucFusionBaseFreqID;
        in.fFusionErrorExpandMinTsh = g.pGlbBuffer_MFF->pstGlbVars->fFusionErrorExpandMinTsh;
        MFF_OUTPARAS out = {};
        out.piDepth = dyn->piDepthFusion.data();
        out.pusAmp = pusAmp;
        out.pucFlag = pucFlag;
        mffFlag = MFF_RunMultiFreqsFusion(in, out, loop);
        // Success needs both a clean module flag and the fusion's own success bit.
        if (mffFlag == MFF_SUCCESS && out.bIsMultiDepthFusionSucc == 1) {
            *pfUnitOfOutDepth = out.fFusionDepthUnitMM;
            return true;
        }
    }
    *puiSuccFlag |= CORR_ARITH_FAIL_MULTI_FREQ_FUSION;
    // The log is written on every failure path, including input checks that fail before the fusion
    // runs.
    logFusionInputs(ucLog, f, mffFlag);
    return false;
}

void SDA_RunFrameDeAliasing(GLB_BUFFERS& g, uint16_t* pusDepth, const uint16_t* pusAmp, float fUnitOfDepthMM,
                            uint32_t* puiSuccFlag, uint8_t ucLog) {
    // Skipped when the module is absent, its switch is off, or the frame already carries a failure
    // bit.
    if (!g.pGlbBuffer_SDA || g.pGlbBuffer_SDA->pstGlbVars->bEnableCorrSingleDepth != 1 || *puiSuccFlag != 0) return;
    SDA_INPARAS in = {};
    in.pThisGlbBuffer = g.pGlbBuffer_SDA.get();
    in.pusDepth = pusDepth;
    in.pusAmp = pusAmp;
    in.iWidth = g.pstGlbFixVars->usOutImgWidth;
    in.iHeight = g.pstGlbFixVars->usOutImgHeight;
    in.fUnitOfDepthMM = fUnitOfDepthMM;
    // bEnableCalcCostTime stays 0 from the zero-initialisation, so no timings are taken.
    in.iMaxDistLSB = kPeriodUnits;
    SDA_OUTPARAS out = {};
    // Only invalid input returns non-zero; the log records which pointers were given, and the size
    // and unit.
    if (SDA_RunSFreqDeAliasing(in, out) != SDA_SUCCESS) {
        *puiSuccFlag |= CORR_ARITH_FAIL_CORR_SINGLE_DEPTH;
        DBG_WriteLog(ucLog, DBG_RUN_LOG_FILE,
                     "\n    CORR_ARITH_FAIL_CORR_SINGLE_DEPTH:\n"
                     "    ------ depth %s, amplitude %s, %d x %d, unit %f mm\n",
                     pusDepth != nullptr ? "given" : "NULL", pusAmp != nullptr ? "given" : "NULL", in.iWidth,
                     in.iHeight, static_cast<double>(fUnitOfDepthMM));
    }
}

}  // namespace NAMESPACE_CORR
