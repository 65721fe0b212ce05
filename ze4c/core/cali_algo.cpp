/*
 * Sets up the correction library from the sensor and algorithm configuration and runs it on each
 * raw frame. ConfigParams stores the configuration and picks the calibration blob: the caller's
 * copy from setCaliData, or the one loaded from eepromPath. ConfigInitalParams then derives the
 * image geometry, use case and modulation frequencies from it and creates the library handle, and
 * ConfigDynamicParams sets the per-correction switches and the auto-exposure window on that
 * handle. CorrectFrame points the library's inputs at sub-images inside the raw slot (mapped by
 * inputRanges) and its outputs at the output buffer's slots. It then publishes the depth
 * parameters and carries changed auto-exposure times back into the stored configuration. The
 * handle, the geometry fields and the work modes all come from the last configuration, so
 * ConfigParams must succeed before CorrectFrame.
 */
#include "cali_algo.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "log_wrapper.h"

namespace ZeSdk {

namespace {

constexpr const char* kSensorId = "ZEF4471001001001";
constexpr uint32_t kSysXtalClkKHz = 24000;
constexpr uint32_t kModulationClockKHz = 480000;
constexpr uint16_t kGrayBgZeroValue = 2048;

// Modulation frequencies a work mode uses; 0 for the modes without depth.
int frequencyCount(TofWorkMode workMode) {
    // The count is the enum value plus one, so it relies on the depth work modes being the first
    // enumerators, each with one more frequency than the previous: the mode with value 1 gives 2
    // frequencies.
    return workMode <= WORK_MODE_QUAD_FREQ ? static_cast<int>(workMode) + 1 : 0;
}

// The frame group whose divider sets frequency k.
int frequencyGroup(TofFrameWorkMode frameMode, int freqIndex) {
    // Frequencies after the first read the group of their own index. Only frequency 0 depends on
    // the frame mode, because some single-frequency modes put their 4-phase frame after gray or
    // background frames. For example, SUB_MODE_SINGLE_FREQ_BG_GRAY_BG_4PHASE takes its divider
    // from fm[3].
    if (freqIndex > 0) return freqIndex;
    switch (frameMode) {
        case SUB_MODE_SINGLE_FREQ_GRAY_BG_4PHASE_GRAY_BG:
        case SUB_MODE_SINGLE_FREQ_GRAY_BG_4PHASE_BG: return 2;
        case SUB_MODE_SINGLE_FREQ_BG_GRAY_BG_4PHASE: return 3;
        case SUB_MODE_SINGLE_FREQ_BG_4PHASE_BG_GRAY: return 1;
        default: return 0;
    }
}

CORR_PIXEL_MIRROR_MODE mirrorOf(MirrorMode mode) {
    // Any mirror mode not listed maps to no mirroring.
    switch (mode) {
        case MIRROR_MODE_VERTICAL: return CORR_PIXEL_MIRROR_UD;
        case MIRROR_MODE_HORIZONTAL: return CORR_PIXEL_MIRROR_LR;
        case MIRROR_MODE_BOTH: return CORR_PIXEL_MIRROR_UDLR;
        default: return CORR_PIXEL_MIRROR_OFF;
    }
}

// -1 for a binning the library has no mode for.
int binningOf(BinningMode mode) {
    // Analog binning maps to the library's 2x1 mode and digital binning to its 1x2 mode.
    switch (mode) {
        case BINNING_MODE_NONE: return CORR_PIXEL_BINNING_OFF;
        case BINNING_MODE_ANALOG: return CORR_PIXEL_BINNING_2x1;
        case BINNING_MODE_DIGITAL: return CORR_PIXEL_BINNING_1x2;
        case BINNING_MODE_2x2: return CORR_PIXEL_BINNING_2x2;
        case BINNING_MODE_4x4: return CORR_PIXEL_BINNING_4x4;
        default: return -1;
    }
}

// Input images [minIdx, maxIdx) taken from consecutive sub-images of one transfer.
struct InputRange {
    // Index of the transfer (frame) inside the raw slot; fillInputBuffers multiplies it by the
    // transfer stride.
    int transfer;
    // Sub-image within that transfer that feeds input image minIdx; the following inputs take the
    // following sub-images.
    int firstSubImage;
    int minIdx;
    int maxIdx;
};

// Which sub-images of the raw slot feed which input images of the library, by mode.
std::vector<InputRange> inputRanges(TofWorkMode workMode, TofFrameWorkMode frameMode) {
    // The background-only and gray-only modes feed a single input image from the first sub-image,
    // whatever the frame mode.
    if (workMode == WORK_MODE_BG_OUTDOOR || workMode == WORK_MODE_GRAY_ONLY) return {{0, 0, 0, 1}};
    // Keyed on the numeric frame mode. For example, case 11 fills inputs 0 to 3 from sub-images 0
    // to 3 of transfer 0 and input 4 from its sub-image 4, then inputs 5 to 8 and 9 in the same
    // way from transfer 1, ten inputs in all.
    switch (static_cast<uint32_t>(frameMode)) {
        case 0: case 1: return {{0, 0, 0, 4}};
        case 2: case 3: return {{0, 0, 0, 5}};
        case 4: case 10: return {{0, 0, 0, 4}, {1, 0, 4, 8}};
        case 5: return {{0, 0, 0, 4}, {0, 0, 4, 8}, {1, 4, 8, 9}};
        case 6: {
            std::vector<InputRange> ranges;
            // Eight transfers, each contributing its first sub-image as input k.
            for (int k = 0; k < 8; ++k) ranges.push_back({k, 0, k, k + 1});
            return ranges;
        }
        case 7: return {{0, 0, 0, 1}, {0, 1, 1, 2}, {0, 2, 2, 7}};
        case 8: return {{0, 0, 0, 1}, {0, 1, 1, 2}, {0, 2, 2, 3}, {0, 3, 3, 7}};
        case 9: return {{0, 0, 0, 1}, {0, 1, 1, 6}, {0, 6, 6, 7}};
        case 11: return {{0, 0, 0, 4}, {0, 4, 4, 5}, {1, 0, 5, 9}, {1, 4, 9, 10}};
        case 12: case 16: return {{0, 0, 0, 4}, {1, 0, 4, 8}, {2, 0, 8, 12}, {3, 0, 12, 16}};
        case 13: return {{0, 0, 0, 4}, {0, 0, 4, 8}, {1, 0, 8, 12}, {1, 4, 12, 13}, {1, 0, 13, 17}};
        case 14: return {{0, 0, 0, 4}, {1, 0, 4, 8}, {2, 0, 8, 12}};
        case 15: return {{0, 0, 0, 4}, {1, 0, 4, 8}, {1, 4, 8, 9}, {2, 0, 9, 13}, {2, 4, 13, 14}};
        case 17: return {{0, 0, 0, 4}, {1, 0, 4, 8}, {2, 0, 8, 12}, {2, 4, 12, 13}, {3, 0, 13, 17}, {3, 4, 17, 18}};
        // An empty list marks the frame mode as unsupported; fillInputBuffers refuses it.
        default: return {};
    }
}

}  // namespace

// Integer division truncates. A divider of 5 gives 480000 / 5 = 96000 kHz, which is 96 MHz, while
// a divider of 7 gives 68571 kHz, which becomes 68 MHz.
float GetModFreq(const TofConfig& cfg, int freqIndex) {
    const uint32_t divider = cfg.fm[frequencyGroup(cfg.frameMode, freqIndex)].phase1To4PllDllDiv;
    const uint32_t freq = kModulationClockKHz / divider / 1000;
    ZE_LOG_DEBUG("sysXtalClkKHz: {}, pll_dll_div: {}, freq: {}", kSysXtalClkKHz, divider, freq);
    return static_cast<float>(freq);
}

int CheckRoiBinning(const ROI& roi, BinningMode binning) {
    ZE_LOG_INFO("xstart:{}, xstep:{},xsize:{}, ystart:{}, ystep:{}, ysize:{},", roi.xStart, roi.xStep, roi.xSize,
                roi.yStart, roi.yStep, roi.ySize);
    // Steps must lie in 1 to 32, and start plus size must stay within 640 columns and 480 rows.
    if (roi.xStep < 1 || roi.xStep > 32 || roi.yStep < 1 || roi.yStep > 32) {
        ZE_LOG_ERROR("ROI step is out of range!");
        return -1;
    }
    if (roi.xStart + roi.xSize > 640 || roi.yStart + roi.ySize > 480) {
        ZE_LOG_ERROR("ROI region is too large!");
        return -1;
    }
    // Analog and 2x2 binning combine row pairs, so an odd yStep or yStart is refused.
    if ((binning == BINNING_MODE_ANALOG || binning == BINNING_MODE_2x2) && (roi.yStep % 2 != 0 || roi.yStart % 2 != 0)) {
        ZE_LOG_ERROR("When analog binning is used, yStep and yStart must be even");
        return -1;
    }
    // This case is only warned about; the window is still accepted with 0.
    if ((binning == BINNING_MODE_2x2 || binning == BINNING_MODE_4x4) &&
        (roi.xStep != 1 || roi.xStart != 0 || roi.xSize != 640)) {
        ZE_LOG_WARN("Digital binning should not be used with X-direction ROI/RR!");
    }
    return 0;
}

uint16_t CalcAddInfoLines(uint16_t phaseW, uint16_t phaseH) {
    // A zero width has no lines to hold the 116 bytes, so the result is 0.
    if (phaseW == 0) return 0;
    // 116 bytes of embedded information in 16-bit samples per line.
    const uint32_t a = static_cast<uint32_t>(std::ceil(116.0f / static_cast<float>(phaseW)));
    // 64-bit arithmetic keeps the byte count from overflowing for the largest heights and widths.
    const uint64_t size = uint64_t{phaseH + a} * phaseW * 2;
    ZE_LOG_WARN("addInfoLinesWithout32BytesLimit={}, phaseDataSizeWithout32BytesLimit={}", a, size);
    // For example, phaseW 640 and phaseH 480 give a = 1, and 481 * 1280 bytes is a multiple of 32,
    // so the result is 1. With phaseW 36 and phaseH 10, a = 4 and 14 * 72 = 1008 bytes is not a
    // multiple of 32, so the result is 16 - 10 = 6.
    if (size % 32 == 0) return static_cast<uint16_t>(a);
    // The image plus its embedded lines is padded to a multiple of 16 lines.
    return static_cast<uint16_t>(16 * ((phaseH + a + 15) / 16) - phaseH);
}

uint16_t CalcSinglePhaseResolution(const ROI& roi, BinningMode binning, uint16_t* phaseW, uint16_t* phaseH) {
    *phaseW = 0;
    *phaseH = 0;
    if (CheckRoiBinning(roi, binning) != 0) return 0;
    // (xSize - 1 + xStep) / xStep is xSize / xStep rounded up, and w then rounds that down to a
    // multiple of 4. For example, xSize 640 with xStep 3 gives 214 columns and w = 212.
    const float columns = static_cast<float>(roi.xSize - 1 + roi.xStep) / static_cast<float>(roi.xStep);
    uint16_t w = static_cast<uint16_t>(4 * static_cast<int>(std::floor(columns * 0.25f)));
    uint16_t h = static_cast<uint16_t>((roi.ySize - 1 + roi.yStep) / roi.yStep);
    // The embedded lines are computed from the unbinned size, before the 4x4 halving. So a 640 x
    // 480 window gives e = 1 and h = 481 without binning, and 320 x 241 with 4x4 binning.
    const uint16_t e = CalcAddInfoLines(w, h);
    if (binning == BINNING_MODE_4x4) {
        w /= 2;
        h /= 2;
    }
    h = static_cast<uint16_t>(h + e);
    ZE_LOG_INFO("calcSinglePhaseResolution: PhaseW:{}, PhaseH:{}, addInfoLines:{}", w, h, e);
    *phaseW = w;
    *phaseH = h;
    return e;
}

CORR_USECASE_ID FillUseCase(TofWorkMode workMode, TofFrameWorkMode frameMode) {
    // Background-only and gray-only ignore the frame mode; every other depth mode is chosen by its
    // numeric frame mode, and frame modes 6 and 7 share one use case.
    if (workMode == WORK_MODE_BG_OUTDOOR) return CORR_USECASE_ID_BG;
    if (workMode == WORK_MODE_GRAY_ONLY) return CORR_USECASE_ID_GRAY;
    if (workMode > WORK_MODE_QUAD_FREQ) {
        ZE_LOG_ERROR("unsupported work mode");
        return CORR_USECASE_ID_UNKNOWN;
    }
    switch (static_cast<uint32_t>(frameMode)) {
        case 0: case 1: return CORR_USECASE_ID_SF;
        case 2: return CORR_USECASE_ID_SF_GRAY;
        case 3: return CORR_USECASE_ID_SF_BG;
        case 4: return CORR_USECASE_ID_SF_BGPH;
        case 5: return CORR_USECASE_ID_SF_BGPH_GRAY;
        case 6: case 7: return CORR_USECASE_ID_GRAY_BG_SF_GRAY_BG;
        case 8: return CORR_USECASE_ID_BG_GRAY_BG_SF;
        case 9: return CORR_USECASE_ID_BG_SF_BG_GRAY;
        case 10: return CORR_USECASE_ID_DF;
        case 11: return CORR_USECASE_ID_DF_GRAY_BG;
        case 12: return CORR_USECASE_ID_DF_BGPH;
        case 13: return CORR_USECASE_ID_DF_BGPH_GRAY;
        case 14: return CORR_USECASE_ID_TF;
        case 15: return CORR_USECASE_ID_TF_GRAY_BG;
        case 16: return CORR_USECASE_ID_FF;
        case 17: return CORR_USECASE_ID_FF_GRAY_BG;
        default:
            ZE_LOG_ERROR("unsupported sub work mode {}", static_cast<uint32_t>(frameMode));
            return CORR_USECASE_ID_UNKNOWN;
    }
}

void updateAEIntTime(const uint16_t* t, int count, TofConfig& cfg) {
    for (int i = 0; i < count; ++i) ZE_LOG_INFO("pIntTime{}:{}", i, t[i]);
    // The frame-mode cases read t[0], t[1], t[4] and t[5], so fewer than six times leave cfg
    // untouched.
    if (count < 6) return;
    // Microseconds to nanoseconds; 65535 us is at most 65535000 ns, which fits in 32 bits. For
    // example, 250 us becomes 250000 ns.
    const auto ns = [](uint16_t us) { return uint32_t{us} * 1000; };
    FrameIntegrationTime* f = cfg.intTime;
    // t[0] and t[1] go into the 4-phase times of the depth frames, and t[4] and t[5] into the
    // special-phase times of the gray and background frames. Frame modes without a case keep their
    // configured times.
    switch (static_cast<uint32_t>(cfg.frameMode)) {
        case 0: case 1: f[0].phase1To4Time = ns(t[0]); break;
        case 2: f[0].phase1To4Time = ns(t[0]); f[0].specialPhaseTime = ns(t[4]); break;
        case 6:
            f[0].specialPhaseTime = ns(t[4]); f[1].specialPhaseTime = ns(t[5]); f[2].phase1To4Time = ns(t[0]);
            f[2].specialPhaseTime = ns(t[4]); f[3].specialPhaseTime = ns(t[5]);
            break;
        case 7:
            f[0].specialPhaseTime = ns(t[4]); f[1].specialPhaseTime = ns(t[5]); f[2].phase1To4Time = ns(t[0]);
            f[2].specialPhaseTime = ns(t[5]);
            break;
        case 8:
            f[0].specialPhaseTime = ns(t[5]); f[1].specialPhaseTime = ns(t[4]); f[2].specialPhaseTime = ns(t[5]);
            f[3].phase1To4Time = ns(t[0]);
            break;
        case 9:
            f[0].specialPhaseTime = ns(t[5]); f[1].phase1To4Time = ns(t[0]); f[1].specialPhaseTime = ns(t[5]);
            f[2].specialPhaseTime = ns(t[4]);
            break;
        case 10: f[0].phase1To4Time = ns(t[0]); f[1].phase1To4Time = ns(t[1]); break;
        case 11:
            f[0].phase1To4Time = ns(t[0]); f[0].specialPhaseTime = ns(t[4]); f[1].phase1To4Time = ns(t[1]);
            f[1].specialPhaseTime = ns(t[5]);
            break;
        case 18: f[0].specialPhaseTime = ns(t[5]); break;
        case 19: f[0].specialPhaseTime = ns(t[4]); break;
        default: break;
    }
}

CaliAlgo& CaliAlgo::GetInstance() {
    // The logger must outlive the stage, so it is created first.
    Logger::GetInstance();
    // Function-local statics are destroyed in reverse order of construction, so ~CaliAlgo releases
    // the handle while the logger still exists.
    static CaliAlgo instance;
    return instance;
}

// Only the library pointer is stored; no handle exists until ConfigInitalParams, and the library
// must outlive the stage.
CaliAlgo::CaliAlgo(CorrectionLibrary& library) : library_(&library) {}

CaliAlgo::~CaliAlgo() { releaseHandle(); }

void CaliAlgo::UseLibrary(CorrectionLibrary& library) {
    // The old handle is returned to the library that created it, so it is released before the
    // pointer changes.
    releaseHandle();
    library_ = &library;
}

void CaliAlgo::releaseHandle() {
    // The handle goes back through Release and is then cleared; calling this again without a
    // handle only resets the flags.
    if (caliAlgoSettings_ != nullptr) library_->Release(&caliAlgoSettings_);
    caliAlgoSettings_ = nullptr;
    isInit_ = false;
}

Status CaliAlgo::setCaliData(const unsigned char* data, int size) {
    if (data == nullptr) {
        ZE_LOG_ERROR("data is null, size={} , please check!", size);
        return STATUS_INVALID_ARGUMENT;
    }
    if (size <= 0 || !CaliBlobComplete(reinterpret_cast<const char*>(data), static_cast<uint64_t>(size))) {
        ZE_LOG_ERROR("calibration data of {} bytes refused", size);
        return STATUS_INVALID_ARGUMENT;
    }
    // The stage keeps its own copy, so the caller's buffer may go away after this returns; the
    // current handle goes on using caliBuffer_ until the next ConfigParams.
    userBlob_.assign(data, data + size);
    isLoadCaliData_ = true;
    ZE_LOG_INFO("set Cali Data success from user!");
    return STATUS_OK;
}

void CaliAlgo::DropCallerCaliData() {
    userBlob_.clear();
    // shrink_to_fit gives the blob's memory back instead of only emptying it.
    userBlob_.shrink_to_fit();
    isLoadCaliData_ = false;
}

Status CaliAlgo::ConfigParams(const TofConfig& config, const AlgoCfgParams& params) {
    ZE_LOG_INFO("ConfigParams {}", static_cast<uint32_t>(config.workMode));
    // Stored before initialisation because ConfigDynamicParams reads tofCfg_.binningMode and
    // CorrectFrame reads workMode_ and subWorkMode_.
    tofCfg_ = config;
    workMode_ = config.workMode;
    subWorkMode_ = config.frameMode;
    mipiPktType_ = config.mipiFsFePos;
    char version[CORR_VERSION_TEXT_BYTES] = {};
    library_->GetVersion(version);
    ZE_LOG_INFO("Using Calibration Algorithm Library version {}", version);
    // The handle may still read the blob it was made with, so it goes before the blob.
    releaseHandle();
    if (isLoadCaliData_) {
        // The caller's blob takes precedence. It is copied, so dropping userBlob_ later does not
        // touch the blob the handle uses.
        caliBuffer_ = userBlob_;
        caliFileName_.clear();
    } else {
        loadBinFile(config.eepromPath, &caliBuffer_, &caliFileName_);
    }
    if (ConfigInitalParams(config, params) != STATUS_OK) return STATUS_GENERIC_ERROR;
    // Dynamic switches are sent only when asked for, and currAlgCfg_ records them only after the
    // library accepts them.
    if (params.useCorrParams != 0) {
        ZE_LOG_DEBUG("CaliAlgo configure dynamic parameters, isStreaming {}", false);
        if (ConfigDynamicParams(params) != STATUS_OK) return STATUS_GENERIC_ERROR;
        currAlgCfg_ = params;
        ZE_LOG_INFO("CaliAlgo ConfigDynamicParams success");
    }
    ZE_LOG_DEBUG("ConfigParams finish!!");
    return STATUS_OK;
}

Status CaliAlgo::ConfigInitalParams(const TofConfig& cfg, const AlgoCfgParams& params) {
    // Releasing first means any early return below leaves no handle and isInit_ false.
    releaseHandle();
    CORR_FIXPARA fix{};
    CORR_FRMPARA_FIX frm{};
    // The struct is zero-initialised and at most size - 1 bytes are copied, so the ID stays
    // NUL-terminated.
    std::strncpy(fix.cSensorID, kSensorId, sizeof fix.cSensorID - 1);
    algoUseCase_ = FillUseCase(cfg.workMode, cfg.frameMode);
    fix.eUsecaseID = algoUseCase_;
    // Only the 2-phase single-frequency frame mode has 2 depth phases; every other mode has 4.
    depthPhaseNum_ = cfg.frameMode == SUB_MODE_SINGLE_FREQ_2PHASE ? 2 : 4;
    fix.ucDepthPhaseNum = static_cast<uint8_t>(depthPhaseNum_);

    uint16_t phaseW = 0;
    uint16_t phaseH = 0;
    const uint16_t e = CalcSinglePhaseResolution(cfg.roi, cfg.binningMode, &phaseW, &phaseH);
    // The binning is checked before the resolution, so an unmapped binning mode is reported as
    // such.
    const int binning = binningOf(cfg.binningMode);
    if (binning < 0) {
        ZE_LOG_ERROR("unsupported binning mode");
        return STATUS_INVALID_ARGUMENT;
    }
    fix.ePixelBinningMode = static_cast<CORR_PIXEL_BINNING_MODE>(binning);
    // A window CheckRoiBinning refuses shows up here as all zeros. The embedded lines must also
    // exist and leave at least one image line.
    if (phaseW == 0 || phaseH == 0 || e == 0 || phaseH <= e) {
        ZE_LOG_ERROR("Invalid input resolution");
        return STATUS_INVALID_ARGUMENT;
    }
    inImgWidth_ = phaseW;
    // The library's image height excludes the embedded lines: 481 - 1 = 480 for a full window.
    inImgHeight_ = static_cast<uint16_t>(phaseH - e);
    addInfoLines_ = e;
    fix.usInImgWidth = fix.usOutImgWidth = inImgWidth_;
    fix.usInImgHeight = fix.usOutImgHeight = inImgHeight_;
    fix.eIsHasEbd = CORR_ADDINFO_AFTER_IMG;
    // Embedded bytes are 2 per sample over e lines of width phaseW, so 640 * 2 * 1 = 1280 for a
    // full window.
    fix.uiEbdBytes = uint32_t{phaseW} * 2 * e;

    fix.ucEnableFixFrmPara = 1;
    // frm lives on this stack frame, so it is only pointed to for the Init call below.
    fix.pstFixFrmPara = &frm;
    frm.usPixelRoiStartX = cfg.roi.xStart;
    frm.usPixelRoiStartY = cfg.roi.yStart;
    const bool binned = cfg.binningMode != BINNING_MODE_NONE;
    // With any binning the steps are passed as 1; without binning the ROI steps are used.
    frm.ucPixelLowResoStepX = binned ? 1 : static_cast<uint8_t>(cfg.roi.xStep);
    frm.ucPixelLowResoStepY = binned ? 1 : static_cast<uint8_t>(cfg.roi.yStep);
    frm.ePixelMirrorMode = mirrorOf(cfg.mirrorMode);
    frm.ePixelPhaseMode = CORR_PIXEL_PHASE_MODE_OFF;
    const int frequencies = frequencyCount(cfg.workMode);
    for (int k = 0; k < frequencies; ++k) {
        // A divider of 0 would divide the modulation clock by zero.
        if (cfg.fm[frequencyGroup(cfg.frameMode, k)].phase1To4PllDllDiv == 0) {
            ZE_LOG_ERROR("modulation divider of frequency {} is 0", k + 1);
            return STATUS_INVALID_ARGUMENT;
        }
    }
    // Unused frequency slots are 0; a dual-frequency mode fills entries 0 and 1 only.
    for (int k = 0; k < 4; ++k) frm.fModFreqMHZ[k] = k < frequencies ? GetModFreq(cfg, k) : 0.0f;
    // Kept in depthParam_ so that publishDepthParam can report the frequencies with each frame.
    std::memcpy(depthParam_.modFreqMHZ, frm.fModFreqMHZ, sizeof depthParam_.modFreqMHZ);

    fix.ePixelGrayBgMode = CORR_PIXEL_GRAYBG_MODE_2048UP;
    fix.usPixelGrayBgZeroValue = kGrayBgZeroValue;
    fix.eHDRMode = CORR_HDR_OFF;
    // Every output buffer is supplied by the caller; CorrectFrame points them at the output slots
    // for each frame.
    for (OUT_IMAGE_BUFFER_TYPE* type : {&fix.eOutBufferType_PointCloud, &fix.eOutBufferType_Depth,
                                        &fix.eOutBufferType_Amp, &fix.eOutBufferType_Gray, &fix.eOutBufferType_Bg,
                                        &fix.eOutBufferType_Confidence, &fix.eOutBufferType_Flag,
                                        &fix.eOutBufferType_RegRgb}) {
        *type = OIMG_BUFFER_USER;
    }
    fix.eOutDepthValueType = static_cast<DEPTH_VALUE_TYPE>(params.corrParams.ucOutDepthValueType_Corr);
    fix.eOutDepthType = static_cast<DEPTH_DATA_TYPE>(params.corrParams.ucOutDepthDataType_Corr);
    fix.eOutPointCloudType = static_cast<POINTCLOUD_DATA_TYPE>(params.corrParams.ucOutPCType_Corr);
    // Without a blob the library gets none (and reports it), never an unfilled buffer.
    fix.pcInCaliParas = caliBuffer_.empty() ? nullptr : caliBuffer_.data();
    fix.uiInCaliParasBytes = static_cast<uint32_t>(caliBuffer_.size());

    uint32_t succ = 0;
    uint32_t abnormal = 0;
    caliAlgoSettings_ = library_->Init(&fix, &succ, &abnormal);
    ZE_LOG_INFO("Correction algorithm is initialized, succFlag {}, abnormalFlag {}", succ, abnormal);
    // A non-zero success flag or a null handle counts as failure, and any handle is released.
    if (succ != 0 || caliAlgoSettings_ == nullptr) {
        ZE_LOG_ERROR("failed to initailize correction algorithm, abnormalFlag:{}", abnormal);
        releaseHandle();
        return STATUS_GENERIC_ERROR;
    }
    // A missing or unusable blob is only a warning; the handle is still used, just without
    // calibration corrections.
    if ((abnormal & CORR_INIT_ABNORMAL_INVALID_IN_CALI_PARAS_POINTER) != 0) {
        ZE_LOG_WARN("no usable calibration data: the calibration corrections are off");
    }
    isInit_ = true;
    return STATUS_OK;
}

Status CaliAlgo::ConfigDynamicParams(const AlgoCfgParams& params) {
    const AlgoCorrParams& c = params.corrParams;
    // Only the low byte of each switch is passed, so values 0 to 255 pass unchanged.
    const auto low8 = [](uint32_t v) { return static_cast<uint8_t>(v); };
    CORR_DYNPARA d{};
    d.ucEnableCorrBP = low8(c.bCorrBP);
    d.ucEnableCorrLen = low8(c.bCorrLen);
    d.ucEnableCorrT = low8(c.bCorrT);
    d.ucEnableCorrOFS = low8(c.bCorrOFS);
    d.ucEnableCorrFPPN = low8(c.bCorrFPPN);
    d.ucEnableCorrWig = low8(c.bCorrWig);
    d.ucEnableCorrFPN = low8(c.bCorrFPN);
    d.ucEnableCorrLUMA = low8(c.bCorrLUMA);
    d.ucEnableCorrMask = low8(c.bCorrMask);
    d.ucEnableLenFillInvalidPixels = low8(c.bLenFillInvalidPixels);
    d.ucEnableLenCutInalidPixels = low8(c.bLenCutInvalidPixels);
    d.ucEnableCorrOffset = low8(c.bCorrOffset);
    d.sOffsetCorretion[0] = static_cast<int16_t>(c.sOffsetCorrMM_F1);
    d.sOffsetCorretion[1] = static_cast<int16_t>(c.sOffsetCorrMM_F2);
    d.sOffsetCorretion[2] = static_cast<int16_t>(c.sOffsetCorrMM_F3);
    d.sOffsetCorretion[3] = static_cast<int16_t>(c.sOffsetCorrMM_F4);
    // The user's "SFDeAliasing" switch; the library uses it for single-frequency frames only.
    d.ucEnableCorrSingleDepth = low8(c.bSFDeAliasing);
    d.ucEnableAE = low8(c.bAE);
    // Without 2x2 binning the AE window is the middle half of a 640 x 480 image (160 to 480, 120
    // to 360). With 2x2 binning it is the whole 320 x 240 image.
    const bool binned2x2 = tofCfg_.binningMode == BINNING_MODE_2x2;
    d.usAERoiXMin = binned2x2 ? 0 : 160;
    d.usAERoiYMin = binned2x2 ? 0 : 120;
    d.usAERoiXMax = binned2x2 ? 319 : 480;
    d.usAERoiYMax = binned2x2 ? 239 : 360;
    d.usAEOverExposureThres = 240;
    d.usAEOptAmpThres = 200;
    d.usAEContrast = 100;
    d.ucEnableDeALI = low8(c.bAntiALI_Corr);
    d.usPresetMaxDist = static_cast<uint16_t>(c.ucPresetMaxDistMM);
    // The threshold is given in hundredths: 150 becomes 1.5.
    d.fFusionErrorExpandMinTsh = static_cast<float>(c.FusErrExpMinTsh / 100.0);
    d.ucEnableDeMotionBlur = low8(c.bDeMotionBlur);
    d.ucEnableRegistration = 1;

    uint32_t succ = 0;
    uint32_t abnormal = 0;
    // The call needs the handle from ConfigInitalParams, so it must come after it.
    library_->SetDynamicConfig(caliAlgoSettings_, &d, &succ, &abnormal);
    // enableAE_ follows the request even when the library reports failure.
    enableAE_ = d.ucEnableAE != 0;
    ZE_LOG_INFO("config dynamic parameter, enableAE_ {}", enableAE_);
    ZE_LOG_INFO("config dynamic parameter, succFlag {}, abnormalFlag = {}", succ, abnormal);
    if (succ != 0) {
        ZE_LOG_ERROR("zetcorrSetDynamicConfig failed!");
        return STATUS_GENERIC_ERROR;
    }
    return STATUS_OK;
}

bool CaliAlgo::parseInputBuffer(CORR_INDATAS* inDatas, const ImageBuffer& buffer, int startPhaseIdx, int minIdx,
                                int maxIdx, uint64_t frameOffset) const {
    const FrameDetail& detail = buffer.mapInfo.detail;
    const uint32_t n = detail.phasesNum;
    const uint64_t w = inImgWidth_;
    // Each transfer holds phasesNum stacked sub-images of equal height, each an image followed by
    // its embedded lines.
    const uint64_t subLines = n != 0 ? detail.res.height / n : 0;
    ZE_LOG_DEBUG("num phase {} W {} H {} addinfo {}", n, w, subLines, addInfoLines_);
    ZE_LOG_DEBUG("frameOffset {} startPhaseIdx {} maxIdx {} minIdx {}", frameOffset, startPhaseIdx, maxIdx, minIdx);
    // The transfer must have at least maxIdx - minIdx sub-images from startPhaseIdx on.
    if (static_cast<int64_t>(n) - startPhaseIdx < maxIdx - minIdx) return false;
    const uint64_t subBytes = w * subLines * 2;
    const RawFrameView frame = RawFrameOf(buffer);
    uint8_t* const raw = frame.data;
    for (int j = minIdx; j < maxIdx; ++j) {
        // For example, width 640 and 481 lines per sub-image give 615680 bytes per sub-image.
        // Input j points at sub-image startPhaseIdx + j - minIdx of the transfer at frameOffset.
        const uint64_t offset = frameOffset + static_cast<uint64_t>(startPhaseIdx + j - minIdx) * subBytes;
        if (offset + subBytes > frame.bytes) return false;
        inDatas->pcInSubframes[j] = reinterpret_cast<char*>(raw + offset);
        // The embedded lines start right after the inImgHeight_ image lines, 640 * 480 * 2 =
        // 614400 bytes into a full-window sub-image.
        inDatas->pcInEbds[j] = reinterpret_cast<char*>(raw + offset + w * inImgHeight_ * 2);
    }
    return true;
}

Status CaliAlgo::fillInputBuffers(CORR_INDATAS* inDatas, const ImageBuffer& buffer) const {
    const uint32_t transfers = buffer.mapInfo.framesNum;
    const FrameDetail& detail = buffer.mapInfo.detail;
    *inDatas = CORR_INDATAS{};
    inDatas->ucIsInDatasUsed = 0;
    // The library itself states how many input images the use case and phase count need.
    inDatas->ucInImagesNum = zetcorrGetUsecaseImagesCnt(static_cast<uint8_t>(algoUseCase_),
                                                        static_cast<uint8_t>(depthPhaseNum_));
    const uint64_t transferBytes = RawFrameOf(buffer).transferStride;
    ZE_LOG_DEBUG("workMode:{}, subWorkMode:{},ucInImagesNum:{},m_numInputFrames:{},frameOffset:{}",
                 static_cast<uint32_t>(workMode_), static_cast<uint32_t>(subWorkMode_), inDatas->ucInImagesNum,
                 transfers, transferBytes);
    // The raw frames must have the geometry the library was configured for: the same
    // width, and room for the image and all its embedded lines in every sub-image.
    const uint32_t subLines = detail.phasesNum != 0 ? detail.res.height / detail.phasesNum : 0;
    // Sub-images may carry more lines than configured, but never fewer, and the width must match
    // exactly.
    if (detail.res.width != inImgWidth_ || subLines < uint32_t{inImgHeight_} + addInfoLines_) {
        ZE_LOG_ERROR("raw frame of {} x {} lines per sub-image does not fit the configured {} x {} + {}",
                     detail.res.width, subLines, inImgWidth_, inImgHeight_, addInfoLines_);
        return STATUS_INVALID_ARGUMENT;
    }
    // Refuses work modes between the quad-frequency mode and the background mode, and any mode
    // beyond gray-only.
    if (workMode_ > WORK_MODE_GRAY_ONLY || (workMode_ > WORK_MODE_QUAD_FREQ && workMode_ < WORK_MODE_BG_OUTDOOR)) {
        ZE_LOG_ERROR("unsupported work mode");
        return STATUS_INVALID_ARGUMENT;
    }
    const std::vector<InputRange> ranges = inputRanges(workMode_, subWorkMode_);
    if (ranges.empty()) {
        ZE_LOG_ERROR("unsupported sub work mode");
        return STATUS_INVALID_ARGUMENT;
    }
    for (const InputRange& r : ranges) {
        if (static_cast<uint32_t>(r.transfer) >= transfers ||
            !parseInputBuffer(inDatas, buffer, r.firstSubImage, r.minIdx, r.maxIdx, r.transfer * transferBytes)) {
            ZE_LOG_ERROR("the raw frame has no sub-images for input images {} to {}", r.minIdx, r.maxIdx - 1);
            return STATUS_INVALID_ARGUMENT;
        }
    }
    return STATUS_OK;
}

void CaliAlgo::publishDepthParam(const CORR_OIMG& depth, ImageBuffer& output) {
    ZE_LOG_DEBUG("depthImg height:{},width:{}", depth.usHeight, depth.usWidth);
    const CORR_OIMG_DEPTH_INFO& info = depth.stInfo.stDepthInfo;
    // The depth unit, value type and lens parameters come from the library's depth output of this
    // frame; the modulation frequencies are the ones set at configuration.
    depthParam_.unitOfDepth = info.fUnitOfDepth;
    depthParam_.outDepthValueType = info.eOutDepthValueType;
    std::memcpy(depthParam_.lensParam, info.fLensParas, sizeof depthParam_.lensParam);
    const float* lens = depthParam_.lensParam;
    const float* f = depthParam_.modFreqMHZ;
    ZE_LOG_DEBUG("unitOfDepth:{}, outDepthValueType:{}, lens:{},{},{},{},{}", depthParam_.unitOfDepth,
                 static_cast<int32_t>(depthParam_.outDepthValueType), lens[0], lens[1], lens[2], lens[3], lens[4]);
    ZE_LOG_DEBUG("modFreqMHZ:{},{},{},{}", f[0], f[1], f[2], f[3]);
    const OutputImage& slot = output.buf[IMAGE_SLOT_DEPTH];
    // A slot too small for the record is only logged; the parameters are still published to
    // AlgoShare.
    if (!WriteDepthRecord(slot.data, slot.size, inImgWidth_, inImgHeight_, depthParam_)) {
        ZE_LOG_ERROR("depth slot of {} bytes has no room for the depth record", slot.size);
    }
    AlgoShare::GetInstance().SetDepthParam(depthParam_);
}

void CaliAlgo::handOverAutoExposure(const CORR_OUTDATAS& outDatas) {
    // Only changed times are applied. m_currIntTime starts at zero, so the first non-zero AE
    // result always counts as a change.
    if (!enableAE_ || std::memcmp(outDatas.usAEIntTimeUS, m_currIntTime, sizeof m_currIntTime) == 0) return;
    for (int i = 0; i < 6; ++i) {
        ZE_LOG_INFO("integration time different, update! new AE{} time {} old time {}", i, outDatas.usAEIntTimeUS[i],
                    m_currIntTime[i]);
    }
    // The new times go into tofCfg_ only; the stored copy below is what later frames are compared
    // with.
    updateAEIntTime(outDatas.usAEIntTimeUS, 6, tofCfg_);
    std::memcpy(m_currIntTime, outDatas.usAEIntTimeUS, sizeof m_currIntTime);
}

Status CaliAlgo::CorrectFrame(const ImageBuffer& input, ImageBuffer& output) {
    CORR_INDATAS inDatas{};
    // A raw frame that does not match the configuration never reaches the library.
    if (fillInputBuffers(&inDatas, input) != STATUS_OK) {
        ZE_LOG_ERROR("frame {} cannot be corrected: its raw frame does not match the configuration", input.seqId);
        return STATUS_UNAVAILABLE;
    }
    CORR_OIMG depth{}, gray{}, bg{}, amp{}, flag{};
    // The library writes straight into the output slot's memory; the port ID is used as the slot
    // index.
    const auto request = [&output](CORR_OIMG& image, int slot) {
        image.eBufferType = OIMG_BUFFER_USER;
        image.pcBuffer = reinterpret_cast<char*>(output.buf[slot].data);
        return &image;
    };
    CORR_OUTDATAS outDatas{};
    outDatas.pstOutDepth = request(depth, CALI_ALGO_DEPTH_OUTPUT_PORT);
    // The auto exposure sets the gray image's exposure from the gray image, so with it on
    // the gray path runs in the depth modes too.
    if (FramesCarryGrayAndBg(workMode_) || enableAE_) {
        outDatas.pstOutGray = request(gray, CALI_ALGO_GRAY_OUTPUT_PORT);
        outDatas.pstOutBg[0] = request(bg, CALI_ALGO_BG_OUTPUT_PORT);
    }
    outDatas.pstOutAmp = request(amp, CALI_ALGO_AMP_OUTPUT_PORT);
    outDatas.pstOutFlag = request(flag, CALI_ALGO_FLAG_OUTPUT_PORT);

    ZE_LOG_INFO("Run zetcorrRunCorrection, enalbeCorrFlag:0x{:02x}, bufId:{}, seqId:{}, depthId:{}", kEnableCorrFlag,
                input.bufId, input.seqId, input.depthId);
    const auto begin = std::chrono::steady_clock::now();
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    // The library's success flag is 0 on success; any other value is returned as
    // STATUS_UNAVAILABLE.
    library_->RunCorrection(caliAlgoSettings_, &inDatas, &outDatas, &succ, &abnormal);
    Status result = STATUS_OK;
    if (succ != 0) {
        ZE_LOG_ERROR("zetcorrRunCorrection failed, failed code 0x{:x}", succ);
        result = STATUS_UNAVAILABLE;
    }
    const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    ZE_LOG_INFO("---------- zetcorrRunCorrection cost:{}ms", cost.count());
    // The depth parameters and the AE times are handled even after a failed correction; only the
    // returned status reports the failure.
    publishDepthParam(depth, output);
    handOverAutoExposure(outDatas);
    ZE_LOG_DEBUG("correction algorithm processing done, success flag = {}, abnormal flag = {}", succ, abnormal);
    return result;
}

}  // namespace ZeSdk
