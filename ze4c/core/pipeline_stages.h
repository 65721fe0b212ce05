// The two processing stages the pipeline runs, each on its own stage thread, one frame per
// step. Both take their settings through ConfigurableStage. The pipeline selects the
// buffers, carries the frame's ids and publishes the buffer states; a stage only reads and
// writes image slots.
#pragma once

#include "config_types.h"
#include "configurable_stage.h"
#include "image_buffer.h"
#include "status.h"

namespace ZeSdk {

// Whether the frames of a work mode carry gray and background images: only in the modes
// whose result they are (background outdoors, gray only). In the depth modes the caller
// receives depth, amplitude and confidence alone, so neither stage makes them there (the
// correction library's gray path — copy, gray corrections, lens resampling, flips — is
// about a tenth of a frame).
inline bool FramesCarryGrayAndBg(TofWorkMode workMode) {
    return workMode == WORK_MODE_BG_OUTDOOR || workMode == WORK_MODE_GRAY_ONLY;
}

class CorrectionStage : public ConfigurableStage {
public:
    // Takes a copy of the caller's calibration data for the next configuration.
    virtual Status setCaliData(const unsigned char* data, int size) = 0;

    // Forgets the caller's calibration data: the camera it came from is gone.
    virtual void DropCallerCaliData() = 0;

    // Turns the raw frame in input's raw slot into output's depth, amplitude and flag slots,
    // and its gray and background slots where the work mode's frames carry them. Whatever the result, the frame then moves on, marked with
    // it: a frame whose correction failed reaches the caller as a failed frame.
    virtual Status CorrectFrame(const ImageBuffer& input, ImageBuffer& output) = 0;
};

class PostProcessingStage : public ConfigurableStage {
public:
    // Filters the corrected images of input (it may change them in place) and leaves the
    // finished images in output's slots (it may hand input's memory to output with
    // ExchangeImages). STATUS_OK hands output to the caller; any other result leaves output
    // as it was, and the same input is offered again, until the pipeline gives it up as a
    // failed frame.
    virtual Status PostProcessFrame(ImageBuffer& input, ImageBuffer& output) = 0;
};

// The stages a pipeline runs (not owned; they must outlive its stage loops). A null stage
// is one the pipeline does not have: it will not start without both.
struct PipelineStages {
    CorrectionStage* correction = nullptr;
    PostProcessingStage* postProcessing = nullptr;

    ProcessingStages configurable() const { return {correction, postProcessing}; }
};

}  // namespace ZeSdk
