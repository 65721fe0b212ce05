/*
 * A fixed set of worker threads takes tasks from one queue, guarded by one mutex and one condition
 * variable, and passes each task the index of the worker that runs it. stop(true) lets the workers
 * empty the queue before they exit. stop(false) drops the queued tasks and makes the workers leave
 * at their next check. Both forms join the workers outside the lock, and the destructor uses the
 * waiting form.
 */
#include "thread_pool.h"

#include <pthread.h>

namespace ctpl {

thread_pool::thread_pool(int nThreads) {
    threads.reserve(nThreads);
    for (int i = 0; i < nThreads; ++i) threads.emplace_back(&thread_pool::runWorker, this, i);
}

thread_pool::~thread_pool() { stop(true); }

int thread_pool::size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(threads.size());
}

void thread_pool::runWorker(int index) {
    // Named so that the processing's share of the processor can be told apart (tools that
    // read /proc/<pid>/task/*/comm); OpenMP workers it starts inherit the name.
    pthread_setname_np(pthread_self(), "ze4c-stage");
    for (;;) {
        std::function<void(int)> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A hard stop ends the worker at once, but a soft stop ends it only once the queue is
            // empty, so tasks queued before stop(true) still run.
            cv.wait(lock, [this] { return isStop || isDone || !q.empty(); });
            if (isStop || q.empty()) return;
            task = std::move(q.front());
            q.pop();
        }
        // The task runs outside the lock so that other workers can take tasks while it runs.
        task(index);
    }
}

void thread_pool::clear_queue() {
    // The dropped queue is declared before the lock, so the discarded tasks are destroyed after
    // the mutex is released.
    std::queue<std::function<void(int)>> dropped;
    std::lock_guard<std::mutex> lock(mutex);
    q.swap(dropped);
}

void thread_pool::stop(bool wait) {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (wait) {
            isDone = true;
        } else {
            isStop = true;
            std::queue<std::function<void(int)>> dropped;
            q.swap(dropped);
        }
        // The threads are moved out under the lock, so size() reports 0 afterwards and a second
        // stop() finds nothing to join.
        workers.swap(threads);
    }
    cv.notify_all();
    for (std::thread& worker : workers) worker.join();
}

}  // namespace ctpl
