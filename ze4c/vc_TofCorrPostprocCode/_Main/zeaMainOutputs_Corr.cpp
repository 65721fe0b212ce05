/*
 * Runs the last output steps of a correction run. These compute confidence from depth, amplitude
 * and flags; compute the point cloud or Z depth through the CPC module; fill the output image's
 * depth-info record, converting depth to DEPTH16 when asked; and read an output depth image back
 * as millimetres. Each run step first checks *puiSucc and does nothing once a failure bit is set.
 * Steps then add their own bits, log reasons to the run log, and copy module cost times when
 * DBG_CostTimeVars returns a record. The point cloud and the depth info both take their lens from
 * MAINC_GetOutLensParas, so the two always agree.
 */
#include "vc_TofCorrPostprocCode/_Main/zeaMainOutputs_Corr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculateConfidence_Corr.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaDepth16.h"
#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"

namespace NAMESPACE_CORR {
namespace {

constexpr const char* kLog = DBG_RUN_LOG_FILE;
constexpr float kDefaultFocal = 528.0f;
// GBK: "点云计算执行异常" (point cloud abnormal), "点云计算失败" (point cloud failed),
// "置信度计算失败" (confidence failed).
constexpr const char* kGbkPointCloudAbnormal = "\xb5\xe3\xd4\xc6\xbc\xc6\xcb\xe3\xd6\xb4\xd0\xd0\xd2\xec\xb3\xa3";
constexpr const char* kGbkPointCloudFail = "\xb5\xe3\xd4\xc6\xbc\xc6\xcb\xe3\xca\xa7\xb0\xdc";
constexpr const char* kGbkConfidenceFail = "\xd6\xc3\xd0\xc5\xb6\xc8\xbc\xc6\xcb\xe3\xca\xa7\xb0\xdc";

}  // namespace

bool MAIC_RunCalculateConfidence(GLB_BUFFERS& g, uint8_t* pucConfidence, const uint16_t* pusDepth,
                                 const uint16_t* pusAmp, const FLAG_PIXEL* pstFlag, uint8_t ucHasDeAliasing,
                                 uint32_t* puiSucc, uint8_t ucLog) {
    // An earlier failure bit makes this step return false at once, leaving the confidence image
    // untouched.
    if (*puiSucc != 0) return false;
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    CC_INPARAS in{};
    in.pThisGlbBuffer = g.pGlbBuffer_CC.get();
    in.pusDepth = pusDepth;
    in.pusAmp = pusAmp;
    in.pucFlag = pstFlag;
    in.iWidth = fix.usOutImgWidth;
    in.iHeight = fix.usOutImgHeight;
    in.ucModFreqsNum = fix.ucModFreqsNum;
    in.ucHasDeAliasing = ucHasDeAliasing;
    in.ucHasRepairOutliers = 0;
    in.fUnitOfDepthMM = fix.fUnitOfOutDepth;
    const size_t pixels = static_cast<size_t>(in.iWidth) * in.iHeight;
    // At most 4 frequencies are accepted. The negated comparison also rejects a NaN unit, since
    // any comparison with NaN is false.
    if (pusDepth == nullptr || pusAmp == nullptr || pstFlag == nullptr || pixels == 0 || in.ucModFreqsNum >= 5 ||
        !(std::fabs(in.fUnitOfDepthMM) >= 1e-6f) || pucConfidence == nullptr) {
        *puiSucc |= CORR_ARITH_FAIL_CALC_CONFIDENCE;
        if (pucConfidence == nullptr) *puiSucc |= CORR_ARITH_FAIL_INVALID_OUT_CONFIDENCE_POINTER;
        DBG_WriteLog(ucLog, kLog,
                     "\n------ CORR_ARITH_FAIL_CALC_CONFIDENCE: %s\n"
                     "       depth %s, amplitude %s, flags %s, confidence %s, %d x %d, %d frequencies, unit %f\n",
                     kGbkConfidenceFail, pusDepth ? "given" : "NULL", pusAmp ? "given" : "NULL",
                     pstFlag ? "given" : "NULL", pucConfidence ? "given" : "NULL", in.iWidth, in.iHeight,
                     in.ucModFreqsNum, in.fUnitOfDepthMM);
        // When the output buffer exists, every pixel is set to 255 so no stale confidence remains.
        if (pucConfidence != nullptr) std::memset(pucConfidence, 255, pixels);
        return false;
    }
    DBG_GLBVAR_DYN* pstCost = DBG_CostTimeVars(g);
    in.bEnableCalcCostTime = pstCost != nullptr ? 1 : 0;
    CC_OUTPARAS out{pucConfidence};
    const uint32_t uiFlag = CC_CalculateConfidence(in, out);
    // Module failure codes are logged only; the return value, not *puiSucc, carries them to the
    // caller.
    if (uiFlag == CC_FAIL_INVALID_OUTCONFIDENCE_POINTER) {
        DBG_WriteLog(ucLog, kLog, "\n------ CC_FAIL_INVALID_OUTCONFIDENCE_POINTER: %s\n", DBG_GBK_INVALID_OUT_CONFIDENCE);
    } else if (uiFlag == CC_FAIL_INVALID_GLB_VARS_POINTER) {
        DBG_WriteLog(ucLog, kLog,
                     "\n------ CC_FAIL_INVALID_GLB_VARS_POINTER: %s\n"
                     "       Error: 'CC_GLBVAR* pstGlbVars' = NULL\n",
                     DBG_GBK_INVALID_GLB_VARS);
    }
    const bool bDone = uiFlag == CC_SUCCESS;
    if (pstCost != nullptr) {
        pstCost->stRun.stCostTimeRun.fCostTimeMS_CC_CalcParas = out.fCostTimeMS_CalcParas;
        pstCost->stRun.stCostTimeRun.fCostTimeMS_CC_CalcConfid = out.fCostTimeMS_CalcConfid;
    }
    return bDone;
}

// Fills p with fx, fy, cx, cy and the zoom factor. Calibrated values are used only when the lens
// block, its variables and its calibration exist, calibration loaded, and LEN_UpdateCaliParasOut
// succeeds. Otherwise *pbFromCalibration is false.
void MAINC_GetOutLensParas(GLB_BUFFERS& g, float p[5], bool* pbFromCalibration) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    LEN_GLB_BUFFERS* pLen = g.pGlbBuffer_LEN.get();
    if (pLen != nullptr && pLen->pstGlbVars && pLen->pstCaliParas && fix.bLoadCaliParasSuccFlag == 1) {
        LEN_INPARAS in;
        CRR_SetCorrectInParasLen(g, &in);
        if (LEN_UpdateCaliParasOut(in)) {
            const LEN_GLB_VARS& v = *pLen->pstGlbVars;
            std::copy(v.fLenParasWork, v.fLenParasWork + 4, p);
            p[4] = v.fZoomCoefWork;
            *pbFromCalibration = true;
            return;
        }
    }
    // The default lens: 528 pixels of focal length at full resolution.
    const GLB_WORK_SENSOR_STATUS& w = fix.stWorkSensorStatus;
    float fx = kDefaultFocal;
    float fy = kDefaultFocal;
    // A zero step skips the division rather than dividing by zero. E.g. steps 2 × 2 with 2x2
    // binning: 528 / 2 = 264, then × 0.5 = 132 for both axes. For a 640 × 480 output the centre is
    // 320, 240.
    if (w.ucPixelLowResoStepX != 0 && w.ucPixelLowResoStepY != 0) {
        fx /= w.ucPixelLowResoStepX;
        fy /= w.ucPixelLowResoStepY;
    }
    const CORR_PIXEL_BINNING_MODE eBin = w.ePixelBinningMode;
    // 2x1 binning halves only fy and 1x2 only fx, while 2x2 halves both and 4x4 quarters both.
    if (eBin == CORR_PIXEL_BINNING_2x1 || eBin == CORR_PIXEL_BINNING_2x2) fy *= 0.5f;
    if (eBin == CORR_PIXEL_BINNING_1x2 || eBin == CORR_PIXEL_BINNING_2x2) fx *= 0.5f;
    if (eBin == CORR_PIXEL_BINNING_4x4) {
        fx *= 0.25f;
        fy *= 0.25f;
    }
    p[0] = fx;
    p[1] = fy;
    p[2] = fix.usOutImgWidth * 0.5f;
    p[3] = fix.usOutImgHeight * 0.5f;
    p[4] = 1.0f;
    *pbFromCalibration = false;
}

