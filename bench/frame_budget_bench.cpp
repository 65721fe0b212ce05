// The frame budget of the 640 x 480 module: one dual-frequency frame (120 and 20 MHz, gray
// and background) of the simulated module, with every depth error its calibration removes
// injected and that calibration loaded, through the default configuration (the files the
// VGA device model writes, the C interface's user settings), on 1 and 2 library threads.
//
// - BM_WholeRun_OneFrameAtATime: the raw frame handed to the pipeline and its result
//   awaited before the next one: the stages never overlap, so the real time is the latency
//   of a frame (plus the thread wake-ups). Two ways in, as users hand frames in:
//   /copy: copied into the pipeline's input buffer (processFrame, the C interface's
//   ZeSDKGetPhaseImage), the copy on the caller's thread included; /in_place: read where it
//   lies (processFrameInPlace, ZeSDKGetPhaseImageInPlace, what the Python path uses).
// - BM_WholeRun_Pipelined: frames handed in through the C interface's calls, which return
//   the result of an earlier frame as float images: correction and post-processing of
//   successive frames overlap on their two stage threads. Real time per frame = the
//   sustainable frame period. /copy: ZeSDKGetPhaseImage (float images); /in_place:
//   ZeSDKGetPhaseImageInPlaceCompact, the Python path's call, which waits until the
//   correction stage has read the frame and delivers the pipeline's 16- and 8-bit images.
//   "cpu_ms" is the processor time of the whole process per frame, every thread included;
//   "switches" the context switches (voluntary and not) and "faults" the minor page faults
//   of the process per frame.
// - BM_Stage/<stage>: each step of the run on its own, on the same frame, with the same
//   library handles (the correction handle the correction stage made, the post-processing
//   handle of the post-processing stage): decode of the embedded data, phase differences,
//   the two per-frequency pipelines (phase differences, depth and every additive
//   correction), median and fusion (with the second wiggling correction), bad pixels and
//   lens, correction-side confidence, point cloud and Z, temporal and spatial denoising,
//   outlier removal, post-processing confidence and the millimetre conversion.
// Every benchmark measures real time and reports "cpu_ms" and "cpu_ns_per_pixel", the
// processor time of the whole process per frame (all threads). bench/frame_budget.py runs
// them all and prints the table.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "algo_common.h"
#include "cali_algo.h"
#include "correction_library.h"
#include "depth_scaling.h"
#include "embedded_config_texts.h"
#include "image_buffer.h"
#include "pp_algo.h"
#include "vc_TofCorrPostprocCode/Calculate/zeaConfidence_PP.h"
#include "vc_TofCorrPostprocCode/Common/zeaPixelLoop.h"
#include "vc_TofCorrPostprocCode/Correct/zeaCorrect_Corr.h"
#include "vc_TofCorrPostprocCode/DeNoise/zeaDeNoise_PP.h"
#include "vc_TofCorrPostprocCode/DeepFusion/zeaFusionStep_Corr.h"
#include "vc_TofCorrPostprocCode/PhaseFilter/zeaPhaseDiffProcess_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaImageUtils_Corr.h"
#include "vc_TofCorrPostprocCode/PreProcess/zeaPreProcess_Corr.h"
#include "vc_TofCorrPostprocCode/Repair/zeaRepair_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaFrame_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaGlobalBuffers_PP.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMainOutputs_Corr.h"
#include "vc_TofCorrPostprocCode/_Main/zeaMain_TofCorrection.h"
#include "vga_calibration.h"
#include "vga_sensor.h"
#include "zesdk_wrapper.h"

namespace {

using namespace std::chrono_literals;
namespace sim = Korvane::Sim;
namespace cal = Korvane::Calibration;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr size_t kPixels = size_t{kW} * kH;
constexpr int kFrames = 4;  // distinct frames handed in turn

// How a raw frame reaches the pipeline.
enum class RawPath { Copy, InPlace };

struct ProcessUsage {
    double cpuSeconds;
    double switches;  // voluntary and involuntary context switches
    double faults;    // minor page faults
};

ProcessUsage processUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
            static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw), static_cast<double>(usage.ru_minflt)};
}

