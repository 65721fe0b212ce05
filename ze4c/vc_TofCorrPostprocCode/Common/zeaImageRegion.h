// Regions, filter windows and border replication shared by both algorithm libraries.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"

// Largest number of positions of a filter window.
inline constexpr int IF_MAX_FILTER_WIN_POSITIONS = 441;

// The region itself when it lies inside a width x height image, else the whole image. A
// region with a negative corner, a corner outside the image, all four corners 0, or a left
// (top) corner beyond its right (bottom) corner is replaced by the whole image.
RECT16S IP_NormalizeRoiRect(RECT16S rsRect, int iWidth, int iHeight);

// Limits a window so that W x H <= 441: W alone is cut to 441, then H to 441 / W. Sizes
// below 1 become 1.
void IF_GetLimitedFilterWinSize(int* piWinW, int* piWinH);

// Index offsets (row offset x iStride + column offset) of the positions of a W x H window,
// row by row; columns run from -W/2 to W - W/2 - 1, rows likewise. The window is limited
// as by IF_GetLimitedFilterWinSize first, so piShift needs at most 441 entries. Each
// returns the number of offsets written.
int IF_CalcCoorShiftInFilterWin(int32_t* piShift, int iWinW, int iWinH, int iStride);
int IF_CalcCoorShiftInFilterWin_SkipCenter(int32_t* piShift, int iWinW, int iWinH, int iStride);
// Only the positions inside the inscribed ellipse x^2/rW^2 + y^2/rH^2 <= 1; with one radius
// 0 the window is the single row or column of the other radius.
int IF_CalcCoorShiftInFilterWin_Ellipse(int32_t* piShift, int iWinW, int iWinH, int iStride);

// Places the input inside the larger output with its top-left corner at
// (int)((out - in) * 0.5 + 0.5) in each direction and replicates the input's edge rows and
// columns into the border. Equal sizes copy. False (nothing written) when the output is
// smaller than the input in either direction or a pointer is missing.
bool IP_ExpandImageIn2Out(const uint16_t* pusIn, int iInW, int iInH, uint16_t* pusOut, int iOutW, int iOutH);
bool IP_ExpandImageIn2Out(const int32_t* piIn, int iInW, int iInH, int32_t* piOut, int iOutW, int iOutH);
bool IP_ExpandImageIn2Out(const FLAG_PIXEL* pcIn, int iInW, int iInH, FLAG_PIXEL* pcOut, int iOutW, int iOutH);

// Copies the region enlarged by iRadius on every side into pOut, row stride
// (region width + 2 * iRadius); positions outside the image take the nearest image pixel.
// This is the border-replicated working copy a filter reads when writing into its image.
template <typename T>
void IP_CopyRegionWithBorder(const T* pIn, int iWidth, int iHeight, const RECT16S& rsRect, int iRadius, T* pOut);
// One row of that copy: image row iRow (clamped to the image) across the region's columns
// enlarged by iRadius, region width + 2 * iRadius values, for filters that keep only the
// rows their window covers.
template <typename T>
void IP_CopyRowWithBorder(const T* pIn, int iWidth, int iHeight, const RECT16S& rsRect, int iRadius, int iRow, T* pOut);

// Slope and intercept of the line through (x1, y1) and (x2, y2); 1e-6 is added to
// x2 - x1 when its magnitude is below 1e-6.
void IP_SolveLinearEquation_32F(float* pfK, float* pfB, float fX1, float fY1, float fX2, float fY2);
