/*
 * Builds and checks the correction handle. GLB_CheckHandle guards each call that takes a handle:
 * in order, it checks for null, then that the handle still holds its own address, then the
 * settings, then (optionally) the output and working blocks, and last the init flag. Allocation
 * runs in two stages, and both need the settings already filled. GLB_AllocateModuleBlocks creates
 * the output-data block and the module blocks. GLB_AllocateImageBuffers then sizes the output
 * images, working images and module tables from the output size and frequency count. Both stages
 * add their bytes to the handle's counters only after every step succeeds, and both turn
 * std::bad_alloc into a false return.
 */
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"

#include <cstring>
#include <new>

#include "vc_TofCorrPostprocCode/Calculate/zeaCalculatePointCloud_Corr.h"
#include "vc_TofCorrPostprocCode/AutoExposure/zeaAutoExposure_Corr.h"
#include "vc_TofCorrPostprocCode/Common/zeaMedian.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectBP_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectFPPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLen_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectLuma_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectMask_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectOffset_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectPhaseFPPN_Corr.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrectWiggling_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaDebug_Corr.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusion_Corr.h"

namespace NAMESPACE_CORR {
namespace {

// Sizes vec to n zeroed elements and returns the bytes it holds.
template <class T>
uint32_t allocZeroed(std::vector<T>& vec, size_t n) {
    // assign replaces any earlier contents, so a second call on a filled vector resets it to n
    // zeros rather than appending.
    vec.assign(n, T{});
    // Counts only the elements, narrowed to 32 bits: e.g. 640 × 480 int32_t values give 307,200 ×
    // 4 = 1,228,800 bytes.
    return static_cast<uint32_t>(n * sizeof(T));
}

// Creates a module block and its pstGlbVars, replacing (and freeing) any block already held. It
// records the two struct sizes as the block's fixed bytes and returns them. Block needs a
// unique_ptr member pstGlbVars and a uiFixBufferBytes field.
template <class Block>
uint32_t makeBlock(std::unique_ptr<Block>& block) {
    block = std::make_unique<Block>();
    block->pstGlbVars = std::make_unique<typename decltype(block->pstGlbVars)::element_type>();
    block->uiFixBufferBytes = static_cast<uint32_t>(sizeof(Block) + sizeof(*block->pstGlbVars));
    return block->uiFixBufferBytes;
}

}  // namespace

bool GLB_HasOwnAddress(const void* pGlbBuffer) {
    // Read the stored address as bytes: only memory that passes this test is treated as a handle.
    void* pStoredAddress = nullptr;
    // memcpy reads the first pointer-sized bytes without treating the memory as a GLB_BUFFERS. A
    // copied or moved handle still carries the address it was made at, so the comparison fails.
    // pGlbBuffer must be non-null and readable for at least a pointer.
    std::memcpy(&pStoredAddress, pGlbBuffer, sizeof(pStoredAddress));
    return pStoredAddress == pGlbBuffer;
}

GLB_BUFFERS* GLB_CheckHandle(void* pGlbBuffer, bool bCheckRunBuffers, uint32_t* puiSuccFlag,
                             uint8_t ucEnableLogFile, const char* pcLogFile) {
    // Each failure ORs bits into *puiSuccFlag without clearing earlier bits, and the first failure
    // ends the checks. Null is tested first so GLB_HasOwnAddress never reads through a null
    // pointer.
    if (pGlbBuffer == nullptr) {
        *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_OUTER_BUFFER;
        DBG_WriteLog(ucEnableLogFile, pcLogFile,
                     "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n"
                     "    ------ Error: the input pGlbBuffer == NULL\n");
        return nullptr;
    }
    // The address test comes before the cast, so memory that fails it is never read as a handle.
    // This case sets both the invalid-buffer and changed-buffer bits.
    if (!GLB_HasOwnAddress(pGlbBuffer)) {
        *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_OUTER_BUFFER | CORR_ARITH_FAIL_OUTER_BUFFER_CHANGED;
        DBG_WriteLog(ucEnableLogFile, pcLogFile,
                     "\n    CORR_ARITH_FAIL_OUTER_BUFFER_CHANGED:\n"
                     "    ------ Error: the input pGlbBuffer has been changed\n");
        return nullptr;
    }
    auto* pstGlb = static_cast<GLB_BUFFERS*>(pGlbBuffer);
    if (!pstGlb->pstGlbFixVars) {
        *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_OUTER_BUFFER;
        DBG_WriteLog(ucEnableLogFile, pcLogFile,
                     "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n"
                     "    ------ Error: the input pstGlbBuffers->pstGlbFixVars == NULL\n");
        return nullptr;
    }
    // With bCheckRunBuffers false, a handle without an output-data block or working images still
    // passes, provided it is initialised.
    if (bCheckRunBuffers && (!pstGlb->pstGlbOutDatas || !pstGlb->pstGlbDynBuffers)) {
        *puiSuccFlag |= CORR_ARITH_FAIL_INVALID_OUTER_BUFFER;
        DBG_WriteLog(ucEnableLogFile, pcLogFile,
                     "\n    CORR_ARITH_FAIL_INVALID_OUTER_BUFFER:\n"
                     "    ------ Error: the output or dynamic buffers of pGlbBuffer == NULL\n");
        return nullptr;
    }
    // Checked last because it reads through pstGlbFixVars; only the exact value 1 counts as
    // initialised.
    if (pstGlb->pstGlbFixVars->bInitSuccFlag != 1) {
        *puiSuccFlag |= CORR_ARITH_FAIL_NOT_INITIALIZED;
        DBG_WriteLog(ucEnableLogFile, pcLogFile,
                     "\n    CORR_ARITH_FAIL_NOT_INITIALIZED:\n"
                     "    ------ has not been call zetcorrInit()\n"
                     "           or zetcorrInit() run failed\n");
        return nullptr;
    }
    return pstGlb;
}

// pstGlbFixVars must already be set, since ucDepthPhaseNum is read below. If bad_alloc is thrown,
// the blocks made so far stay owned by the handle while uiFixBufferBytes keeps its old value.
bool GLB_AllocateModuleBlocks(GLB_BUFFERS& stGlb) {
    try {
        uint32_t bytes = 0;
        stGlb.pstGlbOutDatas = std::make_unique<GLB_OUT_DATAS>();
        bytes += sizeof(GLB_OUT_DATAS);
        bytes += makeBlock(stGlb.pGlbBuffer_DMB);
        bytes += makeBlock(stGlb.pGlbBuffer_PDP);
        bytes += makeBlock(stGlb.pGlbBuffer_CD);
        bytes += makeBlock(stGlb.pGlbBuffer_BP);
        bytes += makeBlock(stGlb.pGlbBuffer_MASK);
        bytes += makeBlock(stGlb.pGlbBuffer_LEN);
        bytes += makeBlock(stGlb.pGlbBuffer_T);
        bytes += makeBlock(stGlb.pGlbBuffer_FPPN);
        bytes += makeBlock(stGlb.pGlbBuffer_WIG);
        bytes += makeBlock(stGlb.pGlbBuffer_FPN);
        bytes += makeBlock(stGlb.pGlbBuffer_LUMA);
        // Only two phases per frequency get a phase FPPN block. GLB_AllocateImageBuffers tests
        // this pointer to decide whether to size its buffers.
        if (stGlb.pstGlbFixVars->ucDepthPhaseNum == 2) bytes += makeBlock(stGlb.pGlbBuffer_PhaseFPPN);
        bytes += makeBlock(stGlb.pGlbBuffer_OFS);
        bytes += makeBlock(stGlb.pGlbBuffer_REG);
        bytes += makeBlock(stGlb.pGlbBuffer_CC);
        bytes += makeBlock(stGlb.pGlbBuffer_CPC);
        bytes += makeBlock(stGlb.pGlbBuffer_DBG);
        // Added rather than assigned, so bytes the handle already counted are kept.
        stGlb.uiFixBufferBytes += bytes;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Types outside the list yield 0, so any size computed from that result is also 0.
uint32_t GLB_OutImageBytesPerPixel(OUT_IMAGE_DATA_TYPE eType) {
    switch (eType) {
        case OIMG_DTYPE_UINT8:
        case OIMG_DTYPE_FLAG: return 1;
        case OIMG_DTYPE_UINT16:
        case OIMG_DTYPE_DEPTH16: return 2;
        case OIMG_DTYPE_FLOAT32: return 4;
        case OIMG_DTYPE_PC32F: return 12;
        case OIMG_DTYPE_DEPTH_POINT_CLOUD: return 16;
        case OIMG_DTYPE_RGB: return 3;
        default: return 0;
    }
}

// GLB_AllocateModuleBlocks must have run first, because this function dereferences the output-data
// block and the OFS, WIG, FPPN, LEN, CC, CPC, BP, MASK, FPN and LUMA blocks without testing them.
bool GLB_AllocateImageBuffers(GLB_BUFFERS& stGlb) {
    const GLB_FIX_VARS& fix = *stGlb.pstGlbFixVars;
    const size_t pixels = static_cast<size_t>(fix.usOutImgWidth) * fix.usOutImgHeight;
    const int freqs = fix.ucModFreqsNum;
    // Matches GLB_OutImageBytesPerPixel: 12 bytes for PC32F, 16 for the depth point cloud.
    const uint32_t pcBytesPerPixel = fix.eOutPointCloudType == PC_TYPE_PC32F ? 12 : 16;
    const auto isInner = [&](OUT_IMAGE_NAME name) { return fix.eOutBufferType[name] == OIMG_BUFFER_INNER; };
    try {
        uint32_t fixBytes = 0;
        uint32_t dynBytes = 0;

        // The library's output images.
        const uint32_t innerBytesPerPixel[CORR_OUT_IMAGES] = {pcBytesPerPixel, 2, 2, 2, 2, 1, 1, 3};
        // Only INNER images get memory here; the others stay empty.
        for (int name = 0; name < CORR_OUT_IMAGES; ++name) {
            if (isInner(static_cast<OUT_IMAGE_NAME>(name))) {
                fixBytes += allocZeroed(stGlb.pstGlbOutDatas->pcOutImg[name], pixels * innerBytesPerPixel[name]);
            }
        }
        // The parameter line is a fixed array inside GLB_OUT_DATAS, so it is counted but not
        // allocated.
        fixBytes += sizeof(stGlb.pstGlbOutDatas->pcOutParasLn);

        // Phase-difference images, always sensor-sized, and the coordinate map.
        for (int i = 0; i < 2 * freqs; ++i) {
            // Always sensor-sized (CORR_MAX_WIDTH × CORR_MAX_HEIGHT), whatever the output size.
            // Four frequencies fill all 8 slots of psPhaseDiff.
            dynBytes += allocZeroed(stGlb.psPhaseDiff[i], static_cast<size_t>(CORR_MAX_WIDTH) * CORR_MAX_HEIGHT);
        }
        stGlb.pstThis2CalicCoorMap = std::make_unique<COOR_MAP_OUT2CALI>();
        dynBytes += sizeof(COOR_MAP_OUT2CALI);

        // Per-frame working images.
        stGlb.pstGlbDynBuffers = std::make_unique<GLB_DYN_BUFFERS>();
        GLB_DYN_BUFFERS& dyn = *stGlb.pstGlbDynBuffers;
        dynBytes += sizeof(GLB_DYN_BUFFERS);
        for (int i = 0; i < freqs; ++i) {
            dynBytes += allocZeroed(dyn.piDepths[i], pixels);
            dynBytes += allocZeroed(dyn.pusAmps[i], pixels);
            dynBytes += allocZeroed(dyn.pucFlags[i], pixels);
        }
        // A frequency count of 0 skips every per-frequency image, including this one.
        if (freqs >= 1) dynBytes += allocZeroed(dyn.piDepthFusion, pixels);
        if (freqs > 1) {
            // The median scratch and the fusion block exist only with more than one frequency.
            dynBytes += allocZeroed(dyn.piMedianScratch,
                                    IF_MedianScratchInts(fix.usOutImgWidth, fix.usOutImgHeight));
            stGlb.pGlbBuffer_MFF = MFF_AllocateFixBuffer(fix.usOutImgWidth, fix.usOutImgHeight);
            // Every false return leaves the handle's byte counters unchanged, because fixBytes and
            // dynBytes are added only at the end. Memory already made stays owned by the handle.
            if (!stGlb.pGlbBuffer_MFF) return false;
            fixBytes += stGlb.pGlbBuffer_MFF->uiFixBufferBytes;
        }
        if (!isInner(OIMG_NAME_AMP)) dynBytes += allocZeroed(dyn.pusTempAmp, pixels);
        if (!isInner(OIMG_NAME_FLAG)) dynBytes += allocZeroed(dyn.pucTempFlag, pixels);
        if (!isInner(OIMG_NAME_CONFIDENCE)) dynBytes += allocZeroed(dyn.pucTempConfidence, pixels);
        dynBytes += allocZeroed(dyn.piOut2PhaseCoorMap, pixels);
        dynBytes += allocZeroed(dyn.piZeroImg, pixels);
        // CORR_ZERO_WIG_LUT_LEN zeroed entries (10), used while wiggling correction is off.
        dynBytes += allocZeroed(dyn.piZeroWigLUT, CORR_ZERO_WIG_LUT_LEN);

        // Correction tables: offset columns, wiggling tables and images, fixed-pattern
        // images, and the phase reference of two-phase depth.
        const auto moduleBytes = [](const auto& block) { return block->uiFixBufferBytes + block->uiDynBufferBytes; };
        // The module allocators raise the blocks' own counters, and those counters already include
        // the fixed bytes from makeBlock. Only the difference after minus before joins dynBytes.
        // E.g. 1,000 bytes before and 5,000 after add 4,000.
        const uint32_t before = moduleBytes(stGlb.pGlbBuffer_OFS) + moduleBytes(stGlb.pGlbBuffer_WIG) +
                                moduleBytes(stGlb.pGlbBuffer_FPPN) +
                                (stGlb.pGlbBuffer_PhaseFPPN ? moduleBytes(stGlb.pGlbBuffer_PhaseFPPN) : 0);
        const int W = fix.usOutImgWidth;
        const int H = fix.usOutImgHeight;
        if (!OFS_AllocateFixBuffers(*stGlb.pGlbBuffer_OFS, freqs) ||
            !WIG_AllocateBuffers(*stGlb.pGlbBuffer_WIG, freqs, W, H) ||
            !FPPN_AllocateDynBuffers(*stGlb.pGlbBuffer_FPPN, freqs, W, H) ||
            (stGlb.pGlbBuffer_PhaseFPPN && !PHASE_FPPN_AllocateDynBuffers(*stGlb.pGlbBuffer_PhaseFPPN, W, H))) {
            return false;
        }
        dynBytes += moduleBytes(stGlb.pGlbBuffer_OFS) + moduleBytes(stGlb.pGlbBuffer_WIG) +
                    moduleBytes(stGlb.pGlbBuffer_FPPN) +
                    (stGlb.pGlbBuffer_PhaseFPPN ? moduleBytes(stGlb.pGlbBuffer_PhaseFPPN) : 0) - before;

        // The lens maps and the scratch copies their resampling reads.
        if (!LEN_AllocateDynBuffers(*stGlb.pGlbBuffer_LEN, W, H)) return false;
        // The lens block's dynamic count is added whole, not as a difference.
        dynBytes += stGlb.pGlbBuffer_LEN->uiDynBufferBytes;

        // The amplitude-factor table of the confidence (without it the linear factor is
        // used), and the ray table of the point cloud when it is computed.
        stGlb.pGlbBuffer_CC->uiDynBufferBytes = allocZeroed(stGlb.pGlbBuffer_CC->piAmpCoefLUT, CC_AMP_LUT_LEN);
        if (stGlb.pGlbBuffer_CC->pstGlbVars) stGlb.pGlbBuffer_CC->pstGlbVars->dAmpLUTWidth = 0.0;  // the zeroed table is unbuilt
        dynBytes += stGlb.pGlbBuffer_CC->uiDynBufferBytes;
        // The ray table is made only when point-cloud calculation is enabled with the exact value
        // 1.
        if (fix.ucEnableCalcPointCloud == 1) {
            if (!CPC_AllocateDynBuffers(*stGlb.pGlbBuffer_CPC, W, H)) return false;
            dynBytes += stGlb.pGlbBuffer_CPC->uiDynBufferBytes;
        }
        // The image-domain corrections: bad-pixel flags, mask, gray pattern, shading gains.
        if (!BP_AllocateDynBuffers(*stGlb.pGlbBuffer_BP, W, H) || !MASK_AllocateDynBuffers(*stGlb.pGlbBuffer_MASK, W, H) ||
            !FPN_AllocateDynBuffers(*stGlb.pGlbBuffer_FPN, W, H) || !LUMA_AllocateDynBuffers(*stGlb.pGlbBuffer_LUMA, W, H)) {
            return false;
        }
        dynBytes += stGlb.pGlbBuffer_BP->uiDynBufferBytes + stGlb.pGlbBuffer_MASK->uiDynBufferBytes +
                    stGlb.pGlbBuffer_FPN->uiDynBufferBytes + stGlb.pGlbBuffer_LUMA->uiDynBufferBytes;
        // The auto-exposure block is created here, so a null result means allocation failed.
        stGlb.pGlbBuffer_AE = AE_AllocateFixBuffers(W, H);
        if (!stGlb.pGlbBuffer_AE) return false;
        fixBytes += stGlb.pGlbBuffer_AE->uiFixBufferBytes;

        // Reached only when every step succeeded; this is the only place the handle's counters
        // change.
        stGlb.uiFixBufferBytes += fixBytes;
        stGlb.uiDynBufferBytes += dynBytes;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace NAMESPACE_CORR