// A room: a wall slanting away (about 1.3 to 2.6 m), a floor, a box and a sphere; every
// error the calibration corrects is on.
sim::VgaSensorConfig moduleConfig() {
    sim::VgaSensorConfig config;
    config.mode = sim::VgaFrequencyMode::Dual;
    config.scene.add(sim::Plane{sim::normalized({0.45, 0.0, 1.0}), 1.6, 0.7});
    config.scene.add(sim::Plane{sim::normalized({0.0, -1.0, 0.2}), 0.8, 0.5});
    config.scene.add(sim::Box{{-0.4, -0.2, 1.2}, {0.1, 0.3, 1.6}, 0.4});
    config.scene.add(sim::Sphere{{-0.15, 0.05, 0.9}, 0.18, 0.5});
    config.footprintSamples = 1;
    auto& on = config.errors.on;
    on.fixedPatternPhaseNoise = on.wiggling = on.temperatureDrift = on.offsets = true;
    on.lensDistortion = on.badPixels = on.grayFixedPattern = true;
    return config;
}

// The real correction library, remembering the handle it made and copies of the last
// frame's input and output descriptions (the output images' descriptors included).
class RecordingLibrary final : public ZeSdk::CorrectionLibrary {
public:
    void GetVersion(char* text) override { real_.GetVersion(text); }
    void* Init(CORR_FIXPARA* fixParas, uint32_t* succFlag, uint32_t* abnormalFlag) override {
        handle = real_.Init(fixParas, succFlag, abnormalFlag);
        return handle;
    }
    void SetDynamicConfig(void* h, const CORR_DYNPARA* dynParas, uint32_t* succFlag, uint32_t* abnormalFlag) override {
        real_.SetDynamicConfig(h, dynParas, succFlag, abnormalFlag);
    }
    void RunCorrection(void* h, CORR_INDATAS* inDatas, CORR_OUTDATAS* outDatas, uint32_t* succFlag,
                       uint32_t* abnormalFlag) override {
        real_.RunCorrection(h, inDatas, outDatas, succFlag, abnormalFlag);
        in = *inDatas;
        out = *outDatas;
        const auto keep = [](CORR_OIMG*& image, CORR_OIMG& copy) {
            if (image == nullptr) return;
            copy = *image;
            image = &copy;
        };
        keep(out.pstOutDepth, depth_);
        keep(out.pstOutAmp, amp_);
        keep(out.pstOutGray, gray_);
        keep(out.pstOutBg[0], bg_);
        keep(out.pstOutFlag, flag_);
        out.pstOutBg[1] = nullptr;
        out.pstOutConfidence = nullptr;
        out.pstOutPointCloud = nullptr;
    }
    void Release(void** h) override {
        real_.Release(h);
        handle = nullptr;
    }

    void* handle = nullptr;
    CORR_INDATAS in{};
    CORR_OUTDATAS out{};

private:
    ZeSdk::CorrectionLibrary& real_ = ZeSdk::CorrectionLibrary::Zetcorr();
    CORR_OIMG depth_{}, amp_{}, gray_{}, bg_{}, flag_{};
};

// A caller's result arrays: float images (ZeSDKGetPhaseImage) and the pipeline's own
// 16- and 8-bit images (ZeSDKGetPhaseImageInPlaceCompact).
struct ResultImages {
    std::vector<float> depthMM = std::vector<float>(kPixels), amplitudeF = std::vector<float>(kPixels),
                       confidenceF = std::vector<float>(kPixels);
    std::vector<uint16_t> depth = std::vector<uint16_t>(kPixels), amplitude = std::vector<uint16_t>(kPixels);
    std::vector<uint8_t> confidence = std::vector<uint8_t>(kPixels);
};

