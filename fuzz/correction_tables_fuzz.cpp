// Arbitrary bytes as the calibration blob of a dual-frequency handle (100 and 80 MHz,
// 16 x 8): the correction tables are prepared from whatever records load, under the
// pixel mode the last byte picks, then one frame of raw depths is corrected with them
// (fused pass, second wiggling correction), the image corrections (bad pixels, mask, gray
// pattern, shading) run on finished images, and a frame is handed to zetcorrRunCorrection.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

using namespace NAMESPACE_CORR;

namespace {

constexpr int kW = 16;
constexpr int kH = 8;

float unitOf(float fMHz) { return static_cast<float>(150000.0071246177 / fMHz) / 30000.0f; }

void correctOneFrame(GLB_BUFFERS& g, uint8_t ucSeed) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    fix.fThisUnitOfDepthMM[0] = unitOf(100);
    fix.fThisUnitOfDepthMM[1] = unitOf(80);
    fix.fUnitOfOutDepth = 1.0f;
    fix.ucEBD2CaliFreqID[0] = ucSeed & 1;  // also the swapped order
    fix.ucEBD2CaliFreqID[1] = (ucSeed & 1) ^ 1;
    fix.fTSensorDEG[0] = fix.fTSensorDEG[1] = static_cast<float>(ucSeed) - 40.0f;
    fix.fTDriverDEG[0] = fix.fTDriverDEG[1] = static_cast<float>(ucSeed) * 0.5f;
    fix.eCaliCorrPixelMode = static_cast<CALI_CORR_PIXEL_MODE>(ucSeed % 5);
    CRR_SetIdentityCoorMap(*g.pstThis2CalicCoorMap, kW, kH);
    CRR_PushCaliCorrPixelMode(g);

    CRR_TABLE_PREP prep;
    CRR_PrepareCorrectionTables(g, 1, &prep);
    CRR_TablePrepAbnormalFlags(g, prep, true, 0, nullptr);
    CRR_PrepareCorrectionTables(g, 0, &prep);

    std::vector<int32_t> depth(kW * kH);
    std::vector<uint8_t> flags(kW * kH);
    for (int f = 0; f < 2; ++f) {
        CRR_FREQ_CORR c;
        uint32_t succ = 0;
        uint32_t abnormal = 0;
        if (!CRR_GetFreqCorrections(g, f, &c, &succ, &abnormal)) __builtin_trap();  // the zero tables always exist
        for (int i = 0; i < kW * kH; ++i) depth[i] = CRR_CorrectRawDepthLSB(i * 233, i, c, flags[i]);
    }
    std::vector<int32_t> expand(kW * kH, 1 + ucSeed % 3);
    CRR_CorrectDepthAfterFusion_SecWig(g, depth.data(), 0, 1, expand.data());

    // The image corrections of the finished images, the read-out window the seed picks
    // moving the bad-pixel lists.
    GLB_WORK_SENSOR_STATUS& s = fix.stWorkSensorStatus;
    s.usPixelRoiStartX = static_cast<uint16_t>(ucSeed % 7);
    s.usPixelRoiStartY = static_cast<uint16_t>(ucSeed % 5);
    s.ucPixelLowResoStepX = static_cast<uint8_t>(1 + ucSeed % 3);
    s.ucPixelLowResoStepY = static_cast<uint8_t>(1 + (ucSeed >> 2) % 3);
    s.ePixelBinningMode = static_cast<CORR_PIXEL_BINNING_MODE>((ucSeed >> 4) % 5);
    fix.bThisWorkStatusChanged = 1;
    std::vector<uint16_t> image(kW * kH), gray(kW * kH), bg(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        image[i] = static_cast<uint16_t>(i * 517);
        gray[i] = static_cast<uint16_t>(2048 + i * 3);
        bg[i] = static_cast<uint16_t>(2048 + i);
    }
    uint32_t abnormal = 0;
    CRR_CorrectDepthAfterFusion_BPLens(g, image.data(), &abnormal, 0);
    CRR_CorrectAmplitude(g, image.data(), &abnormal, 0);
    CRR_CorrectFlag(g, reinterpret_cast<FLAG_PIXEL*>(flags.data()));
    fix.eOutGrayValueMode = fix.ePixelGrayBgMode;
    BBOOL bGraySucc = 0;
    CRR_CorrectGray(g, gray.data(), bg.data(), &abnormal, 0, &bGraySucc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CORR_FRMPARA_FIX frm{};
    frm.fModFreqMHZ[0] = 100.0f;
    frm.fModFreqMHZ[1] = 80.0f;
    frm.ucPixelLowResoStepX = 1;
    frm.ucPixelLowResoStepY = 1;

    CORR_FIXPARA p{};
    std::strncpy(p.cSensorID, "ZEF4471001001001", sizeof(p.cSensorID));
    p.eUsecaseID = CORR_USECASE_ID_DF;
    p.usInImgWidth = p.usOutImgWidth = kW;
    p.usInImgHeight = p.usOutImgHeight = kH;
    p.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    p.uiEbdBytes = 232;
    p.ucEnableFixFrmPara = 1;
    p.pstFixFrmPara = &frm;
    p.ucDepthPhaseNum = 4;
    p.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
    p.usPixelGrayBgZeroValue = 2048;
    p.eOutBufferType_Depth = OIMG_BUFFER_INNER;
    p.eOutBufferType_Amp = OIMG_BUFFER_INNER;
    p.eOutBufferType_Confidence = OIMG_BUFFER_INNER;
    p.pcInCaliParas = reinterpret_cast<const char*>(data);
    p.uiInCaliParasBytes = static_cast<uint32_t>(size);

    uint32_t succ = 0;
    uint32_t abnormal = 0;
    void* handle = zetcorrInit(&p, &succ, &abnormal, 0, 0);
    if (handle == nullptr || succ != 0) __builtin_trap();  // a blob must never fail init
    CORR_DYNPARA dyn = {};
    dyn.ucEnableCorrT = dyn.ucEnableCorrOFS = dyn.ucEnableCorrFPPN = dyn.ucEnableCorrWig = 1;
    dyn.ucEnableCorrOffset = 1;
    dyn.ucEnableCorrBP = dyn.ucEnableCorrMask = dyn.ucEnableCorrFPN = dyn.ucEnableCorrLUMA = 1;
    dyn.sOffsetCorretion[0] = -20;
    dyn.sOffsetCorretion[1] = 15;
    dyn.fFusionErrorExpandMinTsh = 0.3f;
    zetcorrSetDynamicConfig(handle, &dyn, &succ, &abnormal, 0);
    correctOneFrame(*static_cast<GLB_BUFFERS*>(handle), size > 0 ? data[size - 1] : 0);

    // One raw frame: two frequencies of four phases, each with its embedded-data line.
    const size_t subFrameBytes = kW * kH * 2 + 232;
    std::vector<char> raw(8 * subFrameBytes, 0);
    CORR_INDATAS in{};
    in.ucIsInDatasUsed = 1;
    in.pcInDepthMapBuffer = raw.data();
    in.ucInImagesNum = 8;
    CORR_OIMG depth{}, amp{}, confidence{};
    depth.eBufferType = amp.eBufferType = confidence.eBufferType = OIMG_BUFFER_INNER;
    CORR_OUTDATAS out{};
    out.pstOutDepth = &depth;
    out.pstOutAmp = &amp;
    out.pstOutConfidence = &confidence;
    zetcorrRunCorrection(handle, &in, &out, &succ, &abnormal, 0);
    zetcorrRelease(&handle, 0);
    return 0;
}
