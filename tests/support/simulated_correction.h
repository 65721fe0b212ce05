// The simulated 640 x 480 module in front of a correction handle set up as the VGA device
// sets it up, for tests and benchmarks of whole correction runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"
#include "vga_sensor.h"

namespace korvane_test {

using namespace NAMESPACE_CORR;
using namespace Korvane::Sim;

// What a handle is asked for beyond the device's defaults.
struct SimulatedOutputs {
    DEPTH_VALUE_TYPE eDepthValue = DEPTH_VALUE_XYR;
    DEPTH_DATA_TYPE eDepthData = DEPTH_TYPE_UINT16;
    bool bPointCloud = false;  // a point-cloud image (PC32F) supplied by the caller
    bool bConfidence = true;   // a confidence image supplied by the caller
};

// A correction handle set up as the VGA device sets it up for the simulated module: the
// frequencies, read-out window and mirroring fixed at init, embedded line after every
// sub-image, every output image supplied by the caller.
class SimulatedCorrection {
public:
    // `calibration`: a calibration blob handed to init (none when empty).
    SimulatedCorrection(const VgaSensorConfig& config, const CORR_DYNPARA& dyn, std::vector<uint8_t> calibration = {},
                        const SimulatedOutputs& outputs = {})
        : sensor_(config), calibration_(std::move(calibration)) {
        const VgaFrameLayout& layout = sensor_.layout();
        W_ = layout.width;
        H_ = layout.height;
        const bool dual = layout.mode == VgaFrequencyMode::Dual;
        frm_.fModFreqMHZ[0] = static_cast<float>(kVgaFrequenciesMHz[0]);
        if (dual) frm_.fModFreqMHZ[1] = static_cast<float>(kVgaFrequenciesMHz[1]);
        frm_.usPixelRoiStartX = config.window.startX;
        frm_.usPixelRoiStartY = config.window.startY;
        frm_.ucPixelLowResoStepX = config.window.stepX;
        frm_.ucPixelLowResoStepY = config.window.stepY;
        frm_.ePixelMirrorMode = static_cast<CORR_PIXEL_MIRROR_MODE>(config.mirror);
        std::strncpy(p_.cSensorID, "ZEF4471001001001", sizeof(p_.cSensorID));
        p_.eUsecaseID = dual ? CORR_USECASE_ID_DF_GRAY_BG : CORR_USECASE_ID_SF_GRAY;
        p_.usInImgWidth = p_.usOutImgWidth = static_cast<uint16_t>(W_);
        p_.usInImgHeight = p_.usOutImgHeight = static_cast<uint16_t>(H_);
        p_.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;  // one byte of the block in each 16-bit sample
        p_.uiEbdBytes = static_cast<uint32_t>(W_ * 2);
        p_.ucEnableFixFrmPara = 1;
        p_.pstFixFrmPara = &frm_;
        p_.ucDepthPhaseNum = 4;
        p_.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
        p_.usPixelGrayBgZeroValue = 2048;
        for (auto* type : {&p_.eOutBufferType_Depth, &p_.eOutBufferType_Amp, &p_.eOutBufferType_Gray,
                           &p_.eOutBufferType_Bg, &p_.eOutBufferType_Confidence, &p_.eOutBufferType_Flag}) {
            *type = OIMG_BUFFER_USER;
        }
        p_.eOutDepthValueType = outputs.eDepthValue;
        p_.eOutDepthType = outputs.eDepthData;
        p_.eOutBufferType_PointCloud = outputs.bPointCloud ? OIMG_BUFFER_USER : OIMG_BUFFER_NULL;
        p_.eOutPointCloudType = PC_TYPE_PC32F;
        if (!calibration_.empty()) {
            p_.pcInCaliParas = reinterpret_cast<const char*>(calibration_.data());
            p_.uiInCaliParasBytes = static_cast<uint32_t>(calibration_.size());
        }
        handle_ = zetcorrInit(&p_, &initSucc_, &initAbnormal_, 0, 0);
        uint32_t succ = 0, abnormal = 0;
        if (handle_) zetcorrSetDynamicConfig(handle_, &dyn, &succ, &abnormal, 0);

        const size_t n = static_cast<size_t>(W_) * H_;
        raw_.resize(layout.samplesPerFrame());
        depth.resize(n);
        amp.resize(n);
        gray.resize(n);
        bg.resize(n);
        confidence.resize(n);
        flag.resize(n);
        if (outputs.bPointCloud) pointCloud.resize(3 * n);
        setImage(d_, depth.data());
        setImage(a_, amp.data());
        setImage(g_, gray.data());
        setImage(b_, bg.data());
        setImage(c_, confidence.data());
        setImage(f_, flag.data());
        setImage(pc_, pointCloud.data());
        out_.pstOutDepth = &d_;
        out_.pstOutAmp = &a_;
        out_.pstOutGray = &g_;
        out_.pstOutBg[0] = &b_;
        if (outputs.bConfidence) out_.pstOutConfidence = &c_;
        out_.pstOutFlag = &f_;
        if (outputs.bPointCloud) out_.pstOutPointCloud = &pc_;
    }
    ~SimulatedCorrection() { zetcorrRelease(&handle_, 0); }
    SimulatedCorrection(const SimulatedCorrection&) = delete;
    SimulatedCorrection& operator=(const SimulatedCorrection&) = delete;