// The C interface's wrapper on a pipeline of its own, started at the default configuration
// in a scratch working directory, with the module's calibration handed in as the VGA device
// hands in "cali.bin"; and the rendered frames.
class DefaultRun {
public:
    DefaultRun() : module_(moduleConfig()) {
        char pattern[] = "/tmp/korvane-frame-budget-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        for (const auto& file : Korvane::embeddedConfigFiles()) std::ofstream(dir_ / file.fileName) << file.text;
        const std::vector<uint8_t> blob = cal::writeCalibrationBlob(
            cal::describeVgaCalibration(module_.config(), module_.errorMaps(), cal::BlobVersion::V3_1)).bytes;
        for (int k = 0; k < kFrames; ++k) {
            frames_.emplace_back(module_.layout().samplesPerFrame());
            module_.render(static_cast<uint64_t>(k), frames_.back().data());
        }
        pipeline_.SetStages({&correction_, &postProcessing_});
        const std::string dir = dir_.string();
        ready_ = sdk_.init(kW, kH);
        sdk_.setConfig(dir.c_str());
        ready_ = ready_ && sdk_.setCaliData(blob.data(), static_cast<int>(blob.size())) && sdk_.start();
        sdk_.setResultWaitBound(60s);
        // One frame through, so that every table is built and the recorder holds a frame.
        ready_ = ready_ && roundTrip() && library_.handle != nullptr;
    }
    ~DefaultRun() {
        pipeline_.clear();
        std::filesystem::current_path("/");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    DefaultRun(const DefaultRun&) = delete;
    DefaultRun& operator=(const DefaultRun&) = delete;

    bool ready() const { return ready_; }

    // One frame in, its result out; the stage threads are idle again afterwards.
    bool roundTrip(RawPath path = RawPath::Copy) {
        if (path == RawPath::InPlace) {
            ZeSdk::ImageBuffer* queued = nullptr;
            if (pipeline_.processFrameInPlace(nextFrame(), &queued) != ZeSdk::STATUS_OK || queued == nullptr) {
                return false;
            }
            pipeline_.WaitFrameRead(*queued);
        } else if (pipeline_.processFrame(reinterpret_cast<const char*>(nextFrame())) != ZeSdk::STATUS_OK) {
            return false;
        }
        if (pipeline_.WaitAlgoData(60s) != ZeSdk::STATUS_OK) return false;
        ZeSdk::Status status = ZeSdk::STATUS_OK;
        const bool ok = pipeline_.GetAlgoFrameStatus(&status) == ZeSdk::STATUS_OK && status == ZeSdk::STATUS_OK;
        pipeline_.ReadyNextAlgo();
        return ok;
    }

    // The C interface's calls: hand a frame in, deliver an earlier one's images.
    bool pipelined(RawPath path, ResultImages& images) {
        if (path == RawPath::InPlace) {
            return sdk_.getPhaseImageInPlaceCompact(nextFrame(), images.depth.data(), images.amplitude.data(),
                                                    images.confidence.data());
        }
        return sdk_.getPhaseImage(nextFrame(), images.depthMM.data(), images.amplitudeF.data(),
                                  images.confidenceF.data());
    }

    NAMESPACE_CORR::GLB_BUFFERS& correctionHandle() { return *static_cast<NAMESPACE_CORR::GLB_BUFFERS*>(library_.handle); }
    NAMESPACE_PP::GLB_BUFFERS& postProcessingHandle() {
        return *static_cast<NAMESPACE_PP::GLB_BUFFERS*>(postProcessing_.LibraryHandle());
    }
    RecordingLibrary& recorded() { return library_; }

private:
    // The library reads a frame handed in place without changing it, so the frames stay
    // as rendered whichever way they are handed in.
    unsigned char* nextFrame() { return reinterpret_cast<unsigned char*>(frames_[next_++ % frames_.size()].data()); }

    sim::VgaSensor module_;
    std::filesystem::path dir_;
    std::vector<std::vector<uint16_t>> frames_;
    size_t next_ = 0;
    RecordingLibrary library_;
    ZeSdk::ImageBufferManager pool_;
    ZeSdk::CaliAlgo correction_{library_};
    ZeSdk::PpAlgo postProcessing_;
    ZeSdk::algoCommon pipeline_{pool_};
    ZeSdk::ZeSDKWrapper sdk_{&pipeline_};
    bool ready_ = false;
};

DefaultRun* defaultRun(benchmark::State& state) {
    static DefaultRun run;
    if (!run.ready()) {
        state.SkipWithError("the default configuration did not start");
        return nullptr;
    }
    IP_SetThreadCount(static_cast<int>(state.range(0)));
    return &run;
}

// Processor time of the whole process (every thread: the caller's, the stage threads, the
// library's workers) per iteration, per frame and per pixel, and the context switches and
// minor page faults per iteration.
class ProcessCpu {
public:
    void report(benchmark::State& state) const {
        const ProcessUsage now = processUsage();
        const double n = static_cast<double>(state.iterations());
        const double perFrame = (now.cpuSeconds - start_.cpuSeconds) / n;
        state.counters["cpu_ms"] = perFrame * 1e3;
        state.counters["cpu_ns_per_pixel"] = perFrame * 1e9 / static_cast<double>(kPixels);
        state.counters["switches"] = (now.switches - start_.switches) / n;
        state.counters["faults"] = (now.faults - start_.faults) / n;
    }

private:
    ProcessUsage start_ = processUsage();
};

void BM_WholeRun_OneFrameAtATime(benchmark::State& state, RawPath path) {
    DefaultRun* run = defaultRun(state);
    if (run == nullptr) return;
    const ProcessCpu cpu;
    for (auto _ : state) {
        if (!run->roundTrip(path)) state.SkipWithError("a frame failed");
    }
    cpu.report(state);
}

void BM_WholeRun_Pipelined(benchmark::State& state, RawPath path) {
    DefaultRun* run = defaultRun(state);
    if (run == nullptr) return;
    ResultImages images;
    for (int i = 0; i < 3; ++i) run->pipelined(path, images);
    const ProcessCpu cpu;
    int64_t delivered = 0;
    for (auto _ : state) delivered += run->pipelined(path, images);
    cpu.report(state);
    state.counters["delivered"] = static_cast<double>(delivered) / static_cast<double>(state.iterations());
    // Nothing stays in flight for the benchmarks that follow.
    for (int i = 0; i < 4 && run->roundTrip(); ++i) {
    }
}

#define KORVANE_WHOLE_RUN(fn, path, name) \
    BENCHMARK_CAPTURE(fn, name, path)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)

