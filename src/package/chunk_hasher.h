// The threads that prove a single-file installer's chunks while the
// program reads the next ones and unpacks the ones before.
#pragma once

#include <windows.h>

#include <vector>

#include "format/single_file.h"
#include "platform/handle.h"

class ThreadChunkHasher final : public ChunkHasher {
public:
    // `threads` workers (at least one); none are started when they cannot
    // be, and every job is then hashed on the caller's thread.
    explicit ThreadChunkHasher(unsigned threads);
    ~ThreadChunkHasher();
    ThreadChunkHasher(const ThreadChunkHasher&) = delete;
    ThreadChunkHasher& operator=(const ThreadChunkHasher&) = delete;

    unsigned Threads() const override;
    void Start(ChunkHashJob& job) override;
    void Wait(ChunkHashJob& job) override;

    // The workers worth having here: one processor is the reader's.
    static unsigned ForThisMachine();

private:
    static DWORD WINAPI Work(void* self);

    // Under Wine every wait and wake is a call to the server: a worker
    // takes the next job without one while there are jobs, is woken only
    // when it idles, and the reader is woken only when it waits.
    CRITICAL_SECTION lock_;
    UniqueProcess queued_;  // semaphore: a job for an idle worker
    UniqueProcess done_;    // auto-reset event: a job the reader waits for is done
    unsigned idle_ = 0;     // workers waiting on queued_
    unsigned woken_ = 0;    // of them, released and not yet running
    bool readerWaits_ = false;
    // Jobs waiting, in order; a reader keeps fewer out (SingleFileData:
    // at most 9), and one more than this is hashed by its caller.
    static constexpr size_t kQueue = 32;
    ChunkHashJob* queue_[kQueue] = {};
    size_t head_ = 0;
    size_t count_ = 0;
    std::vector<UniqueProcess> threads_;
    bool stopping_ = false;
};
