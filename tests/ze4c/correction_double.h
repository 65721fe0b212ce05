// A stand-in for the correction library behind the correction stage's seam. Its "depth"
// of a pixel is the pixel's sample in the frame's first sub-image and its amplitude the
// sample in the second, so a test can tell from the output which raw frame (and which
// sub-images of it) a result came from. It remembers what it was initialised with and can
// fail a chosen run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "config_types.h"
#include "correction_library.h"

namespace ze4c_test {

class CorrectionDouble : public ZeSdk::CorrectionLibrary {
public:
    void GetVersion(char* text) override { std::strcpy(text, "correction double"); }

    void* Init(CORR_FIXPARA* fixParas, uint32_t* succFlag, uint32_t* abnormalFlag) override {
        *succFlag = failInit ? CORR_INIT_FAIL_INVALID_PARA_SENSORID : 0;
        *abnormalFlag = fixParas->pcInCaliParas == nullptr ? CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER : 0;
        ++inits;
        fix = *fixParas;
        frameParas = *fixParas->pstFixFrmPara;
        blob.clear();
        if (fixParas->pcInCaliParas != nullptr) {
            blob.assign(fixParas->pcInCaliParas, fixParas->pcInCaliParas + fixParas->uiInCaliParasBytes);
        }
        return failInit ? nullptr : this;
    }
    void SetDynamicConfig(void* /*handle*/, const CORR_DYNPARA* dynParas, uint32_t* succFlag,
                          uint32_t* abnormalFlag) override {
        *succFlag = 0;
        *abnormalFlag = 0;
        dyn = *dynParas;
    }
    void RunCorrection(void* handle, CORR_INDATAS* inDatas, CORR_OUTDATAS* outDatas, uint32_t* succFlag,
                       uint32_t* abnormalFlag) override {
        *abnormalFlag = 0;
        *succFlag = handle == this ? 0 : CORR_ARITH_FAIL_INVALID_OUTER_BUFFER;
        const int run = ++runs;
        lastIn = *inDatas;
        askedGrayAndBg = outDatas->pstOutGray != nullptr && outDatas->pstOutBg[0] != nullptr;
        if (*succFlag != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs.load()));
        const size_t n = size_t{fix.usOutImgWidth} * fix.usOutImgHeight;
        const auto* first = reinterpret_cast<const uint16_t*>(inDatas->pcInSubframes[0]);
        const auto* second = reinterpret_cast<const uint16_t*>(inDatas->pcInSubframes[1]);
        auto* depth = reinterpret_cast<uint16_t*>(outDatas->pstOutDepth->pcBuffer);
        auto* amp = reinterpret_cast<uint16_t*>(outDatas->pstOutAmp->pcBuffer);
        for (size_t i = 0; i < n; ++i) {
            depth[i] = first[i];
            amp[i] = second[i];
        }
        CORR_OIMG& d = *outDatas->pstOutDepth;
        d.eName = OIMG_NAME_DEPTH;
        d.eDataType = OIMG_DTYPE_UINT16;
        d.usWidth = fix.usOutImgWidth;
        d.usHeight = fix.usOutImgHeight;
        d.stInfo.stDepthInfo.eOutDepthValueType = DEPTH_VALUE_XYR;
        d.stInfo.stDepthInfo.fUnitOfDepth = unitOfDepthMM.load();
        if (run == failingRun.load()) *succFlag = CORR_ARITH_FAIL_CALC_DEPTH;
    }
    void Release(void** handle) override { *handle = nullptr; }

    // Set while no stage loop runs.
    bool failInit = false;
    // Read on the correction thread.
    std::atomic<float> unitOfDepthMM{2.1f};
    std::atomic<int> failingRun{0};  // 1-based run that reports a failure
    std::atomic<int> runs{0};
    std::atomic<int> readDelayMs{0};  // a slow run: the input is read this long after the run began
    // What the last Init and SetDynamicConfig received (read while no stage loop runs).
    int inits = 0;
    CORR_FIXPARA fix{};
    CORR_FRMPARA_FIX frameParas{};
    CORR_DYNPARA dyn{};
    std::vector<char> blob;
    CORR_INDATAS lastIn{};  // the last run's input record (read only after the run)
    bool askedGrayAndBg = false;  // the last run was given gray and background images to fill
};

// The sensor configuration of the 640 x 480 module in double frequency (120 and 20 MHz),
// with the EEPROM path buffer given.
inline ZeSdk::TofConfig vgaDoubleFrequencyConfig(char* eepromPath) {
    ZeSdk::TofConfig config{};
    config.workMode = ZeSdk::WORK_MODE_DOUBLE_FREQ;
    config.frameMode = ZeSdk::SUB_MODE_DOUBLE_FREQ_4PHASE_GRAY_4PHASE_BG;
    config.roi = ZeSdk::ROI{640, 480, 0, 0, 1, 1};
    config.fm[0].phase1To4PllDllDiv = 4;
    config.fm[1].phase1To4PllDllDiv = 24;
    config.eepromPath = eepromPath;
    return config;
}

}  // namespace ze4c_test
