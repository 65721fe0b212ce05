/*
 * Builds one emulated single-board computer inside an EmulatedKernel. The constructor writes
 * /proc/mounts and a spare I2C adapter, then chooses per family which model file, capture node,
 * sub-devices, media graph and camera I2C bus to register. addVideoNode, addSubdevice and
 * addCameraBus each create a device, keep a shared pointer to it in a member, and register it
 * under a /dev path plus sysfs entries keyed by its char-device major:minor. options_ must be
 * final, with its frame source defaulted, before any device copies from it, and the module
 * controller must exist before addCameraBus attaches it. Jetson boards get no media graph or
 * sub-devices, and Unknown gets no camera bus and no model file.
 */
#include "emulated_board.h"

#include <linux/i2c.h>
#include <linux/media.h>
#include <linux/videodev2.h>

#include "transport/csi/v4l2_compat.h"

namespace Korvane::emulation {

namespace {

// Char-device majors are used both to register each node and to build its
// /sys/dev/char/<major>:<minor> path, which keeps a node and its sysfs entries paired.
constexpr unsigned kV4l2Major = 81;
constexpr unsigned kI2cMajor = 89;
constexpr unsigned kMediaMajor = 236;
constexpr const char* kModelFile = "/sys/firmware/devicetree/base/model";
constexpr const char* kSensorDriver = "korvane-tessaline";
// Every emulated adapter advertises the same plain I2C plus emulated SMBus functionality.
constexpr unsigned long kPlainAdapter = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
// Size of the EEPROM image handed to the module controller: 16384 bytes.
constexpr size_t kEepromBytes = 16 * 1024;

// Builds the sysfs path of a char device; for example, major 81 and minor 2 give
// "/sys/dev/char/81:2".
std::string charDevice(unsigned major, unsigned minor) {
    return "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor);
}

}  // namespace

// Falls through to "?" only for a value outside the enum, such as one produced by a cast.
const char* to_str(BoardFamily family) {
    switch (family) {
        case BoardFamily::RaspberryPi: return "RaspberryPi";
        case BoardFamily::RaspberryPi5: return "RaspberryPi5";
        case BoardFamily::JetsonNano: return "JetsonNano";
        case BoardFamily::JetsonXavier: return "JetsonXavier";
        case BoardFamily::JetsonOrin: return "JetsonOrin";
        case BoardFamily::RadxaRock: return "RadxaRock";
        case BoardFamily::Unknown: return "Unknown";
    }
    return "?";
}

// Fills a deterministic pattern so that a misread offset shows. For example, byte 7 is 7 * 37 + 11
// = 270, truncated to 14.
std::vector<uint8_t> moduleEeprom() {
    std::vector<uint8_t> bytes(kEepromBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

// Xavier and Orin share one platform value while Nano has its own, so a test cannot tell Xavier
// from Orin through this.
PlatformType EmulatedBoard::platform() const {
    switch (family_) {
        case BoardFamily::RaspberryPi: return PLATFORM_RASPBERRY_PI;
        case BoardFamily::RaspberryPi5: return PLATFORM_RASPBERRY_PI5;
        case BoardFamily::JetsonNano: return PLATFORM_JETSON_NANO;
        case BoardFamily::JetsonXavier:
        case BoardFamily::JetsonOrin: return PLATFORM_JETSON;
        case BoardFamily::RadxaRock: return PLATFORM_ROCK;
        case BoardFamily::Unknown: return PLATFORM_UNKNOWN;
    }
    return PLATFORM_UNKNOWN;
}

void EmulatedBoard::addVideoNode(VideoDeviceConfig config, const std::vector<std::string>& deviceEntries) {
    // The 512-byte stride and the paired lines are how these receivers store 480-byte
    // lines of the 240 x 180 sensor. Wider lines (the 640 x 480 module's 1280 bytes, a
    // multiple of every receiver's line alignment) are stored one after the other: plain
    // 16-bit lines, on Jetson Xavier and Orin with the samples in the upper 12 bits as
    // before. The transport's paired-line converter is shaped for 480-byte lines, so the
    // 640 x 480 module is not supported on Jetson Xavier and Orin until the transport
    // has a converter for such plain lines; Pi, Pi 5, ROCK and Jetson Nano deliver it.
    const bool smallSensorLines = options_.width == 240;
    // Only the 240-wide sensor keeps the stride and paired-line packings. For example, width 640
    // on a Pi turns Stride512 into Plain16. Other packings, such as Packed12 on Pi 5, are left as
    // given.
    if (!smallSensorLines && (config.packing == LinePacking::Stride512 || config.packing == LinePacking::PairedLines)) {
        config.packing = LinePacking::Plain16;
    }
    // The size, buffer, padding, streaming and timing fields always come from the board options,
    // overwriting whatever the caller's config held.
    config.width = options_.width;
    config.height = options_.height;
    config.grantedBuffers = options_.grantedBuffers;
    config.paddingBytes = options_.paddingBytes;
    config.streaming = options_.streamingCapability;
    config.timestampUs = options_.timestampUs;
    config.otherSizes = options_.otherSizes;
    // The device gets a copy of the shared pointer in options_.source, so a test holding that
    // source renders through the same object.
    video_ = std::make_shared<EmulatedVideoDevice>(std::move(config), options_.source);
    kernel_.addDevice(kVideoNode, kV4l2Major, 0, video_);
    // Each listed name becomes a directory under the video node's sysfs device directory, so
    // probing for entries such as media0 or of_node finds them.
    for (const std::string& entry : deviceEntries) kernel_.addDirectory(charDevice(kV4l2Major, 0) + "/device/" + entry);
}

// Registers a sub-device as /dev/v4l-subdev<index> with the given minor, writes that path into
// node, and links its sysfs char entry to a video4linux name. For example, minor 2 and index 0
// give /dev/v4l-subdev0, with /sys/dev/char/81:2 pointing at .../v4l-subdev0. Minor and index
// differ because minor 0 belongs to the video node.
std::shared_ptr<EmulatedSubdevice> EmulatedBoard::addSubdevice(unsigned minor, unsigned index, SubdeviceConfig config,
                                                               std::string& node) {
    auto subdevice = std::make_shared<EmulatedSubdevice>(std::move(config));
    node = "/dev/v4l-subdev" + std::to_string(index);
    kernel_.addDevice(node, kV4l2Major, minor, subdevice);
    kernel_.addSymlink(charDevice(kV4l2Major, minor),
                       "../../devices/platform/camera/video4linux/v4l-subdev" + std::to_string(index));
    return subdevice;
}

// Attaches the module controller at 0x0C to a new adapter and registers /dev/i2c-<bus> with the
// bus number as its minor. The sysfs name file gets adapterName if set, otherwise the board's
// name; for example, bus 10 on a Pi writes "i2c-22-mux (chan_id 1)\n" to
// /sys/class/i2c-dev/i2c-10/name.
void EmulatedBoard::addCameraBus(int bus, const std::string& name) {
    adapter_ = std::make_shared<EmulatedI2cAdapter>(kernel_.trace(), bus, kPlainAdapter);
    adapter_->attach(0x0C, controller_);
    adapter_->markBusy(0x0C);  // the sensor's kernel driver is bound there
    busNode_ = "/dev/i2c-" + std::to_string(bus);
    kernel_.addDevice(busNode_, kI2cMajor, static_cast<unsigned>(bus), adapter_);
    kernel_.addFile("/sys/class/i2c-dev/i2c-" + std::to_string(bus) + "/name",
                    (options_.adapterName.empty() ? name : options_.adapterName) + "\n");
}

void EmulatedBoard::addSysfsMount() {
    // Lists sysfs among the mounts so that code reading /proc/mounts finds where sysfs is mounted.
    kernel_.addFile("/proc/mounts",
                    "/dev/root / ext4 rw,noatime 0 0\n"
                    "devtmpfs /dev devtmpfs rw,relatime,size=1872928k,mode=755 0 0\n"
                    "proc /proc proc rw,relatime 0 0\n"
                    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n");
    // A second adapter with nothing of ours on it.
    auto other = std::make_shared<EmulatedI2cAdapter>(kernel_.trace(), 1, kPlainAdapter);
    // Bus 1 differs from every camera bus the constructor uses (10, 4, 7 and 30), so the two
    // adapters never share a node or name file.
    kernel_.addDevice("/dev/i2c-1", kI2cMajor, 1, other);
    kernel_.addFile("/sys/class/i2c-dev/i2c-1/name", "Synopsys DesignWare I2C adapter\n");
}

EmulatedBoard::EmulatedBoard(BoardFamily family, BoardOptions options)
    : family_(family), options_(std::move(options)) {
    // The source has to be defaulted before any device is built, because addVideoNode hands
    // options_.source to the video device.
    if (!options_.source) options_.source = std::make_shared<TestPattern>();
    // The controller must exist before addCameraBus, which attaches it at 0x0C.
    controller_ = std::make_shared<ModuleController>(moduleEeprom());
    // Runs for every family, Unknown included, so /proc/mounts and /dev/i2c-1 are always present.
    addSysfsMount();
    // Sensor sub-devices have a fixed size, one pad, and only the exposure and range controls, so
    // any other control id is refused with EINVAL.
    SubdeviceConfig sensorConfig{options_.width, options_.height, true, 1,
                                 {{V4L2_CID_EXPOSURE, kExposureDefault}, {kRangeControlId, 0}}, options_.otherSizes};
    // The receiver sub-device takes any size and has six pads.
    SubdeviceConfig bridgeConfig{options_.width, options_.height, false, 6, {}};
    // Composes the sensor's kernel name as "<driver> <bus>-000c", with adapterName replacing the
    // bus part when set. For example, a Pi gives "korvane-tessaline 10-000c", or
    // "korvane-tessaline cam-000c" with adapterName "cam".
    const auto sensorName = [&](const char* driver, const char* bus) {
        return std::string(driver) + " " + (options_.adapterName.empty() ? bus : options_.adapterName.c_str()) +
               "-000c";
    };
    const std::vector<std::string> platformDevice{"driver", "media0", "of_node", "power", "subsystem", "uevent",
                                                  "video4linux"};

    switch (family) {
        case BoardFamily::RaspberryPi: {
            // The length counts one byte past the 30 visible characters, so the model file ends in
            // a NUL byte as device-tree strings do. The other model strings follow the same rule.
            kernel_.addFile(kModelFile, std::string("Raspberry Pi 4 Model B Rev 1.4", 31));
            addVideoNode({false, true, 0, 0, {V4L2_PIX_FMT_Y12}, LinePacking::Stride512, 0, 0, 0, 1, {}},
                         platformDevice);
            // The Pi registers only a sensor sub-device, so bridge() stays null and bridgeNode()
            // stays empty on this board.
            sensor_ = addSubdevice(1, 0, sensorConfig, sensorNode_);
            // The sensor entity carries the same major:minor, 81:1, as the node registered for it
            // just above, and one link joins it to unicam-image.
            media_ = std::make_shared<EmulatedMediaDevice>(
                std::vector<MediaEntity>{{1, sensorName(kSensorDriver, "10"), MEDIA_ENT_F_CAM_SENSOR, kV4l2Major, 1, 1},
                                         {3, "unicam-image", MEDIA_ENT_F_IO_V4L, kV4l2Major, 0, 1},
                                         {5, "unicam-embedded", MEDIA_ENT_F_IO_V4L, kV4l2Major, 2, 1}},
                std::vector<MediaLink>{{1, 0, 3, 0, true}});
            kernel_.addDevice("/dev/media0", kMediaMajor, 0, media_);
            addCameraBus(10, "i2c-22-mux (chan_id 1)");
            break;
        }
        case BoardFamily::RaspberryPi5: {
            kernel_.addFile(kModelFile, std::string("Raspberry Pi 5 Model B Rev 1.0", 31));
            addVideoNode({false, true, 0, 0, {V4L2_PIX_FMT_Y12P}, LinePacking::Packed12, 0, 0, 0, 1, {}},
                         platformDevice);
            // Registers three sub-devices: the receiver at minor 2, a front end at minor 3 that is
            // kept only as a node, and the sensor at minor 4.
            bridge_ = addSubdevice(2, 0, bridgeConfig, bridgeNode_);
            std::string frontEnd;
            addSubdevice(3, 1, SubdeviceConfig{options_.width, options_.height, false, 2, {}}, frontEnd);
            sensor_ = addSubdevice(4, 2, sensorConfig, sensorNode_);
            // The csi2 and pisp-fe entities carry the pad counts their sub-devices were given (6
            // and 2). Only the sensor-to-csi2 link is marked true, while csi2's links to the two
            // capture channels start false.
            media_ = std::make_shared<EmulatedMediaDevice>(
                std::vector<MediaEntity>{{1, "rp1-cfe-csi2_ch0", MEDIA_ENT_F_IO_V4L, kV4l2Major, 0, 1},
                                         {5, "rp1-cfe-csi2_ch1", MEDIA_ENT_F_IO_V4L, kV4l2Major, 5, 1},
                                         {13, "csi2", MEDIA_ENT_F_VID_IF_BRIDGE, kV4l2Major, 2, 6},
                                         {20, "pisp-fe", MEDIA_ENT_F_PROC_VIDEO_ISP, kV4l2Major, 3, 2},
                                         {30, sensorName(kSensorDriver, "4"), MEDIA_ENT_F_CAM_SENSOR, kV4l2Major, 4,
                                          1}},
                std::vector<MediaLink>{{13, 4, 1, 0, false}, {13, 5, 5, 0, false}, {30, 0, 13, 0, true}});
            kernel_.addDevice("/dev/media0", kMediaMajor, 0, media_);
            addCameraBus(4, "rp1 i2c");
            break;
        }
        case BoardFamily::RadxaRock: {
            kernel_.addFile(kModelFile, std::string("Radxa ROCK 5B", 14));
            addVideoNode({true, true, 0, 0, {V4L2_PIX_FMT_Y12}, LinePacking::Plain16, 0, 0, 0, 1, {}},
                         platformDevice);
            // Here the receiver has two pads instead of six, matching the 2 in its media entity
            // below.
            bridge_ = addSubdevice(1, 0, SubdeviceConfig{options_.width, options_.height, false, 2, {}}, bridgeNode_);
            sensor_ = addSubdevice(2, 1, sensorConfig, sensorNode_);
            // The links run from the sensor (7) to the receiver (1), then from the receiver to the
            // capture node (3), and both are marked true.
            media_ = std::make_shared<EmulatedMediaDevice>(
                std::vector<MediaEntity>{{1, "rockchip-csi2-dphy1", MEDIA_ENT_F_VID_IF_BRIDGE, kV4l2Major, 1, 2},
                                         {3, "stream_cif_mipi_id0", MEDIA_ENT_F_IO_V4L, kV4l2Major, 0, 1},
                                         {7, sensorName("m00_b_tessaline", "7"), MEDIA_ENT_F_CAM_SENSOR, kV4l2Major,
                                          2, 1}},
                std::vector<MediaLink>{{7, 0, 1, 0, true}, {1, 1, 3, 0, true}});
            kernel_.addDevice("/dev/media0", kMediaMajor, 0, media_);
            addCameraBus(7, "rk3x-i2c");
            break;
        }
        case BoardFamily::JetsonNano:
        case BoardFamily::JetsonXavier:
        case BoardFamily::JetsonOrin: {
            // Jetson boards register no media device and no sub-devices. media(), sensor() and
            // bridge() therefore return null, and sensorNode() and bridgeNode() stay empty.
            const bool nano = family == BoardFamily::JetsonNano;
            kernel_.addFile(kModelFile, nano ? std::string("NVIDIA Jetson Nano Developer Kit", 33)
                                        : family == BoardFamily::JetsonXavier
                                            ? std::string("NVIDIA Jetson Xavier NX Developer Kit", 38)
                                            : std::string("NVIDIA Jetson AGX Orin Developer Kit", 37));
            // Xavier and Orin capture two lines per block, with samples in the upper 12 bits.
            addVideoNode({false, true, 0, 0, {V4L2_PIX_FMT_Y12},
                          nano ? LinePacking::Plain16 : LinePacking::PairedLines, nano ? 0u : 4u, 0, 0, 1, {}},
                         {"driver", "power", "uevent", "video4linux"});
            // With no sub-device, the sensor's name is published only through the capture node's
            // sysfs name, for example "vi-output, korvane 30-000c\n".
            kernel_.addFile(charDevice(kV4l2Major, 0) + "/name", "vi-output, " + sensorName("korvane", "30") + "\n");
            addCameraBus(30, "i2c-2-mux (chan_id 0)");
            break;
        }
        // Unknown writes no model file and wires no camera bus, so cameraBus() is null and
        // busNode() is empty. Only the capture node and the spare adapter on bus 1 exist.
        case BoardFamily::Unknown:
            addVideoNode({false, true, 0, 0, {V4L2_PIX_FMT_Y12}, LinePacking::Plain16, 0, 0, 0, 1, {}},
                         {"driver", "power", "uevent"});
            break;
    }
}

}  // namespace Korvane::emulation
