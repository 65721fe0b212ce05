// The run's last steps of a depth work mode: confidence, point cloud with the conversion of
// the radial depth to Z, the DEPTH16 coding and the depth image's information (unit,
// frequencies, lens parameters), and the millimetre copy of a finished depth image.
#pragma once

#include <cstdint>
#include <vector>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

namespace NAMESPACE_CORR {

// Confidence from depth, amplitude and flags; nothing when the run already failed. A
// failed input check fails the run (CORR_ARITH_FAIL_CALC_CONFIDENCE) and fills a present
// confidence image with 255. True when the confidence was computed.
bool MAIC_RunCalculateConfidence(GLB_BUFFERS& stGlb, uint8_t* pucConfidence, const uint16_t* pusDepth,
                                 const uint16_t* pusAmp, const FLAG_PIXEL* pstFlag, uint8_t ucHasDeAliasing,
                                 uint32_t* puiSuccFlag, uint8_t ucEnableLogFile);

// Point cloud of the radial depth into pcPointCloud when the run has not failed; with
// pusZDepth the same pass rewrites that depth as Z (without a point-cloud image it
// computes Z alone; with neither it does nothing). Intrinsics from the
// lens record, else defaults (CORR_ARITH_ABNORMAL_CALC_POINTCLOUD). A failure sets
// CORR_ARITH_FAIL_CALC_POINTCLOUD. True when the points (and Z) were computed.
bool MAINC_RunCalculatePointCloud(GLB_BUFFERS& stGlb, char* pcPointCloud, uint16_t* pusDepth,
                                  const uint8_t* pucConfidence, uint16_t* pusZDepth, uint32_t* puiSuccFlag,
                                  uint32_t* puiAbnormalFlag, uint8_t ucEnableLogFile);

// The depth image's information and, for a DEPTH16 image, the coding: bZDepth tells
// whether the depth now holds Z, bConfidence whether pucConfidence is this frame's.
void MAINC_UpdateOutDepth(GLB_BUFFERS& stGlb, CORR_OIMG& stDepthImg, uint16_t* pusDepth, bool bZDepth,
                          const uint8_t* pucConfidence, bool bConfidence);

// fx, fy, cx, cy, zoom of the delivered image: the lens module's when its record loaded,
// else 528 pixels scaled by the read-out steps and binning, centre at half the size.
void MAINC_GetOutLensParas(GLB_BUFFERS& stGlb, float pfLensParas[5], bool* pbFromCalibration);

// DEPTH16 coding in place: millimetres in bits 0..12 (8191 above), the confidence's
// eighth k as code k + 1 (0 for k = 7) in bits 13..15, or 0 without confidence.
void MAINC_Depth_US16_To_DEPTH16(uint16_t* pusDepth, const uint8_t* pucConfidence, int iPixels, bool bConfidence,
                                 float fUnitOfDepthMM);

// The finished depth image in whole millimetres (UINT16: depth x unit + 0.5 truncated;
// DEPTH16: the low 13 bits), or empty for other images, no memory or no pixels.
std::vector<uint16_t> MAINC_GetOutDepthMMBuffer(const CORR_OIMG& stDepthImg);

}  // namespace NAMESPACE_CORR
