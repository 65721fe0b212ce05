/*
 * Binds the CorrectionLibrary interface to the zetcorr functions through one adapter that has no
 * state of its own, reached as the singleton Zetcorr(). Each method forwards its arguments and
 * fills each trailing extra argument of the zetcorr call with 0.
 */
#include "correction_library.h"

namespace ZeSdk {

namespace {

class ZetcorrLibrary final : public CorrectionLibrary {
public:
    void GetVersion(char* text) override { zetcorrGetVersion(text); }
    void* Init(CORR_FIXPARA* fixParas, uint32_t* succFlag, uint32_t* abnormalFlag) override {
        return zetcorrInit(fixParas, succFlag, abnormalFlag, 0, 0);
    }
    void SetDynamicConfig(void* handle, const CORR_DYNPARA* dynParas, uint32_t* succFlag,
                          uint32_t* abnormalFlag) override {
        zetcorrSetDynamicConfig(handle, dynParas, succFlag, abnormalFlag, 0);
    }
    void RunCorrection(void* handle, CORR_INDATAS* inDatas, CORR_OUTDATAS* outDatas, uint32_t* succFlag,
                       uint32_t* abnormalFlag) override {
        zetcorrRunCorrection(handle, inDatas, outDatas, succFlag, abnormalFlag, 0);
    }
    void Release(void** handle) override { zetcorrRelease(handle, 0); }
};

}  // namespace

CorrectionLibrary& CorrectionLibrary::Zetcorr() {
    // Built on the first call, then the same object for the rest of the program.
    static ZetcorrLibrary library;
    return library;
}

}  // namespace ZeSdk
