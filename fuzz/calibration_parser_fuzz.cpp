// Arbitrary bytes through the calibration-blob parser alone: one correction handle is
// initialised once per process, and each input is loaded into it (every load starts
// afresh). Four working frequencies and two phases per frequency, so every record kind
// is parsed, per-frequency records for each slot and phase FPPN included. Without the
// per-input handle set-up this runs thousands of inputs per second.
#include <cstdint>
#include <cstring>

#include "vc_TofCorrPostprocCode/Correct/zeaCaliParas_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace {

using namespace NAMESPACE_CORR;

struct ParserRig {
    CORR_FRMPARA_FIX frm{};
    CORR_FIXPARA p{};
    void* handle = nullptr;

    ParserRig() {
        const float freqs[4] = {100.0f, 80.0f, 60.0f, 20.0f};  // the frequencies of the seed blobs
        std::memcpy(frm.fModFreqMHZ, freqs, sizeof(freqs));
        frm.ucPixelLowResoStepX = 1;
        frm.ucPixelLowResoStepY = 1;
        std::strncpy(p.cSensorID, "ZEF4471001001001", sizeof(p.cSensorID));
        p.eUsecaseID = CORR_USECASE_ID_FF;
        p.usInImgWidth = p.usOutImgWidth = 16;
        p.usInImgHeight = p.usOutImgHeight = 8;
        p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
        p.uiEbdBytes = 232;
        p.ucEnableFixFrmPara = 1;
        p.pstFixFrmPara = &frm;
        p.ucDepthPhaseNum = 2;
        p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
        p.usPixelGrayBgZeroValue = 2048;
        p.eOutBufferType_Depth = OIMG_BUFFER_USER;
        p.eOutBufferType_Amp = OIMG_BUFFER_USER;
        p.eOutBufferType_Confidence = OIMG_BUFFER_USER;
        uint32_t succ = 0;
        uint32_t abnormal = 0;
        handle = zetcorrInit(&p, &succ, &abnormal, 0, 0);
        if (handle == nullptr || succ != 0) __builtin_trap();  // the rig itself must be valid
    }
    ~ParserRig() { zetcorrRelease(&handle, 0); }
    ParserRig(const ParserRig&) = delete;
    ParserRig& operator=(const ParserRig&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ParserRig rig;
    rig.p.pcInCaliParas = reinterpret_cast<const char*>(data);
    rig.p.uiInCaliParasBytes = static_cast<uint32_t>(size);
    CALI_LoadCaliParas(*static_cast<GLB_BUFFERS*>(rig.handle), rig.p, 0);
    return 0;
}
