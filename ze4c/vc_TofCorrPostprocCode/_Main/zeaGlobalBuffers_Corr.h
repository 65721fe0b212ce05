// The correction library's handle and everything it owns: the per-handle settings, the
// library's output images, the per-frame working images and the module blocks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposure_Glb.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalcDepth_State.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculateConfidence_State.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_State.h"
#include "vc_TofCorrPostprocCode/Common/zeaUsecase_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectCommon_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPN_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPPN_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLen_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLuma_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectMask_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectPhaseFPPN_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectTemperature_Glb.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectWiggling_Glb.h"
#include "vc_TofCorrPostprocCode/Registration/zeaRegistration_Glb.h"
#include "vc_TofCorrPostprocCode/DeMotionBlur/zeaDeMotionBlur_State.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Glb.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaDeAliasingState_Corr.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusionState_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_State.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Types.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace NAMESPACE_CORR {

inline constexpr int CORR_OUT_IMAGES = 8;  // indexed by OUT_IMAGE_NAME
inline constexpr int CORR_ZERO_WIG_LUT_LEN = 10;

// Read-out status of the sensor while working.
typedef struct Global_WorkSensorStatus {
    uint16_t usPixelRoiStartX = 0;
    uint16_t usPixelRoiStartY = 0;
    uint8_t ucPixelLowResoStepX = 1;
    uint8_t ucPixelLowResoStepY = 1;
    CORR_PIXEL_BINNING_MODE ePixelBinningMode = CORR_PIXEL_BINNING_OFF;
    CORR_PIXEL_MIRROR_MODE ePixelMirrorMode = CORR_PIXEL_MIRROR_OFF;
    CORR_PIXEL_PHASE_MODE ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_OFF;
} GLB_WORK_SENSOR_STATUS;

// Copies the read-out window of the working sensor (start, step, binning, mirroring) into a
// module's own sensor status, which names these six fields alike.
template <class ModuleSensorStatus>
void GLB_CopyWorkWindow(const GLB_WORK_SENSOR_STATUS& w, ModuleSensorStatus* pstOut) {
    pstOut->usPixelRoiStartX = w.usPixelRoiStartX;
    pstOut->usPixelRoiStartY = w.usPixelRoiStartY;
    pstOut->ucPixelLowResoStepX = w.ucPixelLowResoStepX;
    pstOut->ucPixelLowResoStepY = w.ucPixelLowResoStepY;
    pstOut->ePixelBinningMode = w.ePixelBinningMode;
    pstOut->ePixelMirrorMode = w.ePixelMirrorMode;
}

