// Frames and their planes. Every plane comes back as a new numpy array that stays valid
// and keeps its values after the frame is released and its buffer filled again. The first
// array of a plane takes the plane's memory without a copy (the buffer takes other memory
// before it is filled again, plane_memory.h); a further array of the same plane of the same
// frame is a copy of what that memory holds then.
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "binding.h"
#include "frame_handle.h"

namespace py = pybind11;

namespace Korvane::binding {

namespace {

// A (height, width) array of one plane; the shape comes from `formatType`'s format.
template <typename T>
py::array_t<T> planeArray(const FrameHandle& frame, FrameType planeType, FrameType formatType) {
    KorvaneFrameBuffer& buffer = frame.readable();
    FrameDataFormat format{};
    Plane* plane = buffer.plane(planeType);
    if (plane == nullptr || buffer.getFormat(formatType, &format) != 0) {
        throw std::runtime_error("the frame has no such plane");
    }
    const size_t bytes = sizeof(T) * static_cast<size_t>(std::max(format.width, 0)) *
                         static_cast<size_t>(std::max(format.height, 0));
    if (bytes > plane->bytes()) throw std::runtime_error("the frame's plane is smaller than its format");
    PlaneMemory::Block block = plane->lend();
    if (!block) {
        block = PlaneMemory::shared()->take(bytes);
        std::memcpy(block.get(), plane->data(), bytes);
    }
    T* data = reinterpret_cast<T*>(block.get());
    // The array's base holds the block; the block goes back to the plane memory when the
    // array and the frame's buffer have both let go of it.
    auto holder = std::make_unique<PlaneMemory::Block>(std::move(block));
    py::capsule owner(holder.get(), [](void* p) { std::unique_ptr<PlaneMemory::Block>(static_cast<PlaneMemory::Block*>(p)); });
    static_cast<void>(holder.release());
    return py::array_t<T>({static_cast<py::ssize_t>(format.height), static_cast<py::ssize_t>(format.width)}, data,
                          owner);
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
        "`with camera.requestFrame(1000) as frame:` releases it when the block ends.\n"
        "Its arrays keep their values after the release, whatever the camera delivers next.\n"
        "The first array of a plane is the frame's own memory, handed over without a copy;\n"
        "asking again for that plane gives a copy of it as it is then.")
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
            "getRawData", [](const RawFrameHandle& f) { return planeArray<int16_t>(f, RAW, RAW); },
            "Get raw data from the frame")
        .def(
            "getFrameFormat", [](const RawFrameHandle& f) { return formatOf(f, RAW); },
            "Get the information of this frame");

    py::class_<DepthFrameHandle, FrameHandle, std::shared_ptr<DepthFrameHandle>>(m, "DepthData")
        .def(
            "getDepthData", [](const DepthFrameHandle& f) { return planeArray<float>(f, DEPTH, DEPTH); },
            "Get depth data from the frame")
        .def(
            "getConfidenceData", [](const DepthFrameHandle& f) { return planeArray<float>(f, CONFIDENCE, DEPTH); },
            "Get confidence data from the frame")
        .def(
            "getAmplitudeData", [](const DepthFrameHandle& f) { return planeArray<float>(f, AMPLITUDE, DEPTH); },
            "Get amplitude data from the frame")
        .def(
            "getFrameFormat", [](const DepthFrameHandle& f) { return formatOf(f, DEPTH); },
            "Get the information of this frame");
}

}  // namespace Korvane::binding
