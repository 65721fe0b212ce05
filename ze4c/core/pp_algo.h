// The post-processing stage: owns the post-processing library's handle, configures it for
// the single-phase output size with the user's denoising, repair and valid-distance
// settings, and per frame lets it filter depth, gray and background in place and compute
// confidence from depth, amplitude and flags into the output buffer; then scales depth to millimetres with the frame's own
// depth record and copies the results into the output buffer the caller reads.
#pragma once

#include <cstdint>

#include "config_types.h"
#include "image_buffer.h"
#include "pipeline_stages.h"
#include "status.h"

namespace ZeSdk {

enum PPAlgoNodeOutputPortId : int {
    PP_ALGO_DEPTH_OUTPUT_PORT = 0,
    PP_ALGO_GRAY_OUTPUT_PORT = 1,
    PP_ALGO_BG_OUTPUT_PORT = 2,
    PP_ALGO_AMP_OUTPUT_PORT = 3,
    PP_ALGO_CONF_OUTPUT_PORT = 4,
    PP_ALGO_FLAG_OUTPUT_PORT = 5,
    PP_ALGO_POINT_CLOUD_OUTPUT_PORT = 6,
    PP_ALGO_NUM_OUTPUT_PORT = 7,
};

class PpAlgo : public PostProcessingStage {
public:
    // Bit i enables image i of PPAlgoNodeOutputPortId: depth, gray, background, amplitude,
    // confidence and flag. The correction stage's amplitude and flags go to post-processing
    // so that its confidence uses them: without them the confidence is judged from depth
    // alone and pixels whose fusion failed, masked pixels and flying pixels keep it.
    static constexpr uint32_t kEnablePpFmtFlag = 63;
    static constexpr int kScaleThreads = 5;

    static PpAlgo& GetInstance();

    PpAlgo() = default;
    ~PpAlgo() override;
    PpAlgo(const PpAlgo&) = delete;
    PpAlgo& operator=(const PpAlgo&) = delete;

    Status ConfigParams(const TofConfig& config, const AlgoCfgParams& params) override;
    Status ConfigInitalParams(const TofConfig& config, const AlgoCfgParams& params);
    Status ConfigDynamicParams(const AlgoCfgParams& params);

    // STATUS_GENERIC_ERROR when the library fails on the frame or the frame does not fit
    // the configured size; both buffers are then as they were.
    Status PostProcessFrame(ImageBuffer& input, ImageBuffer& output) override;

    uint16_t Width() const { return m_Width; }
    // The library handle (null until configured), for benchmarks of the library's steps.
    void* LibraryHandle() const { return m_ppAlgoSettings; }
    uint16_t Height() const { return m_Height; }

private:
    void releaseHandle();
    bool slotsFit(const ImageBuffer& input, const ImageBuffer& output) const;

    void* m_ppAlgoSettings = nullptr;
    TofConfig tofCfg_{};
    AlgoCfgParams currAlgCfg_{};
    bool m_isInit = false;
    uint16_t m_StartX = 0;
    uint16_t m_StartY = 0;
    uint16_t m_Width = 0;
    uint16_t m_Height = 0;
};

}  // namespace ZeSdk
