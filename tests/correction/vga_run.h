// A correction handle set up as the VGA device sets it up (embedded lines after every
// sub-frame, frequencies fixed at init, every output supplied by the caller), with the
// caller's output images and a frame runner.
#pragma once

#include <memory>

#include "correction_fixture.h"
#include "vga_frame.h"

namespace correction_test {

struct OutImages {
    int pixels;
    std::vector<uint16_t> depth, amp, gray, bg0, bg1;
    std::vector<uint8_t> confidence, flag;
    CORR_OIMG d{}, a{}, g{}, b0{}, b1{}, c{}, f{};
    CORR_OUTDATAS out{};

    explicit OutImages(int n);
};

struct VgaRun {
    int width, height, images;
    FixedParas fixed;
    std::unique_ptr<Handle> handle;
    uint32_t succ = 0, abnormal = 0;

    // bCalibration: a calibration blob of the output size with the given calibrated
    // frequencies; without it every calibration-based correction is off.
    VgaRun(CORR_USECASE_ID eUsecase, int iWidth, int iHeight, std::vector<float> freqs, bool bCalibration = false,
           bool bFixFrameParas = true);

    GLB_FIX_VARS& fix() const { return handle->fix(); }
    void setDynamic(const CORR_DYNPARA& d);
    void run(VgaFrame& frame, OutImages& out);
};

}  // namespace correction_test