KORVANE_WHOLE_RUN(BM_WholeRun_OneFrameAtATime, RawPath::Copy, copy);
KORVANE_WHOLE_RUN(BM_WholeRun_OneFrameAtATime, RawPath::InPlace, in_place);
KORVANE_WHOLE_RUN(BM_WholeRun_Pipelined, RawPath::Copy, copy);
KORVANE_WHOLE_RUN(BM_WholeRun_Pipelined, RawPath::InPlace, in_place);

// ---------------------------------------------------------------------------------------
// The steps of the run, each on its own, on the last frame the pipeline corrected.
// ---------------------------------------------------------------------------------------

using namespace NAMESPACE_CORR;

// The images the correction steps write to, sized for the frame.
struct StepImages {
    std::vector<uint16_t> depth = std::vector<uint16_t>(kPixels), amp = std::vector<uint16_t>(kPixels);
    std::vector<uint8_t> flag = std::vector<uint8_t>(kPixels), confidence = std::vector<uint8_t>(kPixels);
    std::vector<float> pointCloud = std::vector<float>(3 * kPixels);
    FLAG_PIXEL* flags() { return reinterpret_cast<FLAG_PIXEL*>(flag.data()); }
};

// The phase differences of frequency slot iSlot, as the frame run sets them up (the
// calibrated bad pixels left out of the mean, clipped samples marked in the slot's flags).
uint32_t phaseDifferences(GLB_BUFFERS& g, int iSlot, FLAG_PIXEL* pstFlag) {
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    PDP_INOUTPARAS pdp;
    pdp.pThisGlbBuffer = g.pGlbBuffer_PDP.get();
    pdp.pGlbBuffer_PhaseFPPN = g.pGlbBuffer_PhaseFPPN.get();
    for (int j = 0; j < 4; ++j) pdp.pusPhases[j] = fix.pusInImgs[fix.cIn1stPhaseId[iSlot] + j];
    pdp.psPhaseDiff[0] = g.psPhaseDiff[2 * iSlot].data();
    pdp.psPhaseDiff[1] = g.psPhaseDiff[2 * iSlot + 1].data();
    pdp.usWidth = fix.usInImgWidth;
    pdp.usHeight = fix.usInImgHeight;
    pdp.usOutWidth = fix.usOutImgWidth;
    pdp.ucFreqID = static_cast<uint8_t>(iSlot);
    pdp.ucModFreqsNum = fix.ucModFreqsNum;
    pdp.ucDepthPhaseNum = fix.ucDepthPhaseNum;
    pdp.ePixelPhaseMode = fix.stWorkSensorStatus.ePixelPhaseMode;
    pdp.ePixelMirrorMode = fix.stWorkSensorStatus.ePixelMirrorMode;
    pdp.eCaliBinningMode = fix.stCaliSensorStatus.eCaliBinningMode;
    pdp.usOutHeight = fix.usOutImgHeight;
    pdp.pucBadPixelFlag = CRR_PrepareBadPixelFlags(g, &pdp.uiBadPixelFlagVersion);
    pdp.pstFlag = pstFlag;
    return PDP_PhaseDiffProcess(pdp, 0);
}

