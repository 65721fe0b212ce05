// zealib_TofPostProc: the post-processing library's C interface. The corrected 16-bit
// depth, amplitude, flag and gray images of one frame are improved in place: temporal and
// spatial denoising, outlier and flying-pixel removal, confidence, the valid-distance
// limit, point cloud, depth-format conversion and 16-to-8-bit gray mapping.
//
// Every call reports through two 32-bit masks: a success mask (any bit set means the call
// failed) and an abnormal mask (the call worked, but something was replaced, defaulted or
// skipped). All state lives behind the opaque handle returned by zetppInit; the images
// stay the caller's.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"
#include "ze4c_export.h"

// ---------------------------------------------------------------------------------------
// Enumerations (their values are part of the interface)
// ---------------------------------------------------------------------------------------

enum PP_DENOISE_LEVEL : int32_t {
    PP_DENOISE_LEVEL_0 = 0,  // off
    PP_DENOISE_LEVEL_1 = 1,
    PP_DENOISE_LEVEL_2 = 2,
    PP_DENOISE_LEVEL_3 = 3,
    PP_DENOISE_LEVEL_4 = 4,
    PP_DENOISE_LEVEL_5 = 5,
};

enum PP_TDENOISE_METHOD : int32_t {
    PP_TDENOISE_METHOD_MF = 0,   // median over time
    PP_TDENOISE_METHOD_FIR = 1,  // recursive filter
};

enum PP_SDENOISE_METHOD : int32_t {
    PP_SDENOISE_METHOD_MF = 0,   // median
    PP_SDENOISE_METHOD_BF = 1,   // bilateral
    PP_SDENOISE_METHOD_NLM = 2,  // non-local means
};

// zetppRunPostProcess's and zetppSetDynamicConfig's success mask.
enum PP_ARTIH_SUCCESS_FLAG : uint32_t {
    PP_ARITH_SUCCESS = 0,
    PP_ARITH_FAIL_INVALID_OUTER_BUFFER = 1,  // null handle, moved handle or no fixed variables
    PP_ARITH_FAIL_GLB_BUFFER_ALLOCATE = 2,
    PP_ARITH_FAIL_OUTER_BUFFER_CHANGED = 4,  // with bit 1: the handle's self-address does not match
    PP_ARITH_FAIL_INVALID_GLB_FIXVAR_BUFFER = 8,
    PP_ARITH_FAIL_NOT_INITIALIZED = 16,
    PP_ARITH_FAIL_INVALID_INOUTDATAS_POINTER = 32,
    PP_ARITH_FAIL_CALC_POINTCLOUD = 64,
    PP_ARITH_FAIL_ALLOCATE_DYN_BUFFER = 128,
    PP_ARITH_FAIL_INVALID_GRAY_MAPPING = 256,
};

// zetppRunPostProcess's and zetppSetDynamicConfig's abnormal mask.
enum PP_ARITH_ABNORMAL_FLAG : uint32_t {
    PP_ARITH_ABNORMAL_NONE = 0,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_POINTER = 1,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ROI = 2,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_LVL = 4,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_LVL = 8,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_TDENOISE_METHOD = 16,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_SDENOISE_METHOD = 32,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_LVL = 64,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_DEFLYPIXEL_STYLE = 128,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_DEHOLES = 256,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_REPAIR_LOWCONF_TSH = 512,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIALI = 1024,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_ENABLE_ANTIMCI = 2048,
    PP_ARITH_ABNORMAL_INVALID_DYNPARA_VALID_DIST_MIN_MAX_MM = 4096,
    PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_DEPTH = 8192,
    PP_ARITH_ABNORMAL_INVALID_INOUTDATAS_GRAY = 16384,
    PP_ARITH_ABNORMAL_FAIL_MALLOC = 32768,
    PP_ARITH_ABNORMAL_INOUTDATAS_WIDTH_HEIGHT = 65536,
    PP_ARITH_ABNORMAL_CALC_CONFIDENCE = 131072,
};

// zetppInit's flag word; initialisation reports only PP_INIT_FAIL_GLB_BUFFER_ALLOCATE.
enum PP_ARITH_INIT_SUCCESS_FLAG : uint32_t {
    PP_INIT_SUCCESS = 0,
    PP_INIT_FAIL_GLB_BUFFER_SIZE_CALC_ERROR = 1,
    PP_INIT_FAIL_GLB_BUFFER_ALLOCATE = 2,
    PP_INIT_FAIL_INVALID_FIXPARA_POINTER = 4,
    PP_INIT_FAIL_INVALID_PARA_IN_IMG_WIDTH = 8,
    PP_INIT_FAIL_INVALID_PARA_IN_IMG_HEIGHT = 16,
    PP_INIT_FAIL_INVALID_PARA_OUT_IMG_WIDTH = 32,
    PP_INIT_FAIL_INVALID_PARA_OUT_IMG_HEIGHT = 64,
    PP_INIT_FAIL_MODULE_INIT_PRECALC = 128,
    PP_INIT_ABNORMAL_INVALID_COOR_MAP = 256,
};

// ---------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------

