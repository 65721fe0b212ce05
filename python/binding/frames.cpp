// Frames and their planes. Every plane comes back as a new numpy array holding a copy,
// so arrays stay valid after the frame is released and independent of the frame and of
// each other; their memory is recycled (array_memory.h).
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "array_memory.h"
#include "binding.h"
#include "frame_handle.h"

namespace py = pybind11;

namespace Korvane::binding {

namespace {

// A new (height, width) array of `format`'s size whose memory `fill` writes; its base owns
// the memory and gives it back when the array goes.
template <typename T, typename Fill>
py::array_t<T> newPlaneArray(const FrameDataFormat& format, Fill&& fill) {
    const size_t bytes = sizeof(T) * static_cast<size_t>(std::max(format.width, 0)) *
                         static_cast<size_t>(std::max(format.height, 0));
    auto block = std::make_unique<ArrayBlock>(ArrayMemory::shared(), bytes);
    T* data = reinterpret_cast<T*>(block->data());
    fill(data, bytes);
    py::capsule owner(block.get(), [](void* p) { std::unique_ptr<ArrayBlock>(static_cast<ArrayBlock*>(p)); });
    static_cast<void>(block.release());
    return py::array_t<T>({static_cast<py::ssize_t>(format.height), static_cast<py::ssize_t>(format.width)}, data,
                          owner);
}

// A (height, width) array copied from one plane; the shape comes from `formatType`'s format.
template <typename T>
py::array_t<T> copyPlane(const FrameHandle& frame, FrameType planeType, FrameType formatType) {
    KorvaneFrameBuffer& buffer = frame.readable();
    FrameDataFormat format{};
    const void* plane = buffer.getData(planeType);
    if (plane == nullptr || buffer.getFormat(formatType, &format) != 0) {
        throw std::runtime_error("the frame has no such plane");
    }
    return newPlaneArray<T>(format, [&](T* data, size_t bytes) { std::memcpy(data, plane, bytes); });
}

// A float plane of a depth frame: converted from the frame's compact planes straight into
// the array when it holds those, so the conversion is the copy.
py::array_t<float> copyDepthPlane(const DepthFrameHandle& frame, FrameType planeType) {
    DepthData& buffer = frame.readableDepth();
    FrameDataFormat format{};
    if (buffer.getFormat(DEPTH, &format) != 0 ||
        static_cast<size_t>(std::max(format.width, 0)) * static_cast<size_t>(std::max(format.height, 0)) !=
            buffer.pixels()) {
        throw std::runtime_error("the frame has no such plane");
    }
    return newPlaneArray<float>(format, [&](float* data, size_t) { buffer.copyAsFloat(planeType, data); });
}

FrameDataFormat formatOf(const FrameHandle& frame, FrameType type) {
    FrameDataFormat format{};
    if (frame.readable().getFormat(type, &format) != 0) throw std::runtime_error("the frame has no such format");
    return format;
}

}  // namespace

void bindFrames(py::module_& m) {
    py::class_<FrameDataFormat>(m, "KorvaneFormat",
                                "Size and time of one frame plane (no constructor: returned by getFrameFormat).")
        .def_readwrite("width", &FrameDataFormat::width)
        .def_readwrite("height", &FrameDataFormat::height)
        .def_readwrite("timestamp", &FrameDataFormat::timestamp);

    py::class_<FrameHandle, std::shared_ptr<FrameHandle>>(
        m, "KorvaneFrame",
        "A frame from requestFrame (no constructor). It keeps its memory alive after the\n"
        "camera's next start, close or destruction; after releaseFrame its data can no longer\n"
        "be read (RuntimeError). A frame garbage-collected unreleased gives its memory back;\n"
        "`with camera.requestFrame(1000) as frame:` releases it when the block ends.")
        .def(
            "__enter__", [](const std::shared_ptr<FrameHandle>& f) { return f; }, "The frame itself.")
        .def(
            "__exit__",
            [](FrameHandle& f, const py::object&, const py::object&, const py::object&) {
                f.releaseToOwnQueue();
                return false;
            },
            "Releases the frame unless it was released already; exceptions propagate.", py::arg("exc_type"),
            py::arg("exc_value"), py::arg("traceback"));

    py::class_<RawFrameHandle, FrameHandle, std::shared_ptr<RawFrameHandle>>(m, "RawData")
        .def(
            "getRawData", [](const RawFrameHandle& f) { return copyPlane<int16_t>(f, RAW, RAW); },
            "Get raw data from the frame")
        .def(
            "getFrameFormat", [](const RawFrameHandle& f) { return formatOf(f, RAW); },
            "Get the information of this frame");

    py::class_<DepthFrameHandle, FrameHandle, std::shared_ptr<DepthFrameHandle>>(m, "DepthData")
        .def(
            "getDepthData", [](const DepthFrameHandle& f) { return copyDepthPlane(f, DEPTH); },
            "Get depth data from the frame")
        .def(
            "getConfidenceData", [](const DepthFrameHandle& f) { return copyDepthPlane(f, CONFIDENCE); },
            "Get confidence data from the frame")
        .def(
            "getAmplitudeData", [](const DepthFrameHandle& f) { return copyDepthPlane(f, AMPLITUDE); },
            "Get amplitude data from the frame")
        .def(
            "getFrameFormat", [](const DepthFrameHandle& f) { return formatOf(f, DEPTH); },
            "Get the information of this frame");
}

}  // namespace Korvane::binding