// Per-handle settings and values derived from the fixed parameters and the calibration.
typedef struct Global_Variables_Fixed {
    BBOOL bInitSuccFlag = 0;
    char cSensorID[32] = {};
    SENSOR_TYPE eSensorType = SENSOR_TYPE_UNKNOWN;
    CORR_USECASE_ID eUsecaseID = CORR_USECASE_ID_UNKNOWN;
    uint32_t uiFrameID = 0;

    // Use-case layout.
    uint8_t ucInSubFrmsNum = 0;
    uint8_t ucModFreqsNum = 0;
    uint8_t ucDepthPhaseNum = 0;
    BBOOL ucIsHasBgPhase = 0;
    BBOOL ucIsHasGray = 0;
    uint8_t ucBgNum = 0;
    int8_t cIn1stPhaseId[4] = {-1, -1, -1, -1};
    int8_t cIn1stBgPhaseId[4] = {-1, -1, -1, -1};
    int8_t cInGrayId = -1;
    int8_t cInBgId[2] = {-1, -1};

    uint16_t usInImgWidth = 0;
    uint16_t usInImgHeight = 0;
    uint16_t usOutImgWidth = 0;
    uint16_t usOutImgHeight = 0;
    CORR_EBD_TYPE eIsHasEbd = CORR_NO_EBD;
    uint32_t uiEbdBytes = 0;

    BBOOL bFixFrmParaAtInit = 0;  // the frame parameters were fixed at init
    float fModFreqsMHZ[4] = {};
    GLB_WORK_SENSOR_STATUS stWorkSensorStatus;

    // The current frame's input: image and embedded-data start of every sub-frame (null
    // beyond the use case's image count), and the values decoded from the embedded data.
    uint16_t* pusInImgs[CORR_MAX_IN_SUBFRAMES] = {};
    const char* pcInEbds[CORR_MAX_IN_SUBFRAMES] = {};
    int32_t iMaxFreqFromEBD = 0;
    uint16_t usPhIntTimeUS[4] = {};
    uint16_t usGrayIntTimeUS = 0;
    uint16_t usBgIntTimeUS[2] = {};
    int8_t ucValidBgId = -1;    // the background taken with the gray image's exposure; -1 none
    BBOOL bEnableSubBgPhase = 0;  // subtract background phases from phases (ucEnableDeALI)

    // Change detection against the previous frame.
    uint16_t usPreOutImgWidth = 0;
    uint16_t usPreOutImgHeight = 0;
    GLB_WORK_SENSOR_STATUS stPreWorkSensorStatus;
    BBOOL bThisWorkStatusChanged = 0;
    BBOOL bThisWorkStatusChangedOnlyRRXY = 0;  // only the window start or steps changed

    // Maximum-frequency arbitration: a differing embedded value takes over only after it
    // was read on PRE_MAX_FREQ_CONFIRM_FRAMES frames in a row.
    int32_t iMaxFreqPending = 0;
    int32_t iMaxFreqPendingFrames = 0;
    BBOOL bRealFreqTableFromEBD = 0;  // the table was built from an embedded value

    // Frequency model: the real frequencies fmax * 0.5 / divider for dividers 3 .. 32, the
    // frame's frequencies snapped to them, sorted, and the fusion base frequency.
    int32_t iMaxFreqOfRealTable = 0;
    int32_t iModFreqsRealCnt = 0;
    int32_t iModFreqsDivNum[30] = {};
    float fModFreqsRealDivMHZ[30] = {};
    float fModFreqsRealMHZ[4] = {};
    float fSortedModFreqsRealMHz[4] = {};
    int32_t iSortedModFreqsIDArray[4] = {};

    // Relation of calibration and working read-out, and whether this frame's coordinate
    // maps may be used.
    BBOOL bCoorMapValid = 0;
    BBOOL bOut2PhaseMapValid = 0;

    CORR_PIXEL_GRAYBG_MODE ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;
    uint16_t usPixelGrayBgZeroValue = 0;
    CORR_PIXEL_GRAYBG_MODE eOutGrayValueMode = CORR_PIXEL_GRAYBG_MODE_NORMAL;  // coding of this frame's gray output
    CORR_HDE_MODE eHDRMode = CORR_HDR_OFF;
    uint8_t ucEnableDataSwapHighLowBits = 0;
    uint8_t ucDataRightShiftBits = 0;

    BBOOL bEnableManualOffsetCorr = 0;
    int16_t sManualOffsetCorretionMM[4] = {};  // per calibration slot

    // Per frame: depth units, frequency slots and temperatures.
    float fThisUnitOfDepthMM[4] = {};  // mm per depth LSB of each frequency slot (0 beyond the count)
    float fUnitOfOutDepth = 0;         // mm per LSB of the output depth image
    uint8_t ucEBD2CaliFreqID[4] = {};  // calibration slot of each frequency slot
    uint8_t ucFusionBaseFreqID = 0;    // slot of the highest frequency
    float fTSensorDEG[4] = {};         // sensor temperature per frequency slot, degrees C (code / 16 - 40)
    float fTDriverDEG[4] = {};         // illumination-driver temperature per frequency slot, degrees C
    CALI_CORR_PIXEL_MODE eCaliCorrPixelMode = CALI_CORR_DISMATCH;

    OUT_IMAGE_BUFFER_TYPE eOutBufferType[CORR_OUT_IMAGES] = {};  // indexed by OUT_IMAGE_NAME
    DEPTH_VALUE_TYPE eOutDepthValueType = DEPTH_VALUE_XYR;
    DEPTH_DATA_TYPE eOutDepthType = DEPTH_TYPE_UINT16;
    POINTCLOUD_DATA_TYPE eOutPointCloudType = PC_TYPE_PC32F;
    ARITH_WORK_MODE eArithWorkMode = WORK_MODE_UNKNOWN;
    BBOOL ucEnableCalcPointCloud = 0;
    uint32_t uiArithFrmCnt = 0;

    // Calibration (loaded at init).
    BBOOL bLoadCaliParasSuccFlag = 0;
    uint32_t uiLoadCaliParasFlag = 0;  // CPD3P1_CALIPARAS_SUCCESS_FLAG bits
    CALI_PARAS_VERSION eCaliParasVersion = CALI_PARAS_UNKNOWN;
    char cCaliArithVersion[16] = {};
    GLB_CALI_SENSOR_STATUS stCaliSensorStatus = {};
    BBOOL bMaxFreqLoadFromCaliParas = 0;
    int32_t iMaxFreqFromCali = 0;
    uint16_t usCaliModFreqsMHZ[4] = {};   // working frequencies rounded up to integer MHz
    int8_t cWorkFreq2CaliFreqID[4] = {-1, -1, -1, -1};  // calibration index of each working slot
    T_DRIVER_TYPE eTDriverType = T_DRIVER_UNKNOWN;
    CaliParas_CommonParas stCaliCommonParas;  // the blob's header as parsed (empty without one)

    // The dynamic parameters in force, after validation.
    CORR_DYNPARA stDynParas = {};
    BBOOL bHasSetDynParas = 0;
} GLB_FIX_VARS;

// The library's own output image memory, for images whose buffer type is INNER.
typedef struct Global_Varables_OutDatas {
    std::vector<char> pcOutImg[CORR_OUT_IMAGES];  // indexed by OUT_IMAGE_NAME; one background
    std::array<char, CORR_OUT_PARAS_LINE_BYTES> pcOutParasLn = {};
} GLB_OUT_DATAS;

