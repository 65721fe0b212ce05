/*
 * Runs the post-processing library on one frame's corrected images. ConfigParams sets it up in two
 * steps: ConfigInitalParams sizes a fresh library handle to the single-phase resolution, and
 * ConfigDynamicParams passes the filter settings to it. PostProcessFrame then checks each frame's
 * slots and reads the frame's own depth record. It runs the library in place on the input's
 * memory, rescales depth to millimetres and hands the memory to the output with ExchangeImages.
 * The handle is released on reconfiguration and at destruction.
 */
#include "pp_algo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

#include "algo_share.h"
#include "cali_algo.h"
#include "depth_scaling.h"
#include "log_wrapper.h"
#include "vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h"

namespace ZeSdk {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock, used only to log how long the library run took.
long long msSince(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
}

// Port p is on when bit p of kEnablePpFmtFlag is set; for example, a flag of 0x05 turns on ports 0
// and 2.
bool enabled(int port) { return (PpAlgo::kEnablePpFmtFlag >> port) & 1u; }

// The input and output data types are the same, so the library writes its result over the input
// image in the same buffer.
PP_IMG image(OUT_IMAGE_NAME name, uint8_t* buffer, uint16_t width, uint16_t height, OUT_IMAGE_DATA_TYPE type) {
    PP_IMG img{};
    img.eName = name;
    img.pcBuffer = buffer;
    img.usWidth = width;
    img.usHeight = height;
    img.eInDataType = type;
    img.eOutDataType = type;
    return img;
}

}  // namespace

// Function-local statics are destroyed in the reverse order of their construction, so making the
// Logger first keeps it alive while ~PpAlgo still logs.
PpAlgo& PpAlgo::GetInstance() {
    // The logger must outlive the stage, so it is created first.
    Logger::GetInstance();
    static PpAlgo instance;
    return instance;
}

PpAlgo::~PpAlgo() { releaseHandle(); }

// Nulling the pointer makes a second call a no-op, so the destructor and repeated configurations
// can all call it.
void PpAlgo::releaseHandle() {
    if (m_ppAlgoSettings != nullptr) zetppRelease(&m_ppAlgoSettings, 0);
    m_ppAlgoSettings = nullptr;
}

// tofCfg_ changes only after the handle is built, so a failed initialisation leaves the old work
// mode in place. The dynamic settings are applied and kept in currAlgCfg_ only when
// usePostProcParams is non-zero; otherwise the fresh handle runs with the library's own settings.
Status PpAlgo::ConfigParams(const TofConfig& config, const AlgoCfgParams& params) {
    char version[PP_VERSION_TEXT_BYTES] = {};
    zetppGetVersion(version);
    ZE_LOG_INFO("Using PostProc Algorithm Library version {}", version);
    if (ConfigInitalParams(config, params) != STATUS_OK) return STATUS_GENERIC_ERROR;
    tofCfg_ = config;
    if (params.usePostProcParams != 0) {
        ZE_LOG_DEBUG("PpAlgo configure dynamic parameters, isStreaming {}", false);
        if (ConfigDynamicParams(params) != STATUS_OK) {
            ZE_LOG_ERROR("update ppalgo algorithn dynamic parameter failed");
            return STATUS_GENERIC_ERROR;
        }
        currAlgCfg_ = params;
        ZE_LOG_INFO("PpAlgo ConfigDynamicParams success");
    }
    ZE_LOG_DEBUG("PpAlgo ConfigParams finish!!");
    return STATUS_OK;
}

