// The correction stage: owns the correction library's handle, configures it from the
// sensor and algorithm configuration with the calibration blob, and runs it once per frame
// on the sub-images of the raw slot (no copy) into the output buffer's slots. The depth
// parameters of each frame travel in the depth slot's extra line and are published to
// AlgoShare.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "algo_share.h"
#include "cali_sources.h"
#include "config_types.h"
#include "correction_library.h"
#include "image_buffer.h"
#include "pipeline_stages.h"
#include "status.h"

namespace ZeSdk {

enum CaliAlgoNodeOutputPortId : int {
    CALI_ALGO_RAW_OUTPUT_PORT = 0,
    CALI_ALGO_DEPTH_OUTPUT_PORT = 1,
    CALI_ALGO_GRAY_OUTPUT_PORT = 2,
    CALI_ALGO_BG_OUTPUT_PORT = 3,
    CALI_ALGO_AMP_OUTPUT_PORT = 4,
    CALI_ALGO_CONF_OUTPUT_PORT = 5,
    CALI_ALGO_FLAG_OUTPUT_PORT = 6,
    CALI_ALGO_POINT_CLOUD_OUTPUT_PORT = 7,
    CALI_ALGO_RGB_OUTPUT_PORT = 8,
    CALI_ALGO_NUM_OUTPUT_PORT = 9,
};

// Modulation frequency k (MHz) of the configuration: the 480000 kHz modulation clock over
// the divider of the frequency's frame group, in whole MHz. The divider must not be 0
// (ConfigInitalParams refuses such a configuration first).
float GetModFreq(const TofConfig& cfg, int freqIndex);

// Read-out window checks; 0 when usable, -1 (logged) otherwise.
int CheckRoiBinning(const ROI& roi, BinningMode binning);

// Embedded-information lines after each image of phaseW x phaseH samples.
uint16_t CalcAddInfoLines(uint16_t phaseW, uint16_t phaseH);

// The size of one sub-image including its embedded lines; returns the embedded line
// count (0, both sizes 0, for a window CheckRoiBinning refuses).
uint16_t CalcSinglePhaseResolution(const ROI& roi, BinningMode binning, uint16_t* phaseW, uint16_t* phaseH);

// The correction library's use case for a work mode and frame work mode.
CORR_USECASE_ID FillUseCase(TofWorkMode workMode, TofFrameWorkMode frameMode);

// Writes the six auto-exposure integration times (us) into cfg.intTime as ns, by frame mode.
void updateAEIntTime(const uint16_t* times, int count, TofConfig& cfg);

class CaliAlgo : public CorrectionStage {
public:
    // The images the stage asks the library for: depth, gray, background, amplitude, flag
    // (gray and background only where the frames carry them or the auto exposure needs them).
    static constexpr uint32_t kEnableCorrFlag = 94;

    // The process-wide stage, on the correction library.
    static CaliAlgo& GetInstance();

    explicit CaliAlgo(CorrectionLibrary& library = CorrectionLibrary::Zetcorr());
    ~CaliAlgo() override;
    CaliAlgo(const CaliAlgo&) = delete;
    CaliAlgo& operator=(const CaliAlgo&) = delete;

    // Puts another correction library in place (tests); only while no stage loop runs.
    // The handle made with the previous one is released.
    void UseLibrary(CorrectionLibrary& library);

    // Calibration, library handle and dynamic switches. STATUS_GENERIC_ERROR when the
    // library cannot be initialised or configured.
    Status ConfigParams(const TofConfig& config, const AlgoCfgParams& params) override;
    Status ConfigInitalParams(const TofConfig& config, const AlgoCfgParams& params);
    Status ConfigDynamicParams(const AlgoCfgParams& params);

    // A copy of the caller's blob, used from the next ConfigParams on instead of the
    // module's own sources. Refused: no data, size 0 or negative, or fewer bytes than the
    // blob's header states.
    Status setCaliData(const unsigned char* data, int size) override;
    // Forgets the caller's blob: the next configuration looks for the module's own again.
    void DropCallerCaliData() override;

    // One frame; STATUS_UNAVAILABLE when the library reports a failure.
    Status CorrectFrame(const ImageBuffer& input, ImageBuffer& output) override;

    // What the last configuration chose (for the log and tests).
    bool IsInitialised() const { return isInit_; }
    CORR_USECASE_ID UseCase() const { return algoUseCase_; }
    const std::string& CaliFileName() const { return caliFileName_; }
    const CaliBlob& CaliBuffer() const { return caliBuffer_; }
    const TofConfig& SensorConfig() const { return tofCfg_; }

private:
    void releaseHandle();
    Status fillInputBuffers(CORR_INDATAS* inDatas, const ImageBuffer& buffer) const;
    bool parseInputBuffer(CORR_INDATAS* inDatas, const ImageBuffer& buffer, int startPhaseIdx, int minIdx,
                          int maxIdx, uint64_t frameOffset) const;
    void publishDepthParam(const CORR_OIMG& depth, ImageBuffer& output);
    void handOverAutoExposure(const CORR_OUTDATAS& outDatas);

    CorrectionLibrary* library_;
    bool isInit_ = false;
    bool enableAE_ = false;
    CaliBlob caliBuffer_;  // the blob the library handle was made with
    CaliBlob userBlob_;    // the caller's blob, while isLoadCaliData_
    bool isLoadCaliData_ = false;
    uint32_t depthPhaseNum_ = 4;
    TofWorkMode workMode_ = WORK_MODE_SINGLE_FREQ;
    TofFrameWorkMode subWorkMode_ = SUB_MODE_SINGLE_FREQ_2PHASE;
    MipiFsFePosition mipiPktType_ = MIPI_FS_FE_SUBFRAME;
    DepthParam depthParam_{};
    void* caliAlgoSettings_ = nullptr;
    AlgoCfgParams currAlgCfg_{};
    TofConfig tofCfg_{};
    uint16_t inImgWidth_ = 0;
    uint16_t inImgHeight_ = 0;
    uint16_t addInfoLines_ = 0;  // embedded lines the library expects after each image
    CORR_USECASE_ID algoUseCase_ = CORR_USECASE_ID_UNKNOWN;
    std::string caliFileName_;
    uint16_t m_currIntTime[6] = {};
};

}  // namespace ZeSdk