// Per-frame working images.
typedef struct Global_Dynamic_Buffer_Pointer {
    std::vector<int32_t> piDepths[4];
    std::vector<uint16_t> pusAmps[4];
    std::vector<uint8_t> pucFlags[4];
    std::vector<int32_t> piDepthFusion;
    std::vector<int32_t> piMedianScratch;  // bordered copy for the median before fusion (M > 1)
    // Stand-ins for amplitude, flag and confidence when the caller wants none and no inner
    // output exists (a point cloud without an image is not computed; Z alone needs none).
    std::vector<uint16_t> pusTempAmp;
    std::vector<uint8_t> pucTempFlag;
    std::vector<uint8_t> pucTempConfidence;
    std::vector<int32_t> piOut2PhaseCoorMap;
    std::vector<int32_t> piZeroImg;
    std::vector<int32_t> piZeroWigLUT;  // the wiggling table used while the module is off: 10 zero entries from 0 mm
} GLB_DYN_BUFFERS;

// The handle. Its first field holds its own address, so a handle that was copied or moved
// is recognised and rejected.
typedef struct Global_Buffer_Pointer {
    void* pGlbBufferAddress = nullptr;
    uint32_t uiFixBufferBytes = 0;
    uint32_t uiDynBufferBytes = 0;
    std::unique_ptr<GLB_FIX_VARS> pstGlbFixVars;
    std::unique_ptr<GLB_OUT_DATAS> pstGlbOutDatas;
    std::unique_ptr<DMB_GLB_BUFFERS> pGlbBuffer_DMB;
    std::unique_ptr<PDP_GLB_BUFFERS> pGlbBuffer_PDP;
    std::unique_ptr<CD_GLB_BUFFERS> pGlbBuffer_CD;
    std::unique_ptr<BP_GLB_BUFFERS> pGlbBuffer_BP;
    std::unique_ptr<MASK_GLB_BUFFERS> pGlbBuffer_MASK;
    std::unique_ptr<LEN_GLB_BUFFERS> pGlbBuffer_LEN;
    std::unique_ptr<T_GLB_BUFFERS> pGlbBuffer_T;
    std::unique_ptr<FPPN_GLB_BUFFERS> pGlbBuffer_FPPN;
    std::unique_ptr<WIG_GLB_BUFFERS> pGlbBuffer_WIG;
    std::unique_ptr<FPN_GLB_BUFFERS> pGlbBuffer_FPN;
    std::unique_ptr<LUMA_GLB_BUFFERS> pGlbBuffer_LUMA;
    std::unique_ptr<PHASE_FPPN_GLB_BUFFERS> pGlbBuffer_PhaseFPPN;  // two phases per frequency only
    std::unique_ptr<OFS_GLB_BUFFERS> pGlbBuffer_OFS;
    std::unique_ptr<REG_GLB_BUFFERS> pGlbBuffer_REG;
    std::unique_ptr<MFF_GLB_BUFFERS> pGlbBuffer_MFF;  // two or more frequencies
    std::unique_ptr<SDA_GLB_BUFFERS> pGlbBuffer_SDA;  // one frequency, while de-aliasing is on
    std::unique_ptr<CC_GLB_BUFFERS> pGlbBuffer_CC;    // confidence
    std::unique_ptr<CPC_GLB_BUFFERS> pGlbBuffer_CPC;  // point cloud
    std::unique_ptr<AE_GLB_BUFFERS> pGlbBuffer_AE;
    std::unique_ptr<DBG_GLB_BUFFERS> pGlbBuffer_DBG;  // cost times and the monitor point
    std::vector<int16_t> psPhaseDiff[8];  // two phase-difference images per frequency
    std::unique_ptr<COOR_MAP_OUT2CALI> pstThis2CalicCoorMap;
    std::unique_ptr<GLB_DYN_BUFFERS> pstGlbDynBuffers;
} GLB_BUFFERS;

// True when pGlbBuffer holds its own address, as a handle made by zetcorrInit does until
// it is released.
bool GLB_HasOwnAddress(const void* pGlbBuffer);

// The handle behind pGlbBuffer after the checks every call with a handle makes, or null
// with the failure bits set and logged to pcLogFile: null handle, a handle not at the
// address it was created at (copied, moved or foreign), missing settings, and with
// bCheckRunBuffers the output-data block and working images as well.
GLB_BUFFERS* GLB_CheckHandle(void* pGlbBuffer, bool bCheckRunBuffers, uint32_t* puiSuccFlag,
                             uint8_t ucEnableLogFile, const char* pcLogFile);

// Allocates the output-data block and the module blocks of the calibration-driven modules
// (phase FPPN only with two phases per frequency). The settings must be filled. False
// when memory runs out.
bool GLB_AllocateModuleBlocks(GLB_BUFFERS& stGlb);

// Allocates the library's output images (buffer type INNER), the per-frame working images
// for the settings' sizes and frequency count, and with two or more frequencies the fusion
// module. False when memory runs out.
bool GLB_AllocateImageBuffers(GLB_BUFFERS& stGlb);

// Bytes per pixel of an output data type (0 for the types the library never sizes).
uint32_t GLB_OutImageBytesPerPixel(OUT_IMAGE_DATA_TYPE eType);

}  // namespace NAMESPACE_CORR
