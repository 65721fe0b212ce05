// Golden transcripts of the algorithm libraries' diagnostic files. A scripted sequence runs
// in an empty working directory; after each step the transcript takes, byte for byte, every
// file the step created or changed. The stage times come from a clock that advances by a
// quarter millisecond per reading (exact in float, so the printed times do not depend on
// rounding) and the thread count is fixed, so the transcript is the same on every machine.
//
// KORVANE_UPDATE_GOLDEN=1 in the environment rewrites the golden file instead of comparing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "vc_TofCorrPostprocCode/Common/zeaThreads_Corr.h"
#include "vc_TofCorrPostprocCode/Debug/zeaCostTime.h"

namespace diagnostic_test {

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stepping clock and the thread count of the libraries while it lives; readings()
// tells how often the libraries asked for the time.
class DeterministicDiagnostics {
public:
    explicit DeterministicDiagnostics(double dStepMS = 0.25) : previousThreads_(NAMESPACE_CORR::THR_GetThreadCount()) {
        readings_ = 0;
        stepMS_ = dStepMS;
        previousClock_ = NAMESPACE_CORR::DBG_SetClock(&tick);
        NAMESPACE_CORR::THR_SetThreadCount(2);
    }
    ~DeterministicDiagnostics() {
        NAMESPACE_CORR::DBG_SetClock(previousClock_);
        NAMESPACE_CORR::THR_SetThreadCount(previousThreads_);
    }
    DeterministicDiagnostics(const DeterministicDiagnostics&) = delete;
    DeterministicDiagnostics& operator=(const DeterministicDiagnostics&) = delete;

    static long readings() { return readings_; }
    // Every later reading advances by this many milliseconds.
    static void setStep(double dStepMS) { stepMS_ = dStepMS; }

private:
    static double tick() {
        ++readings_;
        nowMS_ += stepMS_;
        return nowMS_;
    }
    static inline long readings_ = 0;
    static inline double stepMS_ = 0.25;
    static inline double nowMS_ = 0.0;
    NAMESPACE_CORR::DBG_CLOCK_MS previousClock_;
    int previousThreads_;
};

// The working directory's files step by step.
class Transcript {
public:
    explicit Transcript(std::filesystem::path dir) : dir_(std::move(dir)) {}

    // Adds every file that is new or changed since the previous step.
    void step(const std::string& name) {
        text_ += "######## " + name + "\n";
        std::map<std::string, std::string> now;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            now[entry.path().filename().string()] = readBytes(entry.path());
        }
        for (const auto& [file, bytes] : now) {
            const auto before = seen_.find(file);
            if (before != seen_.end() && before->second == bytes) continue;
            text_ += "======== " + file + " (" + std::to_string(bytes.size()) + " bytes)\n" + bytes + "\n";
        }
        seen_ = std::move(now);
    }

    const std::string& text() const { return text_; }

private:
    std::filesystem::path dir_;
    std::map<std::string, std::string> seen_;
    std::string text_;
};

// Compares the transcript with the golden file byte for byte (or rewrites the golden file).
inline void expectMatchesGolden(const std::string& text, const std::filesystem::path& golden) {
    const char* update = std::getenv("KORVANE_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(golden, std::ios::binary | std::ios::trunc);
        out << text;
        ASSERT_TRUE(out.good()) << "cannot write " << golden;
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing (KORVANE_UPDATE_GOLDEN=1 writes it)";
    const std::string expected = readBytes(golden);
    if (expected == text) return;
    size_t at = 0;
    while (at < expected.size() && at < text.size() && expected[at] == text[at]) ++at;
    const size_t from = at > 200 ? at - 200 : 0;
    ADD_FAILURE() << "transcript differs from " << golden << " at byte " << at << "\nexpected:\n"
                  << expected.substr(from, 400) << "\nactual:\n"
                  << text.substr(from, 400);
}

}  // namespace diagnostic_test
