#include "vc_TofCorrPostprocCode/Repair/zeaRepair_PP.h"

namespace NAMESPACE_PP {

// Outlier removal is not part of this build: the depth passes unchanged.
PP_MODULE_RESULT RDO_RemoveOutliers(GLB_BUFFERS& /*stGlb*/, PP_DEPTH_FRAME& /*stFrame*/) { return PP_MODULE_ABSENT; }

PP_MODULE_RESULT RDO_RepairFlyPixels(GLB_BUFFERS& /*stGlb*/, PP_DEPTH_FRAME& /*stFrame*/) { return PP_MODULE_ABSENT; }

}  // namespace NAMESPACE_PP
