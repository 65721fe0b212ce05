// Medians: of a few values, of any count, and the 5-point median filter of a 32-bit image.
// The median of n values is the value at position n / 2 (rounded down) in ascending order.
#pragma once

#include <cstdint>
#include <utility>

#include "vc_TofCorrPostprocCode/Common/zeaCommon_Types.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"

// Median of any count: orders the smaller half plus one of pValues in place by bubbling the
// minimum of the rest forward, and returns pValues[n / 2]. n must be at least 1.
template <typename T>
T IP_BubbleSort_FindMin_Half(T* pValues, int n) {
    for (int i = 0; i <= n / 2; ++i) {
        for (int j = n - 1; j > i; --j) {
            if (pValues[j] < pValues[j - 1]) std::swap(pValues[j], pValues[j - 1]);
        }
    }
    return pValues[n / 2];
}

// Medians of exactly N values; the input is left unchanged.
template <int N, typename T>
T IP_FindMedianOfN(const T* pValues) {
    static_assert(N >= 2 && N <= 10, "dedicated medians serve 2 to 10 values");
    T v[N];
    for (int i = 0; i < N; ++i) v[i] = pValues[i];
    return IP_BubbleSort_FindMin_Half(v, N);
}

template <typename T> T IP_FindMedian2(const T* p) { return IP_FindMedianOfN<2>(p); }
template <typename T> T IP_FindMedian3(const T* p) { return IP_FindMedianOfN<3>(p); }
template <typename T> T IP_FindMedian4(const T* p) { return IP_FindMedianOfN<4>(p); }
template <typename T> T IP_FindMedian5(const T* p) { return IP_FindMedianOfN<5>(p); }
template <typename T> T IP_FindMedian6(const T* p) { return IP_FindMedianOfN<6>(p); }
template <typename T> T IP_FindMedian7(const T* p) { return IP_FindMedianOfN<7>(p); }
template <typename T> T IP_FindMedian8(const T* p) { return IP_FindMedianOfN<8>(p); }
template <typename T> T IP_FindMedian9(const T* p) { return IP_FindMedianOfN<9>(p); }
template <typename T> T IP_FindMedian10(const T* p) { return IP_FindMedianOfN<10>(p); }

// Ints of scratch IF_ImageMedianFilter_INT3X3 needs for a region of iRegionW x iRegionH.
inline int IF_MedianScratchInts(int iRegionW, int iRegionH) { return (iRegionW + 2) * (iRegionH + 2); }

// Replaces every pixel of the region (normalised as by IP_NormalizeRoiRect) by the median
// (third smallest) of itself and its four edge neighbours, read from a copy of the region
// enlarged by 1 whose border outside the image repeats the edge pixels. Regions less than 3
// pixels wide or high are left alone. piScratch holds the copy
// (IF_MedianScratchInts of the region); with null it is allocated for the call. Returns
// false only when a pointer or size is invalid or the scratch cannot be allocated.
bool IF_ImageMedianFilter_INT3X3(int32_t* piImage, int iWidth, int iHeight, RECT16S rsROIRect,
                                 int32_t* piScratch = nullptr, const IP_LOOP_CFG& stLoop = IP_DefaultLoopCfg());

// Ints of scratch one IF_Median5RowStream needs for an iWidth-wide image.
inline int IF_Median5StreamInts(int iWidth) { return 5 * (iWidth + 2); }

// The 5-point median filter of a whole image, as IF_ImageMedianFilter_INT3X3 gives it, in
// place one row at a time, for a pass that wants each row's median just before it reads the
// row (while the row is in the cache, without a copy of the whole image): the thread that
// owns the rows [iRowBegin, iRowEnd) keeps bordered copies of the original rows its next
// median reads. Threads sharing one image each call keepNeighbours() before any of them
// filters a row. A null image or one less than 3 pixels wide or high is left alone.
class IF_Median5RowStream {
public:
    // piScratch holds IF_Median5StreamInts(iWidth) ints.
    IF_Median5RowStream(int32_t* piImage, int iWidth, int iHeight, int iRowBegin, int iRowEnd, int32_t* piScratch);
    // Copies the original rows next to the block, which other threads overwrite.
    void keepNeighbours();
    // Replaces row y, the next of the block in order from iRowBegin, by its median.
    void filterRow(int y, bool bVector);

private:
    int32_t* slotOf(int r) const;
    void keepRow(int r, int32_t* piCopy) const;
    const int32_t* originalRow(int r) const;

    int32_t* m_piImage;
    int m_iWidth;
    int m_iHeight;
    int m_iRowBegin;
    int m_iRowEnd;
    int32_t* m_piScratch;  // the row above the block, the row below it, then three rows in turn
};

