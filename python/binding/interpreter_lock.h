// Running native work without the Python interpreter lock.
//
// pybind11's gil_scoped_release takes the lock back in its destructor. A daemon thread
// still waiting when the interpreter finalizes is ended by CPython from inside that
// re-acquisition (the thread exits by unwinding), and an unwind through a destructor,
// which is noexcept, aborts the whole process ("terminate called without an active
// exception"). Here the lock is taken back outside any destructor, and a thread that finds
// the interpreter finalizing never asks for it: it parks until the process ends.
#pragma once

#include <Python.h>

#include <chrono>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace Korvane::binding {

// Takes the interpreter lock back for `state`, or parks the thread for good when the
// interpreter is finalizing (its Python frames must not run again).
inline void reacquireInterpreter(PyThreadState* state) {
    if (_Py_IsFinalizing()) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    PyEval_RestoreThread(state);
}

// Runs `work()` with the interpreter lock released and returns its result. The lock is
// taken back after the work ended, also when it threw; only the work runs under `try`.
template <typename Work>
auto withoutInterpreterLock(Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    PyThreadState* state = PyEval_SaveThread();
    if constexpr (std::is_void_v<Result>) {
        try {
            work();
        } catch (...) {
            reacquireInterpreter(state);
            throw;
        }
        reacquireInterpreter(state);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(work());
        } catch (...) {
            reacquireInterpreter(state);
            throw;
        }
        reacquireInterpreter(state);
        return std::move(*result);
    }
}

}  // namespace Korvane::binding