bool MAINC_RunCalculatePointCloud(GLB_BUFFERS& g, char* pcPointCloud, uint16_t* pusDepth, const uint8_t* pucConfidence,
                                  uint16_t* pusZDepth, uint32_t* puiSucc, uint32_t* puiAbnormal, uint8_t ucLog) {
    // Returns false without setting any bit when neither output is wanted, the point cloud is
    // disabled, or an earlier step failed.
    if ((pcPointCloud == nullptr && pusZDepth == nullptr) || g.pstGlbFixVars->ucEnableCalcPointCloud != 1 ||
        *puiSucc != 0) {
        return false;
    }
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    CPC_INPARAS in{};
    in.pThisGlbBuffer = g.pGlbBuffer_CPC.get();
    in.pusDepth = pusDepth;
    in.pucConfidence = pucConfidence;
    in.iWidth = fix.usOutImgWidth;
    in.iHeight = fix.usOutImgHeight;
    in.fUnitOfDepthMM = fix.fUnitOfOutDepth;
    float fLens[5];
    bool bCalibrated = false;
    MAINC_GetOutLensParas(g, fLens, &bCalibrated);
    in.fFocusX = fLens[0];
    in.fFocusY = fLens[1];
    in.fCenterX = fLens[2];
    in.fCenterY = fLens[3];
    in.fZoomCoef = fLens[4];
    // Default lens values mark the frame abnormal but the calculation still runs.
    if (!bCalibrated) {
        *puiAbnormal |= CORR_ARITH_ABNORMAL_CALC_POINTCLOUD;
        DBG_WriteLog(ucLog, kLog,
                     "\n------ CORR_ARITH_ABNORMAL_CALC_POINTCLOUD: %s\n"
                     "       Abnormal: no effective calibration parameters!\n"
                     "       Use the following default parameters instead to calculate the point cloud:\n"
                     "       fFocusX = %f, fFocusY = %f, fCenterX = %f, fCenterY = %f, fZoomCoef = %f\n",
                     kGbkPointCloudAbnormal, in.fFocusX, in.fFocusY, in.fCenterX, in.fCenterY, in.fZoomCoef);
    }
    in.bThisWorkStatusChanged = fix.bThisWorkStatusChanged;
    in.eOutPCDataType = fix.eOutPointCloudType;

    const GLB_WORK_SENSOR_STATUS& w = fix.stWorkSensorStatus;
    bool bValid = true;
    // The header line is logged only for the first failed check. All checks run, so every failing
    // condition gets its own Error line.
    const auto check = [&](bool bOk, const char* pcWhat) {
        if (bOk) return;
        if (bValid) {
            DBG_WriteLog(ucLog, kLog,
                         "\n------ CORR_ARITH_FAIL_CALC_POINTCLOUD: %s\n"
                         "           set input or output parameters failure!\n",
                         kGbkPointCloudFail);
        }
        bValid = false;
        DBG_WriteLog(ucLog, kLog, "       Error: %s\n", pcWhat);
    };
    // A window start beyond the sensor, with its value and limit.
    const auto checkStart = [&](bool bOk, const char* pcField, int iValue, int iLimit) {
        if (bOk) return;
        char what[80];
        // snprintf truncates the message to fit the 80-byte buffer.
        std::snprintf(what, sizeof(what), "pstInParas->%s = %d (> %d)", pcField, iValue, iLimit);
        check(false, what);
    };
    check(pusDepth != nullptr, "externally incoming pstInParas->pusDepth == NULL");
    // A confidence image is required only for the depth-point-cloud output type.
    check(pucConfidence != nullptr || in.eOutPCDataType != PC_TYPE_DEPTH_POINT_CLOUD,
          "externally incoming pstInParas->pucConfidence == NULL");
    check(in.iWidth > 0 && in.iHeight > 0, "pstInParas->iWidth * pstInParas->iHeight <= 0");
    check(w.ePixelBinningMode >= 0 && w.ePixelBinningMode <= CORR_PIXEL_BINNING_4x4,
          "pstInParas->ePixelBinningMode > 4");
    check(std::fabs(in.fUnitOfDepthMM) > 1e-6f, "|pstInParas->fUnitOfDepthMM| <= 1e-6");
    checkStart(w.usPixelRoiStartX < CORR_MAX_WIDTH, "usPixelRoiStartX", w.usPixelRoiStartX, CORR_MAX_WIDTH);
    checkStart(w.usPixelRoiStartY < CORR_MAX_HEIGHT, "usPixelRoiStartY", w.usPixelRoiStartY, CORR_MAX_HEIGHT);
    check(in.eOutPCDataType == PC_TYPE_PC32F || in.eOutPCDataType == PC_TYPE_DEPTH_POINT_CLOUD,
          "pstInParas->eOutPCDataType > 1");
    if (!bValid) {
        *puiSucc |= CORR_ARITH_FAIL_CALC_POINTCLOUD;
        return false;
    }
    DBG_GLBVAR_DYN* pstCost = DBG_CostTimeVars(g);
    in.bEnableCalcCostTime = pstCost != nullptr ? 1 : 0;
    CPC_OUTPARAS out{};
    out.pcOutPointCloudBuffer = pcPointCloud;
    // pusZDepth goes to the module alongside the cloud buffer, so either output alone is enough to
    // run.
    const uint32_t uiFlag = CPC_CalculatePointCloud(in, &out, pusZDepth);
    if (pstCost != nullptr) {
        pstCost->stRun.stCostTimeRun.fCostTimeMS_CPC_InitOnce = out.fCostTimeMS_InitOnce;
        pstCost->stRun.stCostTimeRun.fCostTimeMS_CPC_CalcPC = out.fCostTimeMS_CalcPC;
    }
    if (uiFlag != CPC_SUCCESS) {
        *puiSucc |= CORR_ARITH_FAIL_CALC_POINTCLOUD;
        // Codes other than the two named get only the generic failure line below.
        if (uiFlag == CPC_FAIL_INVALID_GLB_BUFFER) {
            DBG_WriteLog(ucLog, kLog, "\n    CPC_FAIL_INVALID_GLB_BUFFER: %s\n", DBG_GBK_INVALID_MODULE_BUFFER);
        } else if (uiFlag == CPC_FAIL_NO_COORDINATE_MAP) {
            DBG_WriteLog(ucLog, kLog, "\n    CPC_FAIL_NO_COORDINATE_MAP: %s\n", DBG_GBK_NO_PC_COOR_MAP);
        }
        DBG_WriteLog(ucLog, kLog, "\n    CORR_ARITH_FAIL_CALC_POINTCLOUD: %s\n", kGbkPointCloudFail);
        return false;
    }
    return true;
}