// The value CalcSinglePhaseResolution returns is taken off the phase height, clamped at 0. For
// example, a height of 482 with 2 taken off gives 480 image lines.
Status PpAlgo::ConfigInitalParams(const TofConfig& config, const AlgoCfgParams& /*params*/) {
    uint16_t phaseW = 0;
    uint16_t phaseH = 0;
    const uint16_t e = CalcSinglePhaseResolution(config.roi, config.binningMode, &phaseW, &phaseH);
    m_Width = phaseW;
    m_Height = phaseH > e ? static_cast<uint16_t>(phaseH - e) : 0;
    m_StartX = config.roi.xStart;
    m_StartY = config.roi.yStart;
    // The old handle goes before the size check, so a refused configuration leaves no handle at
    // all, not one sized for the previous resolution.
    releaseHandle();
    m_isInit = true;
    if (m_Width == 0 || m_Height == 0) {
        ZE_LOG_ERROR("Invalid input resolution");
        return STATUS_GENERIC_ERROR;
    }
    uint32_t succ = 0;
    m_ppAlgoSettings = zetppInit(&succ, m_Width, m_Height, 0, 0);
    ZE_LOG_INFO("PostProc algorithm initialization done, succ flag = {}", succ);
    // The library reports success as a zero flag; any non-zero flag, or a null handle, counts as
    // failure, and the handle is released.
    if (succ != 0 || m_ppAlgoSettings == nullptr) {
        releaseHandle();
        return STATUS_GENERIC_ERROR;
    }
    return STATUS_OK;
}

// Called only after ConfigInitalParams has succeeded, so m_ppAlgoSettings is a live handle sized
// to m_Width by m_Height.
Status PpAlgo::ConfigDynamicParams(const AlgoCfgParams& params) {
    const AlgoPostParams& p = params.ppParams;
    PP_DYNPARA d{};
    d.sXL = static_cast<int16_t>(m_StartX);
    d.sYT = static_cast<int16_t>(m_StartY);
    // The right and bottom edges are the last column and line of the image; with 640 by 480 they
    // are 639 and 479.
    d.sXR = static_cast<int16_t>(m_Width - 1);
    d.sYB = static_cast<int16_t>(m_Height - 1);
    d.ucEnableOutPointCloud = static_cast<uint8_t>(p.bOutPC_PP);
    d.eTDenoiseLvl_Depth = static_cast<PP_DENOISE_LEVEL>(p.eTDenoiseLvl_Depth);
    d.eSDenoiseLvl_Depth = static_cast<PP_DENOISE_LEVEL>(p.eSDenoiseLvl_Depth);
    d.eTDenoiseMethod_Depth = static_cast<PP_TDENOISE_METHOD>(p.eTDenoiseMethod_Depth);
    d.eSDenoiseMethod_Depth = static_cast<PP_SDENOISE_METHOD>(p.eSDenoiseMethod_Depth);
    d.eTDenoiseLvl_Gray = static_cast<PP_DENOISE_LEVEL>(p.eTDenoiseLvl_Gray);
    d.eSDenoiseLvl_Gray = static_cast<PP_DENOISE_LEVEL>(p.eSDenoiseLvl_Gray);
    d.eTDenoiseMethod_Gray = static_cast<PP_TDENOISE_METHOD>(p.eTDenoiseMethod_Gray);
    d.eSDenoiseMethod_Gray = static_cast<PP_SDENOISE_METHOD>(p.eSDenoiseMethod_Gray);
    d.eRDOLvl = static_cast<PP_DENOISE_LEVEL>(p.eRDOLvl);
    d.ucEnableDeFlyPixelStyle = static_cast<uint8_t>(p.bDeFlyPixelStyle);
    d.ucEnableDeHoles = static_cast<uint8_t>(p.bDeHoles);
    d.ucThRepairLowConfidence = static_cast<uint8_t>(p.bThRepairLowConfidence);
    d.ucEnableAntiALI = static_cast<uint8_t>(p.bAntiALI_PP);
    d.ucEnableAntiMCI = static_cast<uint8_t>(p.bAntiMCI);
    d.usValidDistMinMM = static_cast<uint16_t>(p.usValidDistMinMM);
    d.usValidDistMaxMM = static_cast<uint16_t>(p.usValidDistMaxMM);
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    zetppSetDynamicConfig(m_ppAlgoSettings, &d, m_Width, m_Height, &succ, &abnormal, 0);
    ZE_LOG_INFO("post proc algorithm dynamic parameter configuration done, succ flag = {}, abnormal flag = {}", succ,
                abnormal);
    // Only succ decides the result; the abnormal flag is logged but does not fail the
    // configuration.
    return succ != 0 ? STATUS_GENERIC_ERROR : STATUS_OK;
}

