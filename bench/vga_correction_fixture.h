// Set-up shared by the benchmarks that drive the correction library at 640 x 480: the fixed
// parameters of a one-frequency module and the user buffers a frame run writes into.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace BenchVga {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr int kPixels = kW * kH;
constexpr uint32_t kEbdBytes = 2 * kW;  // one embedded line after each image

// Fixed parameters of a 640 x 480 module at one modulation frequency: four phases, the
// embedded line after each image, the gray background around 2048, depth, amplitude and
// flags in user buffers (gray and confidence too when asked for). Holds the per-frame record the parameters point at, so it is neither copied nor
// moved.
struct VgaFixParas {
    CORR_FRMPARA_FIX frm{};
    CORR_FIXPARA p{};

    VgaFixParas(float fModFreqMHz, CORR_USECASE_ID eUsecase, bool bGrayAndConfidence = false) {
        frm.fModFreqMHZ[0] = fModFreqMHz;
        frm.ucPixelLowResoStepX = frm.ucPixelLowResoStepY = 1;
        std::strncpy(p.cSensorID, "ZEF4471001001001", sizeof(p.cSensorID));
        p.eUsecaseID = eUsecase;
        p.usInImgWidth = p.usOutImgWidth = kW;
        p.usInImgHeight = p.usOutImgHeight = kH;
        p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
        p.uiEbdBytes = kEbdBytes;
        p.ucEnableFixFrmPara = 1;
        p.pstFixFrmPara = &frm;
        p.ucDepthPhaseNum = 4;
        p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
        p.usPixelGrayBgZeroValue = 2048;
        p.eOutBufferType_Depth = p.eOutBufferType_Amp = p.eOutBufferType_Flag = OIMG_BUFFER_USER;
        if (bGrayAndConfidence) p.eOutBufferType_Gray = p.eOutBufferType_Confidence = OIMG_BUFFER_USER;
    }
    VgaFixParas(const VgaFixParas&) = delete;
    VgaFixParas& operator=(const VgaFixParas&) = delete;

    // Hands the module's calibration blob to the init.
    void setCalibration(const std::vector<uint8_t>& blob) {
        p.pcInCaliParas = reinterpret_cast<const char*>(blob.data());
        p.uiInCaliParasBytes = static_cast<uint32_t>(blob.size());
    }
};

// The user buffers of the depth, amplitude and flag outputs (gray and confidence too when
// asked for), and the output record pointing at them. Not copied or moved: the record
// points into it.
struct VgaUserOutputs {
    std::vector<uint16_t> depth = std::vector<uint16_t>(kPixels);
    std::vector<uint16_t> amp = std::vector<uint16_t>(kPixels);
    std::vector<uint16_t> gray = std::vector<uint16_t>(kPixels);
    std::vector<uint8_t> confidence = std::vector<uint8_t>(kPixels);
    std::vector<uint8_t> flag = std::vector<uint8_t>(kPixels);
    CORR_OIMG d{}, a{}, g{}, c{}, f{};
    CORR_OUTDATAS out{};

    explicit VgaUserOutputs(bool bGrayAndConfidence = false) {
        const auto user = [](CORR_OIMG& image, void* pMemory) {
            image.eBufferType = OIMG_BUFFER_USER;
            image.pcBuffer = static_cast<char*>(pMemory);
        };
        user(d, depth.data());
        user(a, amp.data());
        user(f, flag.data());
        out.pstOutDepth = &d;
        out.pstOutAmp = &a;
        out.pstOutFlag = &f;
        if (!bGrayAndConfidence) return;
        user(g, gray.data());
        user(c, confidence.data());
        out.pstOutGray = &g;
        out.pstOutConfidence = &c;
    }
    VgaUserOutputs(const VgaUserOutputs&) = delete;
    VgaUserOutputs& operator=(const VgaUserOutputs&) = delete;
};

// The input record of one raw frame of ucImages sub-frames.
inline CORR_INDATAS rawFrameInput(std::vector<uint16_t>& words, uint8_t ucImages) {
    CORR_INDATAS in{};
    in.ucIsInDatasUsed = 1;
    in.pcInDepthMapBuffer = reinterpret_cast<char*>(words.data());
    in.ucInImagesNum = ucImages;
    return in;
}

}  // namespace BenchVga