void MAINC_Depth_US16_To_DEPTH16(uint16_t* pusDepth, const uint8_t* pucConfidence, int iPixels, bool bConfidence,
                                 float fUnit) {
    if (pusDepth == nullptr) return;
    for (int i = 0; i < iPixels; ++i) {
        const float fMM = static_cast<float>(pusDepth[i]) * fUnit;
        const uint16_t usMM = fMM > static_cast<float>(IP_DEPTH16_MAX_MM)
                                  ? IP_DEPTH16_MAX_MM
                                  : static_cast<uint16_t>(static_cast<uint32_t>(fMM) & IP_DEPTH16_DEPTH_MASK);
        const uint16_t usCode = bConfidence && pucConfidence != nullptr ? IP_Depth16ConfidenceCode(pucConfidence[i]) : 0;
        // usCode << 13 is computed as int; the final cast keeps only the low 16 bits.
        pusDepth[i] = static_cast<uint16_t>(usMM | (usCode << 13));
    }
}

void MAINC_UpdateOutDepth(GLB_BUFFERS& g, CORR_OIMG& img, uint16_t* pusDepth, bool bZDepth,
                          const uint8_t* pucConfidence, bool bConfidence) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    CORR_OIMG_DEPTH_INFO& info = img.stInfo.stDepthInfo;
    // The record is reset first, so fields not set below read as zero. Frequencies beyond
    // ucModFreqsNum are written as 0.
    info = CORR_OIMG_DEPTH_INFO{};
    info.eOutDepthValueType = bZDepth ? DEPTH_VALUE_XYZ : DEPTH_VALUE_XYR;
    info.fUnitOfDepth = fix.fUnitOfOutDepth;
    for (int k = 0; k < 4; ++k) info.fModFreqMHZ[k] = k < fix.ucModFreqsNum ? fix.fModFreqsRealMHZ[k] : 0.0f;
    bool bCalibrated = false;
    MAINC_GetOutLensParas(g, info.fLensParas, &bCalibrated);
    // Conversion needs the DEPTH16 type and both buffers. Otherwise the depth stays in units of
    // fUnitOfOutDepth.
    if (img.eDataType == OIMG_DTYPE_DEPTH16 && pusDepth != nullptr && pucConfidence != nullptr) {
        DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_DepthToDEPTH16);
        DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_DepthToDEPTH16));
        MAINC_Depth_US16_To_DEPTH16(pusDepth, pucConfidence, fix.usOutImgWidth * fix.usOutImgHeight, bConfidence,
                                    fix.fUnitOfOutDepth);
        // The converted values are millimetres, so readers must use a unit of 1.
        info.fUnitOfDepth = 1.0f;
    }
}

