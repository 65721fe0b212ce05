// Lens distortion: once per work status a map says where in the distorted working image
// each undistorted output pixel lies (radial k1, k2, k3 and tangential p1, p2 of the
// calibration record, optional field-of-view zoom); each 16-bit output image is then
// resampled through it (7-bit bilinear weights, the nearest value across depth edges) and
// the flag image remapped to the nearest pixel. The module also gives the intrinsics of
// the delivered image, which the point cloud builds its rays from.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLen_Glb.h"

namespace NAMESPACE_CORR {

// Read-out of the working image.
typedef struct LenSensorStatus {
    uint16_t usPixelRawResoWidth;
    uint16_t usPixelRawResoHeight;
    uint16_t usPixelRoiStartX;
    uint16_t usPixelRoiStartY;
    uint8_t ucPixelLowResoStepX;
    uint8_t ucPixelLowResoStepY;
    int32_t ePixelBinningMode;  // CORR_PIXEL_BINNING_MODE
    int32_t ePixelMirrorMode;   // CORR_PIXEL_MIRROR_MODE
} LEN_SENSOR_STATUS;

typedef struct LenCorrectInputParas {
    LEN_GLB_BUFFERS* pThisGlbBuffer;
    uint16_t usWidth;  // output size
    uint16_t usHeight;
    LEN_SENSOR_STATUS stSensorStatus;
    BBOOL bThisWorkStatusChanged;
} LEN_INPARAS;

// Sizes the maps and the scratch copies for a iWidth x iHeight output (zero-filled). False
// when memory runs out.
bool LEN_AllocateDynBuffers(LEN_GLB_BUFFERS& stBlock, int iWidth, int iHeight);

// Corrects one 16-bit output image in place. Returns LEN_SUCCESS_FLAG bits; 0 also when the
// correction is switched off. On failure the image is unchanged.
uint32_t LEN_CorrectLenDistort(uint16_t* pusImage, const LEN_INPARAS& stIn);

// Remaps the flag image in place to the nearest source pixel of the current map (0 where
// the source lies outside with filling off). Without a map: LEN_FAIL_INVALID_INTERPMAP,
// flags unchanged.
uint32_t LEN_CorrectLenDistort_Flag(uint8_t* pucFlag, const LEN_INPARAS& stIn);

// Depth and amplitude corrected and the flags remapped in one pass, and the gray when
// pusGray is not null: the same results as LEN_CorrectLenDistort on each image and
// LEN_CorrectLenDistort_Flag, the map read and decoded once. Returns LEN_SUCCESS_FLAG bits;
// on failure nothing changes.
uint32_t LEN_CorrectLenDistort_DepthAmpFlag(uint16_t* pusDepth, uint16_t* pusAmp, uint8_t* pucFlag, uint16_t* pusGray,
                                           const LEN_INPARAS& stIn);

// One-time initialisation, at the first call: takes the fill and cut switches as they
// are, marks the maps as not built and returns the record's load flags; later calls return
// them only while the record is not loaded. Build nothing while flags are returned.
uint32_t LEN_InitOnce(LEN_GLB_VARS& stVars);

// (Re)builds the maps when none exist, or when the work status changed or a fill/cut
// switch changed and no map was built yet in this frame; the working intrinsics likewise.
void LEN_PreCalculate(const LEN_INPARAS& stIn, uint32_t* puiSuccFlag);

// The intrinsics of the delivered (undistorted, flipped back) image into the module's
// fLenParasWork and fZoomCoefWork (1.0 without a current map). False without a loaded
// record.
bool LEN_UpdateCaliParasOut(const LEN_INPARAS& stIn);

// ---------------------------------------------------------------------------------------
// The per-pixel pieces, exposed for tests and the benchmark
// ---------------------------------------------------------------------------------------

// The interpolation entry of a source position (X, Y) in a iWidth x iHeight image.
LEN_IMAP LEN_InterpEntry(float fX, float fY, int iWidth, int iHeight, bool bFillInvalid);

// The same entry in the form the resampling pass reads.
LEN_PACKED_IMAP LEN_PackEntry(const LEN_IMAP& stEntry, int iWidth, int iHeight);

// The pair copy of a iWidth x iHeight image the resampling reads (iWidth x iHeight +
// LEN_COPY_PADDING elements): element i holds pixel i in its low and the pixel below it
// (on the last row: pixel i again) in its high 16 bits.
void LEN_BuildPairCopy(const uint16_t* pusImage, int iWidth, int iHeight, uint32_t* puiPairs, const IP_LOOP_CFG& stLoop);

// Resamples the image whose pair copy is puiPairs into pusOut. The scalar routine is the
// reference; the vector loop gives the same bits.
void LEN_ResampleImage(const uint32_t* puiPairs, const LEN_PACKED_IMAP* pstMap, uint16_t* pusOut, int iWidth,
                       int iHeight, const IP_LOOP_CFG& stLoop);

// Converts a map that LEN_PackEntry filled (indices into a copy of the whole iWidth x
// iHeight image) to the ring form of an in-place pass and plans that pass: the fewest ring
// rows with which every band finds the rows it reads, the source rows still unwritten when
// they are copied.
void LEN_PlanInPlace(LEN_PACKED_IMAP* pstMap, int iWidth, int iHeight, LEN_RING_PLAN& stPlan);

// The images one in-place pass resamples: up to three 16-bit images, each with its ring of
// pair rows, and the flags unless null, with theirs. Every ring holds at least
// width x height + LEN_COPY_PADDING elements.
typedef struct LenInPlaceImages {
    uint16_t* pusImages[3];
    uint32_t* puiRings[3];
    int iImages;  // 0 .. 3
    uint8_t* pucFlag;
    uint8_t* pucFlagRing;
} LEN_INPLACE_IMAGES;

// Resamples the images in place through a map in ring form with its plan: each 16-bit image
// as LEN_ResampleImage gives it from a copy of the whole image, the flags to the nearest
// source pixel (0 where the source lies outside with filling off), the map read and decoded
// once for all of them.
void LEN_ResampleInPlace(const LEN_INPLACE_IMAGES& stImages, const LEN_PACKED_IMAP* pstMap, const LEN_RING_PLAN& stPlan,
                         int iWidth, int iHeight, const IP_LOOP_CFG& stLoop);

}  // namespace NAMESPACE_CORR
