/*
 * Computes SHA-256 digests of chunks on worker threads, or on the caller's thread when there are
 * none or the queue is full. Start puts a job into a ring buffer, Work takes jobs out in order and
 * sets Done, and Wait blocks until one given job is done. The counters, the ring and the flags are
 * shared under lock_, while the hashing runs outside it. A job and its data must stay in place
 * until Wait has returned for it.
 */
#include "package/chunk_hasher.h"

#include <algorithm>

#include "format/sha256.h"

namespace {

void Hash(ChunkHashJob& job) {
    Sha256 hash;
    hash.Update({job.Data, job.Size});
    hash.Finish(job.Digest);
}

}  // namespace

ThreadChunkHasher::ThreadChunkHasher(unsigned threads) {
    InitializeCriticalSection(&lock_);
    queued_.reset(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
    done_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // With threads_ empty, Start hashes each job itself. The same holds when the first thread
    // cannot be created; a later failure leaves the workers made so far.
    if (!queued_ || !done_) return;
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
        DWORD id = 0;
        UniqueProcess thread(CreateThread(nullptr, 64 * 1024, &Work, this, 0, &id));
        if (!thread) break;
        threads_.push_back(std::move(thread));
    }
}

// Workers look at stopping_ before the queue, so a job being hashed is finished but queued ones
// are dropped. The threads must have ended before lock_ is deleted, as they use it up to their
// last step.
ThreadChunkHasher::~ThreadChunkHasher() {
    if (!threads_.empty()) {
        EnterCriticalSection(&lock_);
        stopping_ = true;
        LeaveCriticalSection(&lock_);
        // Every worker, idle or not, sees stopping_ at its next look.
        ReleaseSemaphore(queued_.get(), static_cast<LONG>(threads_.size()), nullptr);
        for (UniqueProcess& thread : threads_) WaitForSingleObject(thread.get(), INFINITE);
        threads_.clear();
    }
    DeleteCriticalSection(&lock_);
}

unsigned ThreadChunkHasher::Threads() const { return threads_.empty() ? 1 : static_cast<unsigned>(threads_.size()); }

unsigned ThreadChunkHasher::ForThisMachine() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const unsigned processors = info.dwNumberOfProcessors;
    // One processor gives 1 worker, two give 1, four give 3, and sixteen give 4.
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, 4u);
}

void ThreadChunkHasher::Start(ChunkHashJob& job) {
    job.Done = false;
    if (threads_.empty()) {
        Hash(job);
        job.Done = true;
        return;
    }
    EnterCriticalSection(&lock_);
    const bool queued = count_ < kQueue;
    // The ring wraps: with head_ 30 and count_ 3 the job goes into slot 33 % 32 = 1.
    if (queued) queue_[(head_ + count_++) % kQueue] = &job;
    // A released worker stays in idle_ until it has the lock again, and woken_ discounts it. With
    // idle_ 1 and woken_ 1 nothing is released, since that worker empties the queue before it
    // waits again.
    const bool wake = queued && idle_ > woken_;
    if (wake) ++woken_;
    LeaveCriticalSection(&lock_);
    if (!queued) {
        Hash(job);
        job.Done = true;
        return;
    }
    if (wake) ReleaseSemaphore(queued_.get(), 1, nullptr);
}

void ThreadChunkHasher::Wait(ChunkHashJob& job) {
    for (;;) {
        EnterCriticalSection(&lock_);
        const bool done = job.Done;
        // Set under the same lock as the look at Done, so a worker cannot finish unnoticed in
        // between. One flag and one auto-reset event serve a single waiting thread. The event may
        // stand for another job, hence the loop.
        readerWaits_ = !done;
        LeaveCriticalSection(&lock_);
        if (done) return;
        // Set by the worker that finishes a job while the reader waits.
        WaitForSingleObject(done_.get(), INFINITE);
    }
}

DWORD WINAPI ThreadChunkHasher::Work(void* self) {
    auto& hasher = *static_cast<ThreadChunkHasher*>(self);
    EnterCriticalSection(&hasher.lock_);
    for (;;) {
        if (hasher.stopping_) break;
        if (hasher.count_ == 0) {
            ++hasher.idle_;
            LeaveCriticalSection(&hasher.lock_);
            WaitForSingleObject(hasher.queued_.get(), INFINITE);
            EnterCriticalSection(&hasher.lock_);
            --hasher.idle_;
            // The destructor releases workers without counting them in woken_, so it can be 0
            // here.
            if (hasher.woken_ > 0) --hasher.woken_;
            continue;
        }
        ChunkHashJob* job = hasher.queue_[hasher.head_];
        hasher.head_ = (hasher.head_ + 1) % kQueue;
        --hasher.count_;
        LeaveCriticalSection(&hasher.lock_);
        Hash(*job);
        EnterCriticalSection(&hasher.lock_);
        job->Done = true;
        const bool wake = hasher.readerWaits_;
        hasher.readerWaits_ = false;
        // `job` is not touched once the lock is free, because the waiting thread may then reuse
        // it.
        if (wake) SetEvent(hasher.done_.get());
    }
    LeaveCriticalSection(&hasher.lock_);
    return 0;
}