// Rejects a null buffer, an empty image, one larger than the sensor, and any type other than
// UINT16 or DEPTH16. mm is resized to the pixel count.
bool MAINC_GetOutDepthMMBuffer(const CORR_OIMG& img, std::vector<uint16_t>& mm) {
    const size_t pixels = static_cast<size_t>(img.usWidth) * img.usHeight;
    if (img.pcBuffer == nullptr || pixels < 1 || pixels > static_cast<size_t>(CORR_MAX_WIDTH) * CORR_MAX_HEIGHT ||
        (img.eDataType != OIMG_DTYPE_UINT16 && img.eDataType != OIMG_DTYPE_DEPTH16)) {
        return false;
    }
    mm.resize(pixels);
    const auto* pusDepth = reinterpret_cast<const uint16_t*>(img.pcBuffer);
    const float fUnit = img.stInfo.stDepthInfo.fUnitOfDepth;
    const bool bDepth16 = img.eDataType == OIMG_DTYPE_DEPTH16;
#pragma omp parallel for num_threads(THR_GetThreadCount())
    for (int64_t i = 0; i < static_cast<int64_t>(pixels); ++i) {
        // DEPTH16 values are already millimetres, so only the confidence bits are masked off and
        // fUnit is ignored. UINT16 values are scaled by fUnit, offset by 0.5 before CRR_Trunc, and
        // clamped to 0..65535. Each iteration writes only its own element, so the OpenMP split
        // shares no state.
        mm[i] = bDepth16 ? static_cast<uint16_t>(pusDepth[i] & IP_DEPTH16_DEPTH_MASK)
                         : static_cast<uint16_t>(std::clamp(
                               CRR_Trunc(static_cast<float>(pusDepth[i]) * fUnit + 0.5f), 0, 65535));
    }
    return true;
}

}  // namespace NAMESPACE_CORR
