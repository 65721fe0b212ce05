/*
 * Moves a fixed set of nodes between a free list, a ready list, the producer and callers. Each
 * move is recorded in the node's owner under the pool mutex. The ready count, under a separate
 * mutex with a condition variable, is what both sides wait on. Whoever decrements it then pops the
 * ready head under the pool mutex. The producer takes a node, fills it and publishes or returns
 * it; callers request and release frames.
 */
#include "frame_queue.h"

#include <chrono>
#include <new>
#include <thread>

namespace Korvane {

FrameQueue::FrameQueue(FrameGeometry staging, FrameType type, FrameGeometry planes)
    : geometry_(planes), staging_(std::make_unique<CacheData>(staging)) {
    // Each node is pushed onto the free list's head, so the list starts with all kPoolSize nodes
    // and the last one built comes out first.
    for (uint8_t i = 0; i < kPoolSize; ++i) {
        auto node = std::make_unique<LinkNode>();
        if (type == RAW) {
            node->buffer = std::make_unique<RawData>(planes);
        } else {
            node->buffer = std::make_unique<DepthData>(planes);
        }
        node->next = pool_.freeHead;
        pool_.freeHead = node.get();
        pool_.nodes.push_back(std::move(node));
    }
}

LinkNode* FrameQueue::takeForFilling() {
    LinkNode* node = takeFreeOrRecycled();
    if (node == nullptr) return nullptr;
    try {
        // Arrays made from the frame before keep their memory; the buffer takes other memory.
        node->buffer->reclaimLentPlanes();
    } catch (const std::bad_alloc&) {
        // Without memory for the buffer nothing is captured into it; the capture retries.
        returnToFree(node);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return nullptr;
    }
    return node;
}

LinkNode* FrameQueue::takeFreeOrRecycled() {
    {
        std::lock_guard<std::mutex> lock(pool_.mutex);
        // Free nodes come first; only when none is left does the producer compete with callers for
        // a ready frame.
        if (LinkNode* node = pool_.freeHead) {
            pool_.freeHead = node->next;
            node->next = nullptr;
            node->owner = NodeOwner::Producer;
            return node;
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFillWaitMs);
        // The producer waits on the same count as requestFrame. When callers hold every buffer,
        // nothing is ready, so this times out.
        if (!cond_.wait_until(lock, deadline, [this] { return readyCount_ > 0; })) {
            lock.unlock();
            starved_.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return nullptr;
        }
        // Decrementing under mutex_ reserves one ready node before the pool lock is taken, so a
        // concurrent caller cannot pop the same one.
        --readyCount_;
    }
    LinkNode* node = popReadyHead(NodeOwner::Producer);
    if (node != nullptr) recycled_.fetch_add(1, std::memory_order_relaxed);
    return node;
}

void FrameQueue::publish(LinkNode* node) {
    {
        std::lock_guard<std::mutex> lock(pool_.mutex);
        node->next = nullptr;
        node->owner = NodeOwner::ReadyList;
        if (pool_.readyTail == nullptr) {
            pool_.readyHead = node;
        } else {
            pool_.readyTail->next = node;
        }
        pool_.readyTail = node;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (readyCount_ <= kReadyLimit) {
        ++readyCount_;
        cond_.notify_all();
    }
}

void FrameQueue::returnToFree(LinkNode* node) {
    std::lock_guard<std::mutex> lock(pool_.mutex);
    // A node whose owner is no longer Producer is left where it is, so it is never pushed onto the
    // free list twice.
    if (node->owner == NodeOwner::Producer) pushFree(node);
}

KorvaneFrameBuffer* FrameQueue::requestFrame(int16_t timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto wake = [this] { return readyCount_ > 0 || finished_; };
        // A negative timeout waits until a frame is ready or finish is called.
        if (timeoutMs < 0) {
            cond_.wait(lock, wake);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            cond_.wait_until(lock, deadline, wake);
        }
        // After a time-out, or a finish with nothing ready, the count is still zero.
        if (readyCount_ <= 0) return nullptr;
        --readyCount_;
    }
    LinkNode* node = popReadyHead(NodeOwner::Caller);
    return node != nullptr ? node->buffer.get() : nullptr;
}

void FrameQueue::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    cond_.notify_all();
}

bool FrameQueue::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

int FrameQueue::releaseFrame(KorvaneFrameBuffer* frame) {
    if (frame == nullptr) return -1;
    std::lock_guard<std::mutex> lock(pool_.mutex);
    // Linear search over the pool by buffer pointer. Only requestFrame's pop sets owner Caller.
    for (const auto& node : pool_.nodes) {
        if (node->buffer.get() != frame) continue;
        if (node->owner != NodeOwner::Caller) return -1;  // never handed out, or released already
        pushFree(node.get());
        return 0;
    }
    return -1;
}

LinkNode* FrameQueue::popReadyHead(NodeOwner newOwner) {
    std::lock_guard<std::mutex> lock(pool_.mutex);
    LinkNode* node = pool_.readyHead;
    // Every ready count was preceded by an append, so the list is not empty here.
    if (node == nullptr) return nullptr;
    pool_.readyHead = node->next;
    // Emptying the list also clears the tail, which publish checks to decide whether to set the
    // head.
    if (pool_.readyHead == nullptr) pool_.readyTail = nullptr;
    node->next = nullptr;
    node->owner = newOwner;
    return node;
}

// Callers already hold pool_.mutex. Owner FreeList is what makes a second releaseFrame of the same
// buffer fail.
void FrameQueue::pushFree(LinkNode* node) {
    node->owner = NodeOwner::FreeList;
    node->next = pool_.freeHead;
    pool_.freeHead = node;
}

}  // namespace Korvane
