#include "vc_TofCorrPostprocCode/DeNoise/zeaDenoiseTables_PP.h"

#include <cmath>

namespace NAMESPACE_PP {

void DEN_BuildGaussTable(std::vector<uint32_t>& table, int iSigma, int iLen) {
    table.assign(static_cast<size_t>(iLen) + 1, 0);
    const double twoSigma2 = 2.0 * iSigma * iSigma + 1e-6;
    for (int d = 0; d < iLen; ++d) {
        table[d] = static_cast<uint32_t>(DEN_WEIGHT_ONE * std::exp(-static_cast<double>(d) * d / twoSigma2) + 0.5);
    }
}

}  // namespace NAMESPACE_PP
