#include "vc_TofCorrPostprocCode/Registration/zeaRegistrationRun_Corr.h"

#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTimeLog_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMainOutputs_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaOutImages_Corr.h"

namespace NAMESPACE_CORR {
namespace {

// The depth image's memory when the frame produced one.
const CORR_OIMG* producedDepth(const CORR_OUTDATAS& out) {
    const CORR_OIMG* pDepth = out.pstOutDepth;
    if (pDepth == nullptr || pDepth->pcBuffer == nullptr) return nullptr;
    if (pDepth->eBufferType != OIMG_BUFFER_USER && pDepth->eBufferType != OIMG_BUFFER_INNER) return nullptr;
    return pDepth;
}

// The run log's block for a frame whose colour image was not registered: the result bits by
// name, then what the registered-RGB image holds instead.
void logRegistrationFailure(uint32_t uiResult, uint8_t ucLog) {
    if (ucLog != 1) return;
    static constexpr struct {
        uint32_t uiBit;
        const char* pcName;
    } kBits[] = {
        {REG_FAIL_INVALID_IN_DEPTH_IMG, "REG_FAIL_INVALID_IN_DEPTH_IMG"},
        {REG_FAIL_INVALID_IN_YUV_IMG, "REG_FAIL_INVALID_IN_YUV_IMG"},
        {REG_FAIL_INVALID_OUT_RGB_IMG, "REG_FAIL_INVALID_OUT_RGB_IMG"},
        {REG_FAIL_INVALID_INPARA, "REG_FAIL_INVALID_INPARA"},
        {REG_FAIL_INVALID_OUTPARA, "REG_FAIL_INVALID_OUTPARA"},
        {REG_FAIL_INVALID_GLB_BUFFER, "REG_FAIL_INVALID_GLB_BUFFER"},
        {REG_FAIL_INVALID_GLB_VARS_POINTER, "REG_FAIL_INVALID_GLB_VARS_POINTER"},
        {REG_FAIL_INVALID_IN_RGB_IMG_POINTER, "REG_FAIL_INVALID_IN_RGB_IMG_POINTER"},
        {REG_FAIL_INVALID_DEPTH_TO_RGB_MAP, "REG_FAIL_INVALID_DEPTH_TO_RGB_MAP"},
        {REG_FAIL_INVALID_INSIZE, "REG_FAIL_INVALID_INSIZE"},
        {REG_FAIL_INVALID_TOF_INTRINSIC_PARAS, "REG_FAIL_INVALID_TOF_INTRINSIC_PARAS"},
        {REG_FAIL_INVALID_CALIPARA_POINTER, "REG_FAIL_INVALID_CALIPARA_POINTER"},
        {REG_FAIL_INVALID_INCALIPARA, "REG_FAIL_INVALID_INCALIPARA"},
        {REG_FAIL_INVALID_CALI_FIRSTBYTEID, "REG_FAIL_INVALID_CALI_FIRSTBYTEID"},
        {REG_FAIL_INVALID_CALI_MODID, "REG_FAIL_INVALID_CALI_MODID"},
        {REG_FAIL_INVALID_CALI_VALIDFLAG, "REG_FAIL_INVALID_CALI_VALIDFLAG"},
        {REG_FAIL_DISABLE_REG_FLAG, "REG_FAIL_DISABLE_REG_FLAG"},
        {REG_FAIL_CALIPARA_LOAD_FAIL, "REG_FAIL_CALIPARA_LOAD_FAIL"},
        {REG_FAIL_INVALID_CALI_CORR_PIXEL_MODE, "REG_FAIL_INVALID_CALI_CORR_PIXEL_MODE"},
        {REG_FAIL_INVALID_CORR_MAP_POINTER, "REG_FAIL_INVALID_CORR_MAP_POINTER"},
    };
    for (const auto& b : kBits) {
        if ((uiResult & b.uiBit) != 0) DBG_WriteLog(ucLog, DBG_RUN_LOG_FILE, "\n    %s:\n", b.pcName);
    }
    // Without the switch, the depth or the calibration the colour image is still resampled
    // to the depth geometry; every other failure leaves the image as the set-up cleared it.
    constexpr uint32_t kResampled = REG_FAIL_DISABLE_REG_FLAG | REG_FAIL_INVALID_IN_DEPTH_IMG | REG_FAIL_CALIPARA_LOAD_FAIL;
    DBG_WriteLog(ucLog, DBG_RUN_LOG_FILE, "    ------ ucRegRgbSuccFlag = 0: %s\n",
                 (uiResult & kResampled) != 0 ? "the colour image is only resampled to the depth geometry"
                                              : "the registered colour image is not written");
}

}  // namespace

void CRR_SetRegistrationInParasREG(GLB_BUFFERS& g, const uint8_t* pucYuvImg, const uint16_t* pusDepthMM,
                                   BBOOL bDepthIsRadial, REG_INPARAS* p) {
    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    REG_GLB_BUFFERS* pBlock = g.pGlbBuffer_REG.get();
    if (pBlock != nullptr && pBlock->pstGlbVars) {
        pBlock->pstGlbVars->eCaliCorrPixelMode = fix.eCaliCorrPixelMode;
        pBlock->pstGlbVars->pstCoorMap = fix.bCoorMapValid == 1 ? g.pstThis2CalicCoorMap.get() : nullptr;
    }
    *p = REG_INPARAS{};
    p->pThisGlbBuffer = pBlock;
    p->pucYuvImg = pucYuvImg;
    p->pusDepth = pusDepthMM;
    p->bDepthIsRadial = bDepthIsRadial;
    p->usWidth = fix.usOutImgWidth;
    p->usHeight = fix.usOutImgHeight;
    p->usRgbWidth = REG_RGB_WIDTH;
    p->usRgbHeight = REG_RGB_HEIGHT;
    // The ToF intrinsics refer to the calibration grid (the full sensor unless the blob says
    // otherwise).
    const GLB_CALI_SENSOR_STATUS& c = fix.stCaliSensorStatus;
    const bool bCaliSize = fix.bLoadCaliParasSuccFlag == 1 && c.usCaliWidth > 0 && c.usCaliHeight > 0;
    p->usTofCaliWidth = bCaliSize ? c.usCaliWidth : CORR_MAX_WIDTH;
    p->usTofCaliHeight = bCaliSize ? c.usCaliHeight : CORR_MAX_HEIGHT;
    GLB_CopyWorkWindow(fix.stWorkSensorStatus, &p->stSensorStatus);
}

void MAINC_RunRegistration(GLB_BUFFERS& g, const CORR_INDATAS& in, CORR_OUTDATAS& out, uint32_t uiSuccFlag,
                           uint32_t* puiAbnormalFlag, uint8_t ucLog) {
    out.ucRegRgbSuccFlag = 0;
    if (in.pucInYuvImg == nullptr || out.pstOutRegRgb == nullptr) return;
    DBG_MarkRunStage(g, &DBG_CTIME_RUN_ON::bEnableCostTime_REG);
    DBG_ScopeTimer timer(DBG_RunTime(g, &DBG_CTIME_RUN::fCostTimeMS_REG));
    uint32_t uiSetUpSucc = 0;  // never required: its problems are abnormal only
    char* pcRgb = MAINC_SetOutRegRgbImage(g, out, &uiSetUpSucc, puiAbnormalFlag, ucLog);

    const GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    REG_GLB_BUFFERS* pBlock = g.pGlbBuffer_REG.get();
    const CORR_OIMG* pDepth = producedDepth(out);
    const uint16_t* pusDepthMM = nullptr;
    // The millimetre copy goes into the module's own buffer, which exists while the module
    // is switched on (switched off, the module only resamples the colour image).
    if (pDepth != nullptr && pBlock != nullptr && !pBlock->pusDepthMM.empty() && fix.ucModFreqsNum > 0 &&
        fix.bLoadCaliParasSuccFlag == 1 && uiSuccFlag == 0 && MAINC_GetOutDepthMMBuffer(*pDepth, pBlock->pusDepthMM)) {
        pusDepthMM = pBlock->pusDepthMM.data();
    }
    const BBOOL bRadial = pDepth != nullptr && pDepth->stInfo.stDepthInfo.eOutDepthValueType == DEPTH_VALUE_XYR ? 1 : 0;
    REG_INPARAS stIn;
    CRR_SetRegistrationInParasREG(g, in.pucInYuvImg, pusDepthMM, bRadial, &stIn);
    REG_OUTPARAS stOut{reinterpret_cast<uint8_t*>(pcRgb)};
    const uint32_t uiResult = REG_RunRegistration(&stIn, &stOut);
    if (uiResult == REG_SUCCESS) {
        out.ucRegRgbSuccFlag = 1;
    } else {
        logRegistrationFailure(uiResult, ucLog);
    }
}

}  // namespace NAMESPACE_CORR