bool PpAlgo::slotsFit(const ImageBuffer& input, const ImageBuffer& output) const {
    // With 640 by 480, n is 307200. Depth then needs 614400 bytes plus one DepthParam record,
    // gray, background and amplitude need 614400 bytes each, and flag and confidence need 307200
    // bytes each. The final std::equal requires every output slot to match its input slot in size,
    // which ExchangeImages needs to succeed.
    const uint64_t n = uint64_t{m_Width} * m_Height;
    const auto holds = [](const OutputImage& slot, uint64_t bytes) { return slot.data != nullptr && slot.size >= bytes; };
    // The images are finished in input's memory, which the output then takes over.
    return holds(input.buf[IMAGE_SLOT_DEPTH], n * 2 + sizeof(DepthParam)) && holds(input.buf[IMAGE_SLOT_GRAY], n * 2) &&
           holds(input.buf[IMAGE_SLOT_BG], n * 2) && holds(input.buf[IMAGE_SLOT_AMP], n * 2) &&
           holds(input.buf[IMAGE_SLOT_FLAG], n) && holds(input.buf[IMAGE_SLOT_CONFIDENCE], n) &&
           std::equal(std::begin(input.buf), std::end(input.buf), std::begin(output.buf),
                      [](const OutputImage& a, const OutputImage& b) { return a.size == b.size; });
}

