// Fuzz target: arbitrary bytes as a virtual-adapter configuration file for
// readVirtualDeviceConfig (the [virtual device] keys, the simulated 640 x 480 module's
// among them). A configuration the reader accepts must describe a device that can be
// built: for SIMULATED_VGA a sensor configuration that passes its own check and frames
// of the size the file gives.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "virtual_device_config.h"

namespace {

struct MemoryFile {
    int fd = memfd_create("korvane-virtual-device", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    ~MemoryFile() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile file;
    if (file.fd < 0 || ftruncate(file.fd, 0) != 0) std::abort();
    size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(file.fd, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0) std::abort();
        written += static_cast<size_t>(n);
    }
    using namespace Korvane;
    Evk::VirtualDeviceConfig config;
    std::string error;
    const Evk::ConfigStatus status = Evk::readVirtualDeviceConfig(file.path, config, error);
    if (status != Evk::ConfigStatus::Ok) {
        if (error.empty()) std::abort();  // every refusal says why
        return 0;
    }
    if (config.kind == Evk::DeviceKind::SimulatedVga) {
        if (!Sim::checkVgaSensorConfig(config.vga).empty()) std::abort();
        Sim::VgaFrameLayout layout{config.vga.mode, config.vga.window.width, config.vga.window.height};
        if (layout.width != config.width || layout.linesPerFrame() != config.height) std::abort();
        if (config.frameRate <= 0.0 || config.frameRate > 61.0) std::abort();
    }
    if (config.kind == Evk::DeviceKind::Playback && config.recordingPath.empty()) std::abort();
    return 0;
}