typedef struct PostProc_DepthInfo {
    DEPTH_VALUE_TYPE eInDepthValueType;
    DEPTH_VALUE_TYPE eOutDepthValueType;
    float fUnitOfDepthMM;   // millimetres per depth unit
    float fModFreqMHZ[4];   // the frame's modulation frequencies; 0 where a slot carries none
    float fLensParas[5];    // lens intrinsics for the point cloud
} PP_DEPTH_INFO;

typedef struct PostProc_ConfidenceInfo {
    float fConfidenceInt2Float;  // confidence value 1 as a fraction (1/255 after a run)
} PP_CONFID_INFO;

typedef union PostProc_ImageInfo {
    PP_DEPTH_INFO stDepthInfo;
    PP_CONFID_INFO stConfidInfo;
    char cBytes[48];
} PP_IMG_INFO;

static_assert(sizeof(PP_IMG_INFO) == 48, "the image information is 48 bytes");

// One image the caller hands over; its pixels are processed in place.
typedef struct PostProc_Images {
    OUT_IMAGE_NAME eName;
    void* pcBuffer;  // the caller's memory
    uint16_t usWidth;
    uint16_t usHeight;
    OUT_IMAGE_DATA_TYPE eInDataType;   // element type on entry
    OUT_IMAGE_DATA_TYPE eOutDataType;  // element type wanted on return
    PP_IMG_INFO stInfo;
} PP_IMG;

enum { PP_PARAS_LINE_BYTES = 116 };

// One frame; absent images are null.
typedef struct PostProc_InputOutputDatas {
    PP_IMG* pstPointCloud;
    PP_IMG* pstDepth;
    PP_IMG* pstAmp;
    PP_IMG* pstGray;
    PP_IMG* pstBg[2];
    PP_IMG* pstConfidence;
    PP_IMG* pstFlag;
    char* pcParasLn;  // at least PP_PARAS_LINE_BYTES, zeroed at the start of every run; may be null
    uint16_t usParasLnBytes;
    void* pGlbTempBuffer;
} PP_DATAS;

// Settings of zetppSetDynamicConfig. Invalid values are replaced (see zetppSetDynamicConfig).
typedef struct PostProc_DynamicControlParameters {
    int16_t sXL;  // processing region, inclusive corners in either order;
    int16_t sYT;  // all four 0: the whole image
    int16_t sXR;
    int16_t sYB;
    uint8_t ucEnableOutPointCloud;
    PP_DENOISE_LEVEL eTDenoiseLvl_Depth;
    PP_DENOISE_LEVEL eSDenoiseLvl_Depth;
    PP_TDENOISE_METHOD eTDenoiseMethod_Depth;
    PP_SDENOISE_METHOD eSDenoiseMethod_Depth;
    PP_DENOISE_LEVEL eTDenoiseLvl_Gray;
    PP_DENOISE_LEVEL eSDenoiseLvl_Gray;
    PP_TDENOISE_METHOD eTDenoiseMethod_Gray;
    PP_SDENOISE_METHOD eSDenoiseMethod_Gray;
    PP_DENOISE_LEVEL eRDOLvl;  // outlier removal; 0 off
    uint8_t ucEnableDeFlyPixelStyle;
    uint8_t ucEnableDeHoles;
    uint8_t ucThRepairLowConfidence;
    uint8_t ucEnableAntiALI;  // reserved, validated only
    uint8_t ucEnableAntiMCI;  // reserved, validated only
    uint16_t usValidDistMinMM;  // millimetres
    uint16_t usValidDistMaxMM;  // millimetres
} PP_DYNPARA;

// Size of a buffer that holds the version text with its terminating zero.
enum { PP_VERSION_TEXT_BYTES = 64 };

// ---------------------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------------------

extern "C" {

// A handle for images of iImgWidth x iImgHeight, or null. *puiInitSuccFlag is zeroed and
// receives PP_ARITH_INIT_SUCCESS_FLAG bits; any bit means the handle is not usable (it is
// released and null is returned). A null flag pointer returns null.
ZE4C_EXPORT void* zetppInit(uint32_t* puiInitSuccFlag, int iImgWidth, int iImgHeight, uint8_t ucEnableLogFile,
                            uint8_t ucEnableCostTimeLogFile);

// Validates a copy of *pstDynParas (null: the defaults) and makes it the parameters in
// force. Both flag words are zeroed first; a null flag pointer makes the call do nothing.
ZE4C_EXPORT void zetppSetDynamicConfig(void* pGlbBuffer, const PP_DYNPARA* pstDynParas, int iImgWidth,
                                       int iImgHeight, uint32_t* puiSuccFlag, uint32_t* puiAbnormalFlag,
                                       uint8_t ucEnableLogFile);

// Processes one frame in place. Both flag words are zeroed first.
ZE4C_EXPORT void zetppRunPostProcess(void* pGlbBuffer, PP_DATAS* pstInOutDatas, uint32_t* puiSuccFlag,
                                     uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// Frees everything behind *pGlbBuffer and sets it to null.
ZE4C_EXPORT void zetppRelease(void** pGlbBuffer, uint8_t ucEnableLogFile);

// Writes "zealib_TofPostProc_V2.0.5.3_YYMMDD" into pcDllVersion (at least
// PP_VERSION_TEXT_BYTES bytes); with null it writes the version file instead.
ZE4C_EXPORT void zetppGetVersion(char* pcDllVersion);

}  // extern "C"