Status PpAlgo::PostProcessFrame(ImageBuffer& input, ImageBuffer& output) {
    // Checked before anything touches the slots, so a buffer cut for another resolution is never
    // passed to the library.
    if (!slotsFit(input, output)) {
        ZE_LOG_ERROR("frame {}: the image slots do not hold {} x {} images", input.seqId, m_Width, m_Height);
        return STATUS_GENERIC_ERROR;
    }
    // Each frame is scaled with its own depth record, which travels in its depth slot: the
    // record AlgoShare holds may already belong to a later frame.
    DepthParam record{};
    const OutputImage& depthSlot = input.buf[IMAGE_SLOT_DEPTH];
    ReadDepthRecord(depthSlot.data, depthSlot.size, m_Width, m_Height, &record);

    PP_IMG depth = image(OIMG_NAME_DEPTH, depthSlot.data, m_Width, m_Height, OIMG_DTYPE_UINT16);
    PP_DEPTH_INFO& info = depth.stInfo.stDepthInfo;
    info.eInDepthValueType = record.outDepthValueType;
    info.eOutDepthValueType = DEPTH_VALUE_XYZ;
    info.fUnitOfDepthMM = record.unitOfDepth;
    std::memcpy(info.fModFreqMHZ, record.modFreqMHZ, sizeof info.fModFreqMHZ);
    std::memcpy(info.fLensParas, record.lensParam, sizeof info.fLensParas);
    PP_IMG gray = image(OIMG_NAME_GRAY, input.buf[IMAGE_SLOT_GRAY].data, m_Width, m_Height, OIMG_DTYPE_UINT16);
    PP_IMG bg = image(OIMG_NAME_BG, input.buf[IMAGE_SLOT_BG].data, m_Width, m_Height, OIMG_DTYPE_UINT16);
    PP_IMG amp = image(OIMG_NAME_AMP, input.buf[IMAGE_SLOT_AMP].data, m_Width, m_Height, OIMG_DTYPE_UINT16);
    PP_IMG confidence =
        image(OIMG_NAME_CONFIDENCE, input.buf[IMAGE_SLOT_CONFIDENCE].data, m_Width, m_Height, OIMG_DTYPE_UINT8);
    PP_IMG flag = image(OIMG_NAME_FLAG, input.buf[IMAGE_SLOT_FLAG].data, m_Width, m_Height, OIMG_DTYPE_UINT8);
    PP_IMG pointCloud =
        image(OIMG_NAME_POINTCLOUD, input.buf[IMAGE_SLOT_POINT_CLOUD].data, m_Width, m_Height, OIMG_DTYPE_PC32F);
    PP_DATAS datas{};
    // Gray and background go to the library only in the work modes whose frames carry them, even
    // when their ports are enabled.
    const bool grayAndBg = FramesCarryGrayAndBg(tofCfg_.workMode);
    if (enabled(PP_ALGO_DEPTH_OUTPUT_PORT)) datas.pstDepth = &depth;
    if (enabled(PP_ALGO_GRAY_OUTPUT_PORT) && grayAndBg) datas.pstGray = &gray;
    if (enabled(PP_ALGO_BG_OUTPUT_PORT) && grayAndBg) datas.pstBg[0] = &bg;
    if (enabled(PP_ALGO_AMP_OUTPUT_PORT)) datas.pstAmp = &amp;
    if (enabled(PP_ALGO_CONF_OUTPUT_PORT)) datas.pstConfidence = &confidence;
    if (enabled(PP_ALGO_FLAG_OUTPUT_PORT)) datas.pstFlag = &flag;
    if (enabled(PP_ALGO_POINT_CLOUD_OUTPUT_PORT)) datas.pstPointCloud = &pointCloud;

    ZE_LOG_INFO("Run zetppRunPostProcess, enalbePpFmtFlag:0x{:02x}, bufId:{}, seqId:{}, depthId:{}", kEnablePpFmtFlag,
                input.bufId, input.seqId, input.depthId);
    const Clock::time_point runBegin = Clock::now();
    uint32_t succ = 0;
    uint32_t abnormal = 0;
    zetppRunPostProcess(m_ppAlgoSettings, &datas, &succ, &abnormal, 0);
    // On failure the function returns before ExchangeImages, so output is left as it was and the
    // pipeline can offer the same input again.
    if (succ != 0) {
        ZE_LOG_WARN("runSuccFlag:0x{:x},runAbnormalFlag:0x{:x}", succ, abnormal);
        return STATUS_GENERIC_ERROR;
    }
    ZE_LOG_INFO("---------- zetppRunPostProcess cost:{}ms", msSince(runBegin));

    // The scaling and the rewritten record go into depthSlot, which is input's memory; the
    // exchange below hands both to output.
    if (enabled(PP_ALGO_DEPTH_OUTPUT_PORT)) {
        ScaleDepthToMM(reinterpret_cast<uint16_t*>(depthSlot.data), m_Width, m_Height, info.fUnitOfDepthMM,
                       kScaleThreads);
        // The record now describes millimetres: one depth unit is 1 mm.
        DepthParam scaled = record;
        // The frequencies, lens parameters and output value type are taken from info after the
        // run, so the record shows whatever the library left there. unitOfDepth becomes 1 because
        // the values were just scaled to millimetres.
        std::memcpy(scaled.modFreqMHZ, info.fModFreqMHZ, sizeof scaled.modFreqMHZ);
        scaled.outDepthValueType = info.eOutDepthValueType;
        scaled.unitOfDepth = 1.0f;
        std::memcpy(scaled.lensParam, info.fLensParas, sizeof scaled.lensParam);
        WriteDepthRecord(depthSlot.data, depthSlot.size, m_Width, m_Height, scaled);
    }
    // The finished images change hands instead of being copied: output takes input's memory
    // (slotsFit checked that the two are cut alike).
    ExchangeImages(input, output);
    return STATUS_OK;
}

}  // namespace ZeSdk
