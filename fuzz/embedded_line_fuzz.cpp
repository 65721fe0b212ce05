// Arbitrary bytes as the embedded lines of a frame (four phase sub-frames of 16 x 8
// samples, each followed by 256 bytes of embedded lines), run through zetcorrRunCorrection
// on a calibrated handle whose frame parameters come from the embedded data: decoding,
// frequency arbitration, change detection and both coordinate maps see outside values.
// Each input runs two frames, the second with the lines of the first sub-frame moved to
// every sub-frame, so a change of working mode is met as well.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tof_calibration_writer.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace {

constexpr int kW = 16;
constexpr int kH = 8;
constexpr int kEbdBytes = kW * 2 * 8;  // eight lines carry the 116 words
constexpr int kFrames = 4;
constexpr size_t kSubFrameBytes = kW * kH * 2 + kEbdBytes;

const std::vector<uint8_t>& calibration() {
    static const std::vector<uint8_t> bytes = [] {
        Korvane::Calibration::CalibrationDescription d;
        d.freqsMHz = {120};
        d.expoTimesUs = {1000};
        d.width = d.rawWidth = kW;
        d.height = d.rawHeight = kH;
        d.maxFreqMHz = 960.0f;
        return Korvane::Calibration::writeCalibrationBlob(d).bytes;
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CORR_FIXPARA p{};
    std::strncpy(p.cSensorID, "ZEF4471001001001", sizeof(p.cSensorID));
    p.eUsecaseID = CORR_USECASE_ID_SF;
    p.usInImgWidth = p.usOutImgWidth = kW;
    p.usInImgHeight = p.usOutImgHeight = kH;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    p.uiEbdBytes = kEbdBytes;
    p.ucDepthPhaseNum = 4;
    p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
    p.usPixelGrayBgZeroValue = 2048;
    p.eOutBufferType_Depth = OIMG_BUFFER_USER;
    p.eOutBufferType_Amp = OIMG_BUFFER_USER;
    p.eOutBufferType_Flag = OIMG_BUFFER_USER;
    p.pcInCaliParas = reinterpret_cast<const char*>(calibration().data());
    p.uiInCaliParasBytes = static_cast<uint32_t>(calibration().size());

    uint32_t succ = 0;
    uint32_t abnormal = 0;
    void* handle = zetcorrInit(&p, &succ, &abnormal, 0, 0);
    if (handle == nullptr || succ != 0) __builtin_trap();

    std::vector<uint16_t> frame(kFrames * kSubFrameBytes / 2, 2048);
    std::vector<uint16_t> depth(kW * kH), amp(kW * kH);
    std::vector<uint8_t> flag(kW * kH);
    CORR_OIMG d{}, a{}, f{};
    d.eBufferType = a.eBufferType = f.eBufferType = OIMG_BUFFER_USER;
    d.pcBuffer = reinterpret_cast<char*>(depth.data());
    a.pcBuffer = reinterpret_cast<char*>(amp.data());
    f.pcBuffer = reinterpret_cast<char*>(flag.data());
    CORR_OUTDATAS out{};
    out.pstOutDepth = &d;
    out.pstOutAmp = &a;
    out.pstOutFlag = &f;
    CORR_INDATAS in{};
    in.ucIsInDatasUsed = 1;
    in.pcInDepthMapBuffer = reinterpret_cast<char*>(frame.data());
    in.ucInImagesNum = kFrames;

    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kFrames; ++k) {
            char* line = in.pcInDepthMapBuffer + k * kSubFrameBytes + kW * kH * 2;
            const size_t offset = pass == 0 ? static_cast<size_t>(k) * kEbdBytes : 0;
            std::memset(line, 0, kEbdBytes);
            if (offset < size) std::memcpy(line, data + offset, std::min<size_t>(kEbdBytes, size - offset));
        }
        zetcorrRunCorrection(handle, &in, &out, &succ, &abnormal, 0);
    }
    zetcorrRelease(&handle, 0);
    return 0;
}