MFF_FRAME_FREQS frameFrequencies(const GLB_FIX_VARS& fix) {
    MFF_FRAME_FREQS freqs{};
    freqs.ucFreqsNum = fix.ucModFreqsNum;
    freqs.iMaxFreqMHz = fix.iMaxFreqOfRealTable;
    for (int i = 0; i < 4; ++i) {
        freqs.fFreqsMHZ[i] = fix.fModFreqsRealMHZ[i];
        freqs.fSortedFreqsMHZ[i] = fix.fSortedModFreqsRealMHz[i];
        freqs.iSortedFreqsID[i] = fix.iSortedModFreqsIDArray[i];
        freqs.fUnitOfDepthMM[i] = fix.fThisUnitOfDepthMM[i];
    }
    freqs.ucFusionBaseFreqID = fix.ucFusionBaseFreqID;
    return freqs;
}

enum class Step {
    Decode,
    PhaseDifferences,
    FrequencyPipelines,
    MedianAndFusion,
    BadPixelsAndLens,
    CorrectionConfidence,
    PointCloudAndZ,
    TemporalDenoise,
    OutlierRemoval,
    SpatialDenoise,
    PostProcessingConfidence,
    Millimetres,
};

// Runs the steps up to the fused depth once, so that each step finds what it reads.
bool prepareFrame(GLB_BUFFERS& g, RecordingLibrary& rec, StepImages& img) {
    uint32_t succ = 0, abnormal = 0;
    PRE_InitEachFrame(g, rec.in, rec.out, &succ, &abnormal, 0);
    GLB_DYN_BUFFERS& dyn = *g.pstGlbDynBuffers;
    for (int i = 0; i < g.pstGlbFixVars->ucModFreqsNum; ++i) {
        succ |= MAINC_RunSFPipeline(g, i, dyn.piDepths[i].data(), dyn.pusAmps[i].data(),
                                    reinterpret_cast<FLAG_PIXEL*>(dyn.pucFlags[i].data()), &abnormal, 0);
    }
    float unit = 0.0f;
    if (succ != 0 || !MFF_RunFrameFusion(g, frameFrequencies(*g.pstGlbFixVars), img.amp.data(), img.flags(), &unit,
                                         &succ, 0)) {
        return false;
    }
    PRE_SaturateToU16(dyn.piDepthFusion.data(), img.depth.data(), static_cast<int>(kPixels));
    return MAIC_RunCalculateConfidence(g, img.confidence.data(), img.depth.data(), img.amp.data(), img.flags(), 1,
                                       &succ, 0);
}

