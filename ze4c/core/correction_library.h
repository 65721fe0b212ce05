// The correction library as the correction stage calls it: the zetcorr functions behind
// an interface, so tests can put a double in their place.
#pragma once

#include <cstdint>

#include "vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h"

namespace ZeSdk {

class CorrectionLibrary {
public:
    virtual ~CorrectionLibrary() = default;

    // The zetcorr functions of the same names, without log files.
    virtual void GetVersion(char* text) = 0;  // at least CORR_VERSION_TEXT_BYTES
    virtual void* Init(CORR_FIXPARA* fixParas, uint32_t* succFlag, uint32_t* abnormalFlag) = 0;
    virtual void SetDynamicConfig(void* handle, const CORR_DYNPARA* dynParas, uint32_t* succFlag,
                                  uint32_t* abnormalFlag) = 0;
    virtual void RunCorrection(void* handle, CORR_INDATAS* inDatas, CORR_OUTDATAS* outDatas, uint32_t* succFlag,
                               uint32_t* abnormalFlag) = 0;
    virtual void Release(void** handle) = 0;

    // The library itself.
    static CorrectionLibrary& Zetcorr();
};

}  // namespace ZeSdk
