/*
 * Sets up a correction handle and its caller-owned output buffers for frame-run tests. OutImages
 * points each output descriptor at one of its own vectors and gathers the descriptors into one
 * output set. VgaRun fills the fixed parameters, adds a calibration blob if asked, then creates
 * the handle. setDynamic and run pass that handle to the library and leave its status words in
 * succ and abnormal.
 */
#include "vga_run.h"

namespace correction_test {
namespace {

// The descriptor keeps only the vector's data pointer, so resizing that vector afterwards leaves
// the descriptor pointing at freed memory.
void userImage(CORR_OIMG& desc, void* memory) {
    desc.eBufferType = OIMG_BUFFER_USER;
    desc.pcBuffer = static_cast<char*>(memory);
}

}  // namespace

OutImages::OutImages(int n)
    : pixels(n), depth(n), amp(n), gray(n), bg0(n), bg1(n), confidence(n), flag(n) {
    userImage(d, depth.data());
    userImage(a, amp.data());
    userImage(g, gray.data());
    userImage(b0, bg0.data());
    userImage(b1, bg1.data());
    userImage(c, confidence.data());
    userImage(f, flag.data());
    out.pstOutDepth = &d;
    out.pstOutAmp = &a;
    out.pstOutGray = &g;
    out.pstOutBg[0] = &b0;
    out.pstOutBg[1] = &b1;
    out.pstOutConfidence = &c;
    out.pstOutFlag = &f;
}

VgaRun::VgaRun(CORR_USECASE_ID eUsecase, int iWidth, int iHeight, std::vector<float> freqs, bool bCalibration,
               bool bFixFrameParas)
    : width(iWidth), height(iHeight), images(zetcorrGetUsecaseImagesCnt(eUsecase, 4)),
      fixed(eUsecase, 4, static_cast<uint16_t>(iWidth), static_cast<uint16_t>(iHeight)) {
    fixed.p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    // Two bytes per sample times whole embedded lines: width 640 needs one line (1280 bytes),
    // width 100 needs two (400 bytes).
    fixed.p.uiEbdBytes = static_cast<uint32_t>(iWidth * 2 * ebdLines(iWidth));
    fixed.p.eOutBufferType_PointCloud = OIMG_BUFFER_NULL;
    fixed.p.eOutBufferType_RegRgb = OIMG_BUFFER_NULL;
    // Only the first four frequencies are used; missing slots become 0.
    for (size_t i = 0; i < 4; ++i) fixed.frm.fModFreqMHZ[i] = i < freqs.size() ? freqs[i] : 0.0f;
    fixed.p.ucEnableFixFrmPara = bFixFrameParas ? 1 : 0;
    if (bCalibration) {
        std::vector<uint16_t> caliFreqs;
        // Frequencies are rounded up for the blob, so 120.5 becomes 121.
        for (float f : freqs) caliFreqs.push_back(static_cast<uint16_t>(std::ceil(f)));
        fixed.setBlob(cal::writeCalibrationBlob(fullDescription(cal::BlobVersion::V3_1, caliFreqs,
                                                                static_cast<uint16_t>(iWidth),
                                                                static_cast<uint16_t>(iHeight)))
                          .bytes);
    }
    // The handle is created last because it is built from the parameters set above.
    handle = std::make_unique<Handle>(&fixed.p);
}

void VgaRun::setDynamic(const CORR_DYNPARA& d) {
    zetcorrSetDynamicConfig(handle->h, &d, &succ, &abnormal, 0);
}

void VgaRun::run(VgaFrame& frame, OutImages& out) {
    CORR_INDATAS in = frame.inDatas();
    zetcorrRunCorrection(handle->h, &in, &out.out, &succ, &abnormal, 0);
}

}  // namespace correction_test