void BM_Stage(benchmark::State& state, Step step) {
    DefaultRun* run = defaultRun(state);
    if (run == nullptr) return;
    GLB_BUFFERS& g = run->correctionHandle();
    RecordingLibrary& rec = run->recorded();
    GLB_FIX_VARS& fix = *g.pstGlbFixVars;
    GLB_DYN_BUFFERS& dyn = *g.pstGlbDynBuffers;
    StepImages img;
    if (!prepareFrame(g, rec, img)) {
        state.SkipWithError("the frame did not run");
        return;
    }
    // The post-processing frame as its run builds it, on copies of the corrected images.
    NAMESPACE_PP::GLB_BUFFERS& pp = run->postProcessingHandle();
    PP_DEPTH_INFO info{};
    info.fUnitOfDepthMM = fix.fUnitOfOutDepth;
    info.fModFreqMHZ[0] = fix.fModFreqsRealMHZ[0];
    info.fModFreqMHZ[1] = fix.fModFreqsRealMHZ[1];
    const std::vector<uint16_t> correctedDepth = img.depth;
    NAMESPACE_PP::PP_DEPTH_FRAME f;
    f.pusDepth = img.depth.data();
    f.usWidth = kW;
    f.usHeight = kH;
    f.pusAmp = img.amp.data();
    f.pucConfidence = img.confidence.data();
    f.pucFlag = img.flag.data();
    f.stRegion = RECT16S{0, 0, kW - 1, kH - 1};
    f.ucModFreqsNum = fix.ucModFreqsNum;
    f.pstDepthInfo = &info;

    uint32_t succ = 0, abnormal = 0;
    float unit = 0.0f;
    const ProcessCpu cpu;
    for (auto _ : state) {
        switch (step) {
            case Step::Decode: PRE_InitEachFrame(g, rec.in, rec.out, &succ, &abnormal, 0); break;
            case Step::PhaseDifferences:
                for (int i = 0; i < fix.ucModFreqsNum; ++i) {
                    succ |= phaseDifferences(g, i, reinterpret_cast<FLAG_PIXEL*>(dyn.pucFlags[i].data()));
                }
                break;
            case Step::FrequencyPipelines:
                for (int i = 0; i < fix.ucModFreqsNum; ++i) {
                    succ |= MAINC_RunSFPipeline(g, i, dyn.piDepths[i].data(), dyn.pusAmps[i].data(),
                                                reinterpret_cast<FLAG_PIXEL*>(dyn.pucFlags[i].data()), &abnormal, 0);
                }
                break;
            case Step::MedianAndFusion:
                if (!MFF_RunFrameFusion(g, frameFrequencies(fix), img.amp.data(), img.flags(), &unit, &succ, 0)) {
                    state.SkipWithError("fusion failed");
                }
                CRR_CorrectDepthAfterFusion_SecWig(g, dyn.piDepthFusion.data(), fix.ucFusionBaseFreqID, 1,
                                                   g.pGlbBuffer_MFF->piBaseFreqExpandTimesImg.data());
                break;
            case Step::BadPixelsAndLens:
                CRR_CorrectDepthAmpFlagAfterFusion(g, img.depth.data(), img.amp.data(), img.flags(), nullptr, &abnormal, 0);
                break;
            case Step::CorrectionConfidence:
                MAIC_RunCalculateConfidence(g, img.confidence.data(), img.depth.data(), img.amp.data(), img.flags(), 1,
                                            &succ, 0);
                break;
            case Step::PointCloudAndZ:
                // Z in place of a fresh copy of the radial depth, as the default output (z)
                // asks; the copy (0.6 MB) is part of the figure.
                img.depth = correctedDepth;
                MAINC_RunCalculatePointCloud(g, reinterpret_cast<char*>(img.pointCloud.data()), img.depth.data(),
                                             img.confidence.data(), img.depth.data(), &succ, &abnormal, 0);
                break;
            case Step::TemporalDenoise: NAMESPACE_PP::DN_TemporalDenoiseDepth(pp, f); break;
            case Step::OutlierRemoval: NAMESPACE_PP::RDO_RemoveOutliers(pp, f); break;
            case Step::SpatialDenoise: NAMESPACE_PP::DN_SpatialDenoiseDepth(pp, f); break;
            case Step::PostProcessingConfidence: NAMESPACE_PP::CC_CalcConfidence(pp, f, 0); break;
            case Step::Millimetres:
                // In place again and again: the vector loop's time does not depend on the values.
                ZeSdk::ScaleDepthToMM(img.depth.data(), kW, kH, fix.fUnitOfOutDepth, IP_GetThreadCount());
                break;
        }
        benchmark::ClobberMemory();
    }
    cpu.report(state);
    if (succ != 0) state.SkipWithError("a step failed");
}

#define KORVANE_STAGE(name)                                                                   \
    BENCHMARK_CAPTURE(BM_Stage, name, Step::name)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit( \
        benchmark::kMicrosecond)

KORVANE_STAGE(Decode);
KORVANE_STAGE(PhaseDifferences);
KORVANE_STAGE(FrequencyPipelines);
KORVANE_STAGE(MedianAndFusion);
KORVANE_STAGE(BadPixelsAndLens);
KORVANE_STAGE(CorrectionConfidence);
KORVANE_STAGE(PointCloudAndZ);
KORVANE_STAGE(TemporalDenoise);
KORVANE_STAGE(OutlierRemoval);
KORVANE_STAGE(SpatialDenoise);
KORVANE_STAGE(PostProcessingConfidence);
KORVANE_STAGE(Millimetres);

}  // namespace

BENCHMARK_MAIN();
