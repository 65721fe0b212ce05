/*
 * Exposes the C entry points that create, configure, run and free a post-processing handle, and
 * report the library's version. zetppInit builds one GLB_BUFFERS block holding the fixed
 * variables, a debug record, shared scratch images sized from the initialisation width and height,
 * and each module's buffers, and returns it as an opaque handle or null. zetppSetDynamicConfig
 * validates a parameter record, replacing bad fields with defaults and setting abnormal bits, then
 * allocates or frees the filter and point-cloud buffers to match. zetppRunPostProcess hands one
 * frame to PP_RunFrame. zetppRelease frees the handle only when the block still stores its own
 * address; each entry point rewrites its own log file.
 */
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_PP.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDeNoise_PP.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_PP.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/GrayMapping/zeaGrayMapping_PP.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepair_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMain_TofPostProc.h"

using namespace NAMESPACE_PP;
using NAMESPACE_CORR::DBG_ResetLogFile;
using NAMESPACE_CORR::DBG_ScopeTimer;
using NAMESPACE_CORR::DBG_StartMS;
using NAMESPACE_CORR::DBG_StopMS;
using NAMESPACE_CORR::DBG_WriteLog;

namespace {

constexpr const char* kInitLog = "zealib_tofpostproc_init_log.txt";
constexpr const char* kDynConfigLog = "zealib_tofpostproc_dynconfig_log.txt";
constexpr const char* kRunLog = "zealib_tofpostproc_run_log.txt";
constexpr const char* kReleaseLog = "zealib_tofpostproc_release_log.txt";
constexpr const char* kVersionFile = "zealib_tofpostproc_version.txt";
constexpr const char* kVersionFormat = "zealib_TofPostProc_V2.0.5.3_%s";

double toMB(uint32_t bytes) { return bytes / 1024.0 / 1024.0; }

void logBufferTotals(const GLB_BUFFERS& g, uint8_t ucLog, const char* pcFile) {
    // Both totals are printed as int, so a total above INT_MAX prints as a negative byte count
    // while the MB figure stays correct.
    DBG_WriteLog(ucLog, pcFile,
                 "------ Fixed GlbBufferBytes:    %d Bytes (%.4f MB)\n"
                 "------ Dynamic GlbBufferBytes:  %d Bytes (%.4f MB)\n",
                 static_cast<int>(g.uiFixBufferBytes), toMB(g.uiFixBufferBytes), static_cast<int>(g.uiDynBufferBytes),
                 toMB(g.uiDynBufferBytes));
}

// Bytes of the denoise and outlier modules' state (fixed) or images (dynamic).
uint32_t denoiseFixBytes(const GLB_BUFFERS& g) {
    // A module that was never created counts as zero, so this can be summed even after a partial
    // initialisation failure.
    return (g.pGlbBuffer_FIR ? g.pGlbBuffer_FIR->uiFixBufferBytes : 0) +
           (g.pGlbBuffer_BF ? g.pGlbBuffer_BF->uiFixBufferBytes : 0) +
           (g.pGlbBuffer_MF ? g.pGlbBuffer_MF->uiFixBufferBytes : 0) +
           (g.pGlbBuffer_NLM ? g.pGlbBuffer_NLM->uiFixBufferBytes : 0) +
           (g.pGlbBuffer_RDO ? g.pGlbBuffer_RDO->uiFixBufferBytes : 0);
}

uint32_t denoiseDynBytes(const GLB_BUFFERS& g) {
    // Called once before and once after the buffers are updated, so the handle's dynamic total can
    // drop the old sizes and add the new ones.
    return (g.pGlbBuffer_FIR ? g.pGlbBuffer_FIR->uiDynBufferBytes : 0) +
           (g.pGlbBuffer_BF ? g.pGlbBuffer_BF->uiDynBufferBytes : 0) +
           (g.pGlbBuffer_MF ? g.pGlbBuffer_MF->uiDynBufferBytes : 0) +
           (g.pGlbBuffer_NLM ? g.pGlbBuffer_NLM->uiDynBufferBytes : 0) +
           (g.pGlbBuffer_RDO ? g.pGlbBuffer_RDO->uiDynBufferBytes : 0);
}

// Allocates the shared scratch images for the initialisation size; false when one fails.
bool allocateScratch(GLB_BUFFERS& g, int iWidth, int iHeight) {
    // Computed in size_t so the product of two ints does not overflow int before the allocation.
    const size_t n = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
    // The flag and expanded images carry a 10-pixel margin on every side, for example 640 x 480
    // gives 660 x 500 = 330000 elements.
    const size_t nFlag = static_cast<size_t>(iWidth + 20) * static_cast<size_t>(iHeight + 20);
    try {
        g.pstGlbDynBuffers = std::make_unique<GLB_DYN_BUFFERS>();
        g.pstGlbDynBuffers->pusDepth.assign(n, 0);
        g.pstGlbDynBuffers->pucFlag.assign(nFlag, 0);
        g.pstGlbDynBuffers->pucConfidenceTemp.assign(n, 0);
        g.pstGlbDynBuffers->pusExpandImgTemp.assign(nFlag, 0);
        g.pstGlbDynBuffers->pusTemp.assign(n, 0);
    } catch (const std::bad_alloc&) {
        // Any scratch image that was already allocated is dropped with the container, so no
        // partial set is kept.
        g.pstGlbDynBuffers.reset();
        return false;
    }
    // For 640 x 480 the count is sizeof(GLB_DYN_BUFFERS) + 1228800 (two 16-bit images) + 330000
    // (flag) + 307200 (8-bit confidence) + 660000 (16-bit expanded) = sizeof + 2526000 bytes.
    g.uiFixBufferBytes += static_cast<uint32_t>(sizeof(GLB_DYN_BUFFERS) + 2 * n * sizeof(uint16_t) + nFlag + n +
                                                nFlag * sizeof(uint16_t));
    return true;
}

// The modules' own buffers with their initial values; gray mapping borrows the shared 8-bit
// confidence scratch and the 16-bit scratch. False when one fails.
bool allocateModules(GLB_BUFFERS& g) {
    g.pGlbBuffer_CC = CC_AllocateGlbBuffers();
    g.pGlbBuffer_CPC = CPC_AllocateFixGlbBuffers();
    g.pGlbBuffer_GM = GM_AllocateGlbBuffers();
    // All three module buffers must exist before any is used; a missing one fails the
    // initialisation.
    if (!g.pGlbBuffer_CC || !g.pGlbBuffer_CPC || !g.pGlbBuffer_GM) return false;
    GLB_DYN_BUFFERS& s = *g.pstGlbDynBuffers;
    // Gray mapping reuses the scratch owned by pstGlbDynBuffers, so this must run after
    // allocateScratch succeeded and the scratch must outlive the module.
    GM_BorrowScratch(*g.pGlbBuffer_GM, s.pucConfidenceTemp.data(), s.pusTemp.data(), s.pucConfidenceTemp.size());
    g.uiFixBufferBytes +=
        g.pGlbBuffer_CC->uiFixBufferBytes + g.pGlbBuffer_CPC->uiFixBufferBytes + g.pGlbBuffer_GM->uiFixBufferBytes;
    return true;
}

// Dumps the record as received into the dynamic-configuration log.
void logDynParas(const PP_DYNPARA& p, uint8_t ucLog) {
    // Only the value 1 enables this dump; any other value skips it.
    if (ucLog != 1) return;
    const NAMESPACE_CORR::DBG_PARA_FIELD fields[] = {
        {"------ rsROIRect: sXL", p.sXL},
        {"------ rsROIRect: sXR", p.sXR},
        {"------ rsROIRect: sYT", p.sYT},
        {"------ rsROIRect: sYB", p.sYB},
        {"------ ucEnableOutPointCloud:", p.ucEnableOutPointCloud},
        {"------ eTDenoiseLvl_Depth:", p.eTDenoiseLvl_Depth},
        {"------ eTDenoiseMethod_Depth:", p.eTDenoiseMethod_Depth},
        {"------ eSDenoiseLvl_Depth:", p.eSDenoiseLvl_Depth},
        {"------ eSDenoiseMethod_Depth:", p.eSDenoiseMethod_Depth},
        {"------ eTDenoiseLvl_Gray:", p.eTDenoiseLvl_Gray},
        {"------ eTDenoiseMethod_Gray:", p.eTDenoiseMethod_Gray},
        {"------ eSDenoiseLvl_Gray:", p.eSDenoiseLvl_Gray},
        {"------ eSDenoiseMethod_Gray:", p.eSDenoiseMethod_Gray},
        {"------ eRDOLvl:", p.eRDOLvl},
        {"------ ucEnableDeFlyPixelStyle:", p.ucEnableDeFlyPixelStyle},
        {"------ ucEnableDeHoles:", p.ucEnableDeHoles},
        {"------ ucThRepairLowConfidence:", p.ucThRepairLowConfidence},
        {"------ ucEnableAntiALI:", p.ucEnableAntiALI},
        {"------ ucEnableAntiMCI:", p.ucEnableAntiMCI},
        {"------ usValidDistMinMM:", p.usValidDistMinMM},
        {"------ usValidDistMaxMM:", p.usValidDistMaxMM},
    };
    NAMESPACE_CORR::DBG_WriteDynParasDump(ucLog, kDynConfigLog, fields, std::size(fields));
}

// Both flag words given; a missing one is logged.
bool flagPointersGiven(uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag, uint8_t ucLog, const char* pcFile) {
    if (puiSuccFlag == nullptr) {
        DBG_WriteLog(ucLog, pcFile, "\nError: the input 'unsigned int* puiSuccFlag' is NULL!\n");
    }
    if (puiAbnormalFlag == nullptr) {
        DBG_WriteLog(ucLog, pcFile, "\nError: the input 'unsigned int* puiAbnormalFlag' is NULL!\n");
    }
    // Both words are checked and each missing one is logged before the result is returned, so the
    // caller learns about both.
    return puiSuccFlag != nullptr && puiAbnormalFlag != nullptr;
}

// The point cloud's ray table exists exactly while the parameters in force ask for points.
bool followPointCloudSwitch(GLB_BUFFERS& g, int iWidth, int iHeight) {
    // Without the point-cloud module there is nothing to switch, and the caller reports an
    // allocation failure.
    if (!g.pGlbBuffer_CPC) return false;
    CPC_GLB_BUFFERS& cpc = *g.pGlbBuffer_CPC;
    // Only the value 1 asks for points; any other value releases the table.
    const bool bNeeded = g.pstGlbFixVars->stDynParas.ucEnableOutPointCloud == 1;
    const bool bHeld = !cpc.pcoor3fPointCloudMap.empty();
    // The module's old size is removed before the change and its new size added after, so the
    // handle's dynamic total tracks allocations and releases alike.
    g.uiDynBufferBytes -= cpc.uiDynBufferBytes;
    bool bOk = true;
    // Allocation only happens on a change from off to on, so repeated configurations with points
    // on keep the existing table.
    if (bNeeded && !bHeld) bOk = CPC_AllocateDynGlbBuffers(cpc, iWidth, iHeight);
    if (!bNeeded && bHeld) CPC_ReleaseDynGlbBuffers(cpc);
    g.uiDynBufferBytes += cpc.uiDynBufferBytes;
    return bOk;
}

// One dynamic-parameter field: a value outside [0, iMax] is replaced by iDefault and its
// abnormal bit set; the log names the flag, the field and both values.
template <typename T>
void checkField(T& field, int iMax, T tDefault, uint32_t uiBit, const char* pcFlagName, const char* pcField,
                uint32_t* puiAbnormal, uint8_t ucLog) {
    // Converted to int first, so a negative enum value is rejected as well as one above iMax.
    const int iValue = static_cast<int>(field);
    // For example eTDenoiseLvl_Depth = 7 with iMax 5 fails here, sets the TDENOISE_LVL bit and is
    // replaced by PP_DENOISE_LEVEL_3; a value of 5 passes unchanged.
    if (iValue >= 0 && iValue <= iMax) return;
    *puiAbnormal |= uiBit;
    DBG_WriteLog(ucLog, kDynConfigLog, "\n    %s: %s = %d, %s %d\n", pcFlagName, pcField, iValue, "max valid value is",
                 iMax);
    field = tDefault;
    DBG_WriteLog(ucLog, kDynConfigLog, "    ------ %s has been set to %d\n", pcField, static_cast<int>(tDefault));
}

// Stringises the field and bit names so the log shows which field failed and which abnormal bit it
// set.
#define PP_CHECK_FIELD(record, name, max, def, bit) \
    checkField((record).name, (max), (def), (bit), #bit, #name, puiAbnormal, ucLog)

// The record as it will be in force: every invalid field replaced by its default.
PP_DYNPARA validateDynParas(const PP_DYNPARA& in, int iWidth, int iHeight, uint32_t* puiAbnormal, uint8_t ucLog) {
    // Works on a copy so the caller's record is never written to.
    PP_DYNPARA p = in;
    const auto inImage = [&](int16_t x, int16_t y) { return x >= 0 && x < iWidth && y >= 0 && y < iHeight; };
    // A region of all zeros is treated as not given and replaced by the full image, like a region
    // out of bounds.
    const bool allZero = p.sXL == 0 && p.sYT == 0 && p.sXR == 0 && p.sYB == 0;
    // Each corner must lie inside the image; with width 640 an sXR of 640 fails and the region
    // becomes 0, 0, 639, 479.
    if (allZero || !inImage(p.sXL, p.sYT) || !inImage(p.sXR, p.sYB)) {
        *puiAbnormal |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI;
        DBG_WriteLog(ucLog, kDynConfigLog,
                     "\n    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI: \xce\xde\xd0\xa7\xb5\xc4\xca\xe4\xc8\xeb\xb6\xaf\xcc\xac"
                     "\xc5\xe4\xd6\xc3\xb2\xce\xca\xfd-ROI\n");
        p.sXL = 0;
        p.sYT = 0;
        p.sXR = static_cast<int16_t>(iWidth - 1);
        p.sYB = static_cast<int16_t>(iHeight - 1);
        DBG_WriteLog(ucLog, kDynConfigLog, "    ------ ROI has been set to default value\n");
    }
    // Depth and gray fields of one kind share an abnormal bit, so the bit alone does not tell
    // which image's field was bad.
    PP_CHECK_FIELD(p, eTDenoiseLvl_Depth, 5, PP_DENOISE_LEVEL_3, PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_LVL);
    PP_CHECK_FIELD(p, eSDenoiseLvl_Depth, 5, PP_DENOISE_LEVEL_3, PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_LVL);
    PP_CHECK_FIELD(p, eTDenoiseMethod_Depth, 1, PP_TDENOISE_METHOD_FIR,
                   PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_METHOD);
    PP_CHECK_FIELD(p, eSDenoiseMethod_Depth, 2, PP_SDENOISE_METHOD_BF, PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_METHOD);
    PP_CHECK_FIELD(p, eTDenoiseLvl_Gray, 5, PP_DENOISE_LEVEL_3, PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_LVL);
    PP_CHECK_FIELD(p, eSDenoiseLvl_Gray, 5, PP_DENOISE_LEVEL_3, PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_LVL);
    PP_CHECK_FIELD(p, eTDenoiseMethod_Gray, 1, PP_TDENOISE_METHOD_FIR, PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_METHOD);
    PP_CHECK_FIELD(p, eSDenoiseMethod_Gray, 2, PP_SDENOISE_METHOD_BF, PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_METHOD);
    // Only the listed fields are range-checked; ucEnableOutPointCloud and ucThRepairLowConfidence
    // pass through as given.
    PP_CHECK_FIELD(p, eRDOLvl, 5, PP_DENOISE_LEVEL_3, PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_LVL);
    PP_CHECK_FIELD(p, ucEnableDeFlyPixelStyle, 1, uint8_t{0}, PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_STYLE);
    PP_CHECK_FIELD(p, ucEnableDeHoles, 1, uint8_t{0}, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_DEHOLES);
    PP_CHECK_FIELD(p, ucEnableAntiALI, 1, uint8_t{0}, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIALI);
    PP_CHECK_FIELD(p, ucEnableAntiMCI, 1, uint8_t{0}, PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIMCI);
    // Equal distances pass; only a minimum above the maximum resets both.
    if (p.usValidDistMinMM > p.usValidDistMaxMM) {
        *puiAbnormal |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_VALID_DIST_MIN_MAX_MM;
        DBG_WriteLog(ucLog, kDynConfigLog,
                     "\n    PP_ARITH_ABNORMAL_INVALID_DYNPARA_VALID_DIST_MIN_MAX_MM: usValidDistMinMM = %d > "
                     "usValidDistMaxMM = %d\n",
                     p.usValidDistMinMM, p.usValidDistMaxMM);
        p.usValidDistMinMM = 0;
        p.usValidDistMaxMM = 10000;
        DBG_WriteLog(ucLog, kDynConfigLog, "    ------ usValidDistMinMM, usValidDistMaxMM have been set to 0, 10000\n");
    }
    return p;
}

#undef PP_CHECK_FIELD

// The parameters used for a null record: the defaults, region 0, 0, 0, 0, no point cloud.
PP_DYNPARA defaultDynParas() {
    // Value-initialised, so every field not set below, including the region, switches and the
    // low-confidence threshold, is zero.
    PP_DYNPARA p{};
    p.eTDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eSDenoiseLvl_Depth = PP_DENOISE_LEVEL_3;
    p.eTDenoiseMethod_Depth = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Depth = PP_SDENOISE_METHOD_BF;
    // Gray images get level 1 by default while depth gets level 3.
    p.eTDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    p.eSDenoiseLvl_Gray = PP_DENOISE_LEVEL_1;
    p.eTDenoiseMethod_Gray = PP_TDENOISE_METHOD_FIR;
    p.eSDenoiseMethod_Gray = PP_SDENOISE_METHOD_BF;
    p.eRDOLvl = PP_DENOISE_LEVEL_3;
    p.usValidDistMinMM = 0;
    p.usValidDistMaxMM = 10000;
    return p;
}

}  // namespace

extern "C" {

ZE4C_EXPORT void* zetppInit(uint32_t* puiInitSuccFlag, int iImgWidth, int iImgHeight, uint8_t ucEnableLogFile,
                            uint8_t ucEnableCostTimeLogFile) {
    const uint8_t ucLog = ucEnableLogFile;
    // Only the value 1 turns timing on; the log switch ucLog is passed through as given.
    const uint8_t ucCostTime = ucEnableCostTimeLogFile == 1 ? 1 : 0;
    const double dStartMS = DBG_StartMS(ucCostTime);
    DBG_ResetLogFile(ucLog, kInitLog, "\nTof post-processing algorithm is initializing ...\n\n");
    // Without the flag word no result could be reported, so nothing is allocated.
    if (puiInitSuccFlag == nullptr) {
        DBG_WriteLog(ucLog, kInitLog, "\nError: the input 'unsigned int* puiInitSuccFlag' is NULL!\n");
        DBG_WriteLog(ucLog, kInitLog, "\n\nInitialization failure!\n");
        return nullptr;
    }
    *puiInitSuccFlag = 0;
    DBG_StartInitCostTimeFiles(ucCostTime);
    DBG_CTIME_INIT stTimes;
    // Gives each timer the address of its field in stTimes, or null when timing is off.
    const auto initTime = [&](float DBG_CTIME_INIT::*pfField) { return ucCostTime == 1 ? &(stTimes.*pfField) : nullptr; };
    DBG_WriteLog(ucLog, kInitLog, "\nCurrent platform support SIMD, SIMD_UINT16_STEP is %d \n", 8);
    // The count the per-pixel passes use (half the processors unless set otherwise).
    DBG_WriteLog(ucLog, kInitLog, "\nCurrent thread count is %d \n", NAMESPACE_CORR::THR_GetThreadCount());

    // The size is not otherwise validated; a negative one leaves nothing to allocate.
    const int iWidth = iImgWidth > 0 ? iImgWidth : 0;
    // Negative sizes become 0, so the scratch images are empty rather than sized from a wrapped
    // product.
    const int iHeight = iImgHeight > 0 ? iImgHeight : 0;
    std::unique_ptr<GLB_BUFFERS> g;
    try {
        DBG_ScopeTimer timer(initTime(&DBG_CTIME_INIT::fCostTimeMS_PRE_AllocateGlbBuffer));
        g = std::make_unique<GLB_BUFFERS>();
    } catch (const std::bad_alloc&) {
        *puiInitSuccFlag |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        DBG_WriteLog(ucLog, kInitLog,
                     "\n    PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE: pcFixBuffer allocated failed\n"
                     "    ------ GlbBufferBytes: %d bytes\n\n\nInitialization failure!\n",
                     static_cast<int>(sizeof(GLB_BUFFERS)));
        DBG_WriteInitCostTime(ucCostTime, nullptr);
        return nullptr;
    }
    // The block records its own address; zetppRelease compares against it before freeing.
    g->pGlbBufferAddress = g.get();
    {
        DBG_ScopeTimer initOnceTimer(initTime(&DBG_CTIME_INIT::fCostTimeMS_PRE_InitOnce));
        {
            DBG_ScopeTimer timer(initTime(&DBG_CTIME_INIT::fCostTimeMS_InitOnce_SetGlbFixVars));
            try {
                g->pstGlbFixVars = std::make_unique<GLB_FIX_VARS>();
            } catch (const std::bad_alloc&) {
                *puiInitSuccFlag |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
                DBG_WriteLog(ucLog, kInitLog,
                             "\n    PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE: pstGlbBuffers->pstGlbFixVars allocated failed\n"
                             "\n\nInitialization failure!\n");
                DBG_WriteInitCostTime(ucCostTime, nullptr);
                return nullptr;
            }
            GLB_FIX_VARS& v = *g->pstGlbFixVars;
            // Set before any module is allocated; a later failure frees the whole handle, so the
            // flag is never seen on a failed one.
            v.bInitSuccFlag = 1;
            // Stored as 16-bit, and every later region check and buffer size uses these values,
            // not the sizes passed to other calls.
            v.usWidth = static_cast<uint16_t>(iWidth);
            v.usHeight = static_cast<uint16_t>(iHeight);
            g->uiFixBufferBytes = sizeof(GLB_BUFFERS) + sizeof(GLB_FIX_VARS);
        }
        DBG_ScopeTimer timer(initTime(&DBG_CTIME_INIT::fCostTimeMS_InitOnce_ModuleArithInit));
        try {
            g->pGlbBuffer_DBG = std::make_unique<DBG_GLB_BUFFER>();
            g->pGlbBuffer_DBG->bEnableCalcCostTime = ucCostTime;
            g->uiFixBufferBytes += sizeof(DBG_GLB_BUFFER);
        } catch (const std::bad_alloc&) {
            *puiInitSuccFlag |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        }
        // Short-circuits: once one step fails the later modules are not created, and the denoise
        // byte sum below counts them as zero.
        if (!allocateScratch(*g, iWidth, iHeight) || !allocateModules(*g) || !DEN_CreateModules(*g) ||
            !RDO_CreateModule(*g)) {
            *puiInitSuccFlag |= PP_INIT_FAIL_GLB_BUFFER_ALLOCATE;
        }
        // Added even on failure so the failure log reports the bytes actually held.
        g->uiFixBufferBytes += denoiseFixBytes(*g);
    }
    logBufferTotals(*g, ucLog, kInitLog);
    // Any bit set by a step above, including a failed debug record, fails the whole
    // initialisation; g is then freed on return.
    if (*puiInitSuccFlag != 0) {
        // The caller must not use a handle that failed; it is released here.
        DBG_WriteLog(ucLog, kInitLog,
                     "\n    PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE: pcFixBuffer allocated failed\n"
                     "    ------ GlbBufferBytes: %d bytes\n\n\nInitialization failure!\n",
                     static_cast<int>(g->uiFixBufferBytes));
        DBG_WriteInitCostTime(ucCostTime, nullptr);
        return nullptr;
    }
    DBG_WriteLog(ucLog, kInitLog, "\n\nInitialization successfully!\n");
    stTimes.fCostTimeMS_Total = DBG_StopMS(ucCostTime, dStartMS);
    // Safe to dereference here because a failed debug allocation set a flag bit and returned
    // above.
    g->pGlbBuffer_DBG->stCostTimeInit = stTimes;
    DBG_WriteInitCostTime(ucCostTime, &stTimes);
    // Ownership passes to the caller, who must give the handle back to zetppRelease.
    return g.release();
}

ZE4C_EXPORT void zetppSetDynamicConfig(void* pGlbBuffer, const PP_DYNPARA* pstDynParas, int /*iImgWidth*/,
                                       int /*iImgHeight*/, uint32_t* puiSuccFlag, uint32_t* puiAbnormal,
                                       uint8_t ucEnableLogFile) {
    const uint8_t ucLog = ucEnableLogFile;
    DBG_ResetLogFile(ucLog, kDynConfigLog, "\nTof post-processing algorithm is setting dynamic parameters ...\n\n");
    if (!flagPointersGiven(puiSuccFlag, puiAbnormal, ucLog, kDynConfigLog)) return;
    *puiSuccFlag = 0;
    *puiAbnormal = 0;
    // The handle is checked before use; on rejection nothing is changed and only the final log
    // line is written.
    GLB_BUFFERS* g = PP_CheckHandle(pGlbBuffer, puiSuccFlag);
    if (g != nullptr) {
        GLB_FIX_VARS& v = *g->pstGlbFixVars;
        DBG_GLB_BUFFER* pstDbg = g->pGlbBuffer_DBG.get();
        // Timing follows the switch fixed at initialisation; this call has no timing argument of
        // its own.
        const BBOOL bCostTime = pstDbg != nullptr && pstDbg->bEnableCalcCostTime == 1 ? 1 : 0;
        DBG_CTIME_DYN stTimes;
        const double dStartMS = DBG_StartMS(bCostTime);
        {
            DBG_ScopeTimer timer(bCostTime == 1 ? &stTimes.fCostTimeMS_PRE_CheckDynamicParas : nullptr);
            // A null record is not an error in puiSuccFlag, only an abnormal bit, and the defaults
            // are put in force instead.
            if (pstDynParas == nullptr) {
                *puiAbnormal |= PP_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER;
                DBG_WriteLog(ucLog, kDynConfigLog,
                             "\n    PP_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER:\n"
                             "    ------ zetppSetDynamicConfig() -> PP_DYNPARA* pstDynParas: = NULL\n"
                             "\n\nDynamic parameters has set to default value!\n");
                // The defaults skip validation, so the all-zero region stays in force here while a
                // given all-zero region would be widened.
                v.stDynParas = defaultDynParas();
            } else {
                logDynParas(*pstDynParas, ucLog);
                // The region is checked against the size given at initialisation: no image
                // processed by this handle may be larger.
                v.stDynParas = validateDynParas(*pstDynParas, v.usWidth, v.usHeight, puiAbnormal, ucLog);
            }
        }
        {
            DBG_ScopeTimer timer(bCostTime == 1 ? &stTimes.fCostTimeMS_SetDynamicdParas : nullptr);
            // The filters' images follow the parameters now in force.
            g->uiDynBufferBytes -= denoiseDynBytes(*g);
            // Called before RDO and stored, so both modules update even when one fails.
            const bool bDenoiseBuffers = DEN_UpdateDynBuffers(*g);
            if (!RDO_UpdateDynBuffers(*g) || !bDenoiseBuffers) *puiSuccFlag |= PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER;
            g->uiDynBufferBytes += denoiseDynBytes(*g);
            // The ray table is made for the size given at initialisation, the largest any
            // frame of this handle may have.
            if (!followPointCloudSwitch(*g, v.usWidth, v.usHeight)) *puiSuccFlag |= PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER;
            // The repair module takes the hole switch and threshold only after validation, so it
            // sees the record in force.
            if (g->pGlbBuffer_CC) {
                CC_SetRepairParas(*g->pGlbBuffer_CC, v.stDynParas.ucEnableDeHoles, v.stDynParas.ucThRepairLowConfidence);
            }
        }
        if (bCostTime == 1) {
            stTimes.fCostTimeMS_Total = DBG_StopMS(1, dStartMS);
            pstDbg->stCostTimeDyn = stTimes;
            DBG_WriteDynConfigCostTime(stTimes);
        }
        // Logged after the buffer changes, so the dynamic total reflects the parameters now in
        // force.
        logBufferTotals(*g, ucLog, kDynConfigLog);
    }
    DBG_WriteLog(ucLog, kDynConfigLog,
                 *puiSuccFlag == 0 ? "\n\nDynamic parameters set successfully!\n"
                                   : "\n\nDynamic parameters set failure!\n");
}

ZE4C_EXPORT void zetppRunPostProcess(void* pGlbBuffer, PP_DATAS* pstInOutDatas, uint32_t* puiSuccFlag,
                                     uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile) {
    const uint8_t ucLog = ucEnableLogFile;
    // Every call empties the run log first, as every call of the correction library does: a
    // log appended to from frame to frame would grow without bound on a stream, so it holds
    // the latest frame only.
    DBG_ResetLogFile(ucLog, kRunLog, "\nTof post-processing algorithm is running ...\n\n");
    if (!flagPointersGiven(puiSuccFlag, puiAbnormalFlag, ucLog, kRunLog)) return;
    *puiSuccFlag = 0;
    *puiAbnormalFlag = 0;
    // The handle is checked only after both flag words were zeroed, so any bit it sets is the only
    // one present.
    GLB_BUFFERS* g = PP_CheckHandle(pGlbBuffer, puiSuccFlag);
    if (g == nullptr) {
        // handle rejected
    } else if (pstInOutDatas == nullptr) {
        *puiSuccFlag |= PP_ARITH_FAIL_INVALID_INOUTDATAS_POINTER;
    } else {
        DBG_GLB_BUFFER* pstDbg = g->pGlbBuffer_DBG.get();
        // The per-run timing record is cleared each frame so no field keeps the previous frame's
        // value.
        if (pstDbg != nullptr && pstDbg->bEnableCalcCostTime == 1) {
            pstDbg->stRun.stCostTimeRun = DBG_CTIME_RUN{};
            pstDbg->bEnableCostTime_CPC = 0;
        }
        {
            DBG_ScopeTimer timer(DBG_RunTime(pstDbg, &DBG_CTIME_RUN::fCostTimeMS_Total));
            // PP_RunFrame does the frame's work and adds its own bits to both flag words.
            PP_RunFrame(*g, *pstInOutDatas, puiSuccFlag, puiAbnormalFlag, ucLog);
        }
        // Receives the frame counter kept in the fixed variables along with the debug record.
        if (pstDbg != nullptr) DBG_FinishRunCostTime(*pstDbg, g->pstGlbFixVars->uiArithFrmCnt);
    }
    DBG_WriteLog(ucLog, kRunLog,
                 *puiSuccFlag == 0 ? "\n\nTof post-processing algorithm run successfully!\n"
                                   : "\n\nTof post-processing algorithm run failure!\n");
}

ZE4C_EXPORT void zetppRelease(void** pGlbBuffer, uint8_t ucEnableLogFile) {
    const uint8_t ucLog = ucEnableLogFile;
    DBG_ResetLogFile(ucLog, kReleaseLog, "\nTof post-processing algorithm is releasing ...\n\n");
    // Both the outer pointer and the handle it points to must be non-null; otherwise nothing is
    // freed.
    if (pGlbBuffer == nullptr || *pGlbBuffer == nullptr) {
        DBG_WriteLog(ucLog, kReleaseLog, "    ------ Error: the input pGlbBuffer == NULL\n");
        return;
    }
    // Memory that is not a handle at its own address (a copy, or foreign memory) is never
    // freed: freeing it would corrupt the heap or free the original twice.
    if (static_cast<GLB_BUFFERS*>(*pGlbBuffer)->pGlbBufferAddress != *pGlbBuffer) {
        DBG_WriteLog(ucLog, kReleaseLog, "    ------ Error: the input pGlbBuffer has been changed\n");
        return;
    }
    // Freeing through unique_ptr also frees every buffer the block owns through its members.
    std::unique_ptr<GLB_BUFFERS> g(static_cast<GLB_BUFFERS*>(*pGlbBuffer));
    // Cleared before the memory is freed, so the block no longer passes the self-address check.
    g->pGlbBufferAddress = nullptr;
    // Setting *pGlbBuffer to null afterwards makes a second release of the same variable stop at
    // the null check.
    g.reset();
    *pGlbBuffer = nullptr;
    DBG_WriteLog(ucLog, kReleaseLog, "\nThe global buffers has been successfully freed!\n");
}

ZE4C_EXPORT void zetppGetVersion(char* pcDllVersion) {
    // Six YYMMDD digits plus the terminator.
    char date[7];
    NAMESPACE_CORR::DBG_BuildDateYYMMDD(date);
    char text[PP_VERSION_TEXT_BYTES];
    // snprintf truncates to PP_VERSION_TEXT_BYTES, so the copy below never exceeds that size
    // including the terminator.
    std::snprintf(text, sizeof(text), kVersionFormat, date);
    if (pcDllVersion != nullptr) {
        // Copies the terminator too; the caller's buffer must hold up to PP_VERSION_TEXT_BYTES
        // bytes.
        std::memcpy(pcDllVersion, text, std::strlen(text) + 1);
        return;
    }
    // With no buffer the version goes to a file instead, written with logging forced on whatever
    // the caller's log switches are.
    DBG_ResetLogFile(1, kVersionFile, "\nCurrent dll_TofPostProcess.dll/lib/so/a Version is:\n");
    DBG_WriteLog(1, kVersionFile, "\n%s\n", text);
}

}  // extern "C"
