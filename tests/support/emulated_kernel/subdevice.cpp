/*
 * Emulates the ioctl side of a V4L2 sub-device. The constructor seeds an active and a try format
 * from the config, and G_FMT and S_FMT read or overwrite whichever of the two `which` selects.
 * G_SELECTION reports a crop of the configured size, and G_CTRL and S_CTRL read and write the
 * config's control map. All pads share the same two format states.
 */
#include "subdevice.h"

#include <linux/media-bus-format.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>

namespace Korvane::emulation {

EmulatedSubdevice::EmulatedSubdevice(SubdeviceConfig config) : config_(std::move(config)) {
    active_.width = config_.width;
    active_.height = config_.height;
    active_.code = MEDIA_BUS_FMT_Y12_1X12;
    active_.field = V4L2_FIELD_NONE;
    // The try state starts as a copy of the active one, so a TRY read before any TRY set returns
    // the initial format.
    try_ = active_;
}

int EmulatedSubdevice::ioctl(unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_SUBDEV_G_FMT:
        case VIDIOC_SUBDEV_S_FMT: {
            auto* format = static_cast<v4l2_subdev_format*>(arg);
            // Every pad below config_.pads is accepted, and all of them read and write the same
            // state.
            if (format->pad >= config_.pads) return -EINVAL;
            if (format->which != V4L2_SUBDEV_FORMAT_TRY && format->which != V4L2_SUBDEV_FORMAT_ACTIVE) return -EINVAL;
            v4l2_mbus_framefmt& state = format->which == V4L2_SUBDEV_FORMAT_TRY ? try_ : active_;
            if (request == VIDIOC_SUBDEV_S_FMT) {
                v4l2_mbus_framefmt wanted = format->format;
                wanted.code = MEDIA_BUS_FMT_Y12_1X12;  // the only code there is
                wanted.field = V4L2_FIELD_NONE;
                const auto& sizes = config_.otherSizes;
                // For example, a fixed 240 x 180 sensor asked for 320 x 240 answers 240 x 180
                // unless 320 x 240 is in otherSizes. A receiver, with fixedSize false, keeps any
                // size asked.
                const bool other =
                    std::find(sizes.begin(), sizes.end(), FrameSize{wanted.width, wanted.height}) != sizes.end();
                if (config_.fixedSize && !other) {
                    wanted.width = config_.width;
                    wanted.height = config_.height;
                }
                state = wanted;
                // Counts every set, TRY ones included.
                ++formatsSet_;
            }
            format->format = state;
            return 0;
        }
        case VIDIOC_SUBDEV_G_SELECTION: {
            auto* selection = static_cast<v4l2_subdev_selection*>(arg);
            if (selection->pad >= config_.pads || selection->target != V4L2_SEL_TGT_CROP) return -EINVAL;
            // Always reports the configured size, even after S_FMT switched to one of otherSizes,
            // because a format set never changes config_.
            selection->r = {0, 0, config_.width, config_.height};
            return 0;
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* control = static_cast<v4l2_control*>(arg);
            auto it = config_.controls.find(control->id);
            if (it == config_.controls.end()) return -EINVAL;
            // Any value is stored without a range check. An id absent from the map fails with
            // EINVAL for both get and set.
            if (request == VIDIOC_S_CTRL) it->second = control->value;
            control->value = it->second;
            return 0;
        }
        default: return -ENOTTY;
    }
}

}  // namespace Korvane::emulation
