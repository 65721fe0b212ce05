/* The C interface of libze4c: one handle per camera, through which a caller hands in raw
 * frames of the ZEF4471 sensor and gets back depth (millimetres), amplitude and confidence
 * (0 to 255) as float images.
 *
 * Order of calls: ZeSDKCreate; optionally ZeSDKSetSingleFreq; ZeSDKInit; ZeSDKSetCaliData
 * when the caller holds the module's calibration blob; ZeSDKSetConfig when the
 * configuration files ("ConfigCamera.json", "ConfigAlgorithm.json") lie in a directory of
 * their own; ZeSDKStart; ZeSDKGetPhaseImage once per raw frame; ZeSDKDestroy. Every
 * function is safe with a null handle (it does nothing and returns false). One process
 * serves one camera at a time. Calls on one handle must not overlap. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "ze4c_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a handle in *handle; always true for a non-null pointer. */
ZE4C_EXPORT bool ZeSDKCreate(void** handle);

/* Output size in pixels (640 x 480 or 320 x 240 for the VGA module). */
ZE4C_EXPORT bool ZeSDKInit(void* handle, int width, int height);

/* The directory holding the configuration files (may be null: nothing changes). Give it
 * after ZeSDKInit, which forgets it. */
ZE4C_EXPORT bool ZeSDKSetConfig(void* handle, const char* directory);

/* The module's calibration blob (copied; the caller may free it on return). Refused: no
 * data, size 0 or below, or fewer bytes than the blob's header states. The blob serves
 * this handle until it is destroyed; without one the library looks for the module's own. */
ZE4C_EXPORT bool ZeSDKSetCaliData(void* handle, const unsigned char* data, int size);

/* Reads the configuration, loads the calibration and starts processing. False when a
 * configuration file is missing or a processing stage could not be configured. Frames
 * still in flight from an earlier start are dropped. */
ZE4C_EXPORT bool ZeSDKStart(void* handle);

/* Hands in one raw frame (width x (height + 1) x 5 16-bit samples per modulation
 * frequency) and fills depth, amplitude and confidence (width x height floats each) with
 * the oldest finished frame. The results lag the frame handed in by the frames in flight:
 * the first two calls after each start return false and leave the arrays untouched. False
 * also when no good frame finishes within a few frame periods (arrays untouched; the frame
 * comes out of a later call) or when the finished frame failed (it is dropped). */
ZE4C_EXPORT bool ZeSDKGetPhaseImage(void* handle, const unsigned char* raw, float* depth, float* amplitude,
                                    float* confidence);

/* ZeSDKGetPhaseImage without the copy of the raw frame into the library's memory: the
 * library reads the frame where it lies, and may change its samples meanwhile. The call
 * returns once the library is done with the frame (it waits for the frame's correction, a
 * few milliseconds more than ZeSDKGetPhaseImage), so the caller may then use the memory
 * again. For a caller whose frame lies in memory of its own anyway, such as a capture
 * buffer. */
ZE4C_EXPORT bool ZeSDKGetPhaseImageInPlace(void* handle, unsigned char* raw, float* depth, float* amplitude,
                                           float* confidence);

/* ZeSDKGetPhaseImageInPlace with the pipeline's own result images instead of float ones:
 * depth (millimetres) and amplitude as 16-bit values, confidence (0 to 255) as 8-bit
 * values, width x height each. Widened to float they are exactly the arrays
 * ZeSDKGetPhaseImageInPlace fills; a caller that keeps frames or converts them later
 * moves and stores less than half the bytes. */
ZE4C_EXPORT bool ZeSDKGetPhaseImageInPlaceCompact(void* handle, unsigned char* raw, uint16_t* depth,
                                                  uint16_t* amplitude, uint8_t* confidence);

/* Single (true) or double modulation frequency from the next ZeSDKInit and ZeSDKStart on. */
ZE4C_EXPORT void ZeSDKSetSingleFreq(void* handle, bool single);
ZE4C_EXPORT bool ZeSDKIsSingleFreq(void* handle);

/* Destroys the handle in *handle (when there is one) and sets *handle to null. */
ZE4C_EXPORT void ZeSDKDestroy(void** handle);

#ifdef __cplusplus
}
#endif