    bool ready() const { return handle_ != nullptr && initSucc_ == 0; }

    // Renders frame n into the raw buffer.
    void render(uint64_t n) { sensor_.render(n, raw_.data()); }

    // Corrects the raw buffer; returns the success mask.
    uint32_t correct() {
        CORR_INDATAS in{};
        in.ucIsInDatasUsed = 1;
        in.pcInDepthMapBuffer = reinterpret_cast<char*>(raw_.data());
        in.ucInImagesNum = static_cast<uint8_t>(sensor_.layout().subImages());
        uint32_t succ = 0;
        zetcorrRunCorrection(handle_, &in, &out_, &succ, &abnormal_, 0);
        return succ;
    }

    // Renders frame n and corrects it; returns the success mask.
    uint32_t run(uint64_t n) {
        render(n);
        return correct();
    }

    const VgaGroundTruth& truth() const { return sensor_.groundTruth(); }
    VgaSensor& sensor() { return sensor_; }
    // The last run's abnormal mask, output record (integration-time proposals) and raw frame.
    uint32_t abnormal() const { return abnormal_; }
    const CORR_OIMG_DEPTH_INFO& depthInfo() const { return d_.stInfo.stDepthInfo; }
    const CORR_OUTDATAS& outDatas() const { return out_; }
    const std::vector<uint16_t>& raw() const { return raw_; }
    // Changes the dynamic parameters; returns the success mask.
    uint32_t setDynamic(const CORR_DYNPARA& dyn) {
        uint32_t succ = 0, abnormal = 0;
        zetcorrSetDynamicConfig(handle_, &dyn, &succ, &abnormal, 0);
        return succ;
    }
    float unitMM() const { return d_.stInfo.stDepthInfo.fUnitOfDepth; }
    double depthMM(size_t i) const { return depth[i] * static_cast<double>(unitMM()); }
    int width() const { return W_; }
    const GLB_BUFFERS& glb() const { return *static_cast<const GLB_BUFFERS*>(handle_); }
    int height() const { return H_; }

    std::vector<uint16_t> depth, amp, gray, bg;
    std::vector<uint8_t> confidence, flag;
    std::vector<float> pointCloud;  // x, y, z per pixel (mm) when asked for

private:
    template <typename T>
    static void setImage(CORR_OIMG& img, T* memory) {
        img.eBufferType = OIMG_BUFFER_USER;
        img.pcBuffer = reinterpret_cast<char*>(memory);
    }

    VgaSensor sensor_;
    std::vector<uint8_t> calibration_;
    int W_ = 0, H_ = 0;
    CORR_FRMPARA_FIX frm_{};
    CORR_FIXPARA p_{};
    void* handle_ = nullptr;
    uint32_t initSucc_ = 1, initAbnormal_ = 0, abnormal_ = 0;
    std::vector<uint16_t> raw_;
    CORR_OIMG d_{}, a_{}, g_{}, b_{}, c_{}, f_{}, pc_{};
    CORR_OUTDATAS out_{};
};

// The correction stage's dynamic parameters with the configuration defaults: preset maximum
// distance 4000 mm, fusion threshold 0.3, no calibration-based correction to do.
inline CORR_DYNPARA stageDynamicParameters(bool bDeAliasing, int iWidth = 320, int iHeight = 240) {
    CORR_DYNPARA d{};
    d.usAERoiXMax = static_cast<uint16_t>(iWidth - 1);
    d.usAERoiYMax = static_cast<uint16_t>(iHeight - 1);
    d.usAEOverExposureThres = 240;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.usPresetMaxDist = 4000;
    d.fFusionErrorExpandMinTsh = 0.3f;
    d.ucEnableCorrSingleDepth = bDeAliasing ? 1 : 0;
    return d;
}

}  // namespace korvane_test
