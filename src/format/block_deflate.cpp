#include "format/block_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Bytes a block's output may take: zlib's bound for the whole block, the
// sync marker and the bits before it.
size_t OutputRoom(size_t input) {
    z_stream z{};
    size_t room = input + input / 1000 + 1024;
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
        room = static_cast<size_t>(deflateBound(&z, static_cast<uLong>(input))) + 64;
        deflateEnd(&z);
    }
    return room;
}

}  // namespace

uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength) {
    // The second part's length counts only modulo 65521, the checksum's
    // modulus (zlib reduces it so before anything else): reduced here, it
    // fits zlib's z_off_t, which is 32 bits on Windows, whatever the length.
    const auto reduced = static_cast<z_off_t>(secondLength % 65521u);
    return static_cast<uint32_t>(adler32_combine(first, second, reduced));
}

// --- The pool -------------------------------------------------------------

struct BlockDeflater::Pool {
    // A block in flight: its dictionary and its bytes in one buffer, its
    // output beside it.
    struct Slot {
        std::unique_ptr<uint8_t[]> in;  // [dictionary][bytes]
        size_t dictionary = 0;
        size_t length = 0;
        std::unique_ptr<uint8_t[]> out;
        size_t outCapacity = 0;
        size_t outLength = 0;
        uint32_t adler = 1;
        bool last = false;
        bool done = false;
        bool ok = false;
    };

    Pool(ByteSink& sink, int lvl, unsigned j) : out(sink), level(lvl), jobs(std::clamp(j, 1u, kMaxDeflateJobs)) {
        // Two blocks a worker: one deflating, one waiting behind it, so
        // that no worker idles while the oldest block is still on its way.
        slots.resize(jobs == 1 ? 1 : 2 * static_cast<size_t>(jobs));
    }

    ~Pool() { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (std::thread& t : workers) t.join();
        workers.clear();
    }

    // Deflates one block into its slot. A fresh zlib stream for every
    // block: a reset one would keep the bytes of the block it deflated
    // before behind the end of its window, where the match search looks,
    // and the output would depend on which worker took the block.
    static void Deflate(Slot& s, int level) {
        s.ok = false;
        s.outLength = 0;
        const uint8_t* data = s.in.get() + kDeflateWindowSize;
        s.adler = static_cast<uint32_t>(adler32_z(1, data, s.length));
        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
        bool ok = s.dictionary == 0 ||
                  deflateSetDictionary(&z, s.in.get() + kDeflateWindowSize - s.dictionary,
                                       static_cast<uInt>(s.dictionary)) == Z_OK;
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(s.length);
        const int flush = s.last ? Z_FINISH : Z_SYNC_FLUSH;
        bool complete = false;
        while (ok && !complete) {
            z.next_out = s.out.get() + s.outLength;
            z.avail_out = static_cast<uInt>(s.outCapacity - s.outLength);
            const int rc = deflate(&z, flush);
            s.outLength = s.outCapacity - z.avail_out;
            if (rc == Z_STREAM_END) {
                complete = true;
            } else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (z.avail_out != 0 && (s.last || z.avail_in != 0))) {
                ok = false;
            } else if (z.avail_out != 0) {
                complete = true;  // the sync flush is through when zlib leaves room unused
            } else {
                ok = Grow(s);
            }
        }
        deflateEnd(&z);
        s.ok = ok;
    }

    // zlib's bound should hold; should it not, the block gets more room
    // rather than fail.
    static bool Grow(Slot& s) {
        const size_t capacity = s.outCapacity * 2;
        std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
        if (!bigger) return false;
        std::memcpy(bigger.get(), s.out.get(), s.outLength);
        s.out = std::move(bigger);
        s.outCapacity = capacity;
        return true;
    }

    // Block n is gathered in slot n modulo the number of slots.
    Slot& SlotOf(uint64_t block) { return slots[static_cast<size_t>(block % slots.size())]; }

    void WorkerLoop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || taken < submitted; });
            // Finish waits for every block; a deflater stopped before it
            // was given up, and so are its blocks.
            if (stopping) return;
            Slot& s = SlotOf(taken++);
            lock.unlock();
            Deflate(s, level);
            lock.lock();
            s.done = true;
            done.notify_all();
        }
    }

    // Starts the workers the first time a stream needs more than one block.
    void StartWorkers() {
        if (started || jobs == 1) return;
        started = true;
        for (unsigned i = 0; i < jobs; ++i) {
#if defined(__cpp_exceptions)
            try {
                workers.emplace_back([this] { WorkerLoop(); });
            } catch (const std::system_error&) {
                break;  // the ones that started do the work
            }
#else
            workers.emplace_back([this] { WorkerLoop(); });
#endif
        }
    }

    // The slot the next block is gathered in, made ready: allocated the
    // first time it is used, the dictionary copied in.
    Slot* NextSlot() {
        if (!Drain(submitted - written + 1 > slots.size())) return nullptr;
        Slot& s = SlotOf(submitted);
        if (!s.in) {
            s.in.reset(new (std::nothrow) uint8_t[kDeflateWindowSize + kDeflateBlockSize]);
            s.outCapacity = OutputRoom(kDeflateBlockSize);
            s.out.reset(new (std::nothrow) uint8_t[s.outCapacity]);
            if (!s.in || !s.out) {
                failed = true;
                return nullptr;
            }
        }
        s.dictionary = tailLength;
        std::memcpy(s.in.get() + kDeflateWindowSize - tailLength, tail, tailLength);
        s.length = 0;
        s.last = false;
        s.done = false;
        return &s;
    }

    // Hands the gathered block to a worker (or deflates it here).
    bool Submit(Slot& s, bool last) {
        s.last = last;
        const uint8_t* data = s.in.get() + kDeflateWindowSize;
        // The next block's dictionary: the last 32 KiB before it. Every
        // block but the last is whole, so they lie in this one.
        tailLength = std::min(s.length, kDeflateWindowSize);
        std::memcpy(tail, data + s.length - tailLength, tailLength);
        if (workers.empty()) {
            Deflate(s, level);
            s.done = true;
            ++submitted;
            ++taken;
            return Drain(false);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++submitted;
        }
        work.notify_one();
        return Drain(false);
    }

    // Writes the finished blocks at the front, in order; with `wait`, waits
    // for the oldest one first (to free its slot).
    bool Drain(bool wait) {
        while (!failed && written < submitted) {
            Slot& s = SlotOf(written);
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!s.done && !wait) return true;
                done.wait(lock, [&] { return s.done; });
            }
            wait = false;
            if (!s.ok || !out.Write({s.out.get(), s.outLength})) {
                failed = true;
                break;
            }
            adler = CombineAdler32(adler, s.adler, s.length);
            bytesOut += s.outLength;
            ++written;
        }
        return !failed;
    }

    bool WaitAll() {
        while (!failed && written < submitted) {
            if (!Drain(true)) break;
        }
        return !failed;
    }

    ByteSink& out;
    const int level;
    const unsigned jobs;
    std::vector<Slot> slots;
    Slot* current = nullptr;
    uint8_t tail[kDeflateWindowSize];
    size_t tailLength = 0;
    uint64_t submitted = 0;  // blocks handed over
    uint64_t taken = 0;      // blocks a worker has begun
    uint64_t written = 0;    // blocks written to `out`
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    uint32_t adler = 1;
    bool failed = false;
    bool finished = false;
    bool started = false;
    bool stopping = false;

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::vector<std::thread> workers;
};

BlockDeflater::BlockDeflater(ByteSink& out, int level, unsigned jobs) : pool_(new (std::nothrow) Pool(out, level, jobs)) {}

BlockDeflater::~BlockDeflater() = default;

bool BlockDeflater::Write(std::span<const uint8_t> bytes) {
    Pool* p = pool_.get();
    if (p == nullptr || p->failed || p->finished) return false;
    while (!bytes.empty()) {
        if (p->current == nullptr) {
            p->current = p->NextSlot();
            if (p->current == nullptr) return false;
        }
        Pool::Slot& s = *p->current;
        // A whole block is handed over only when more follows, so that the
        // last block is never empty (unless the stream is).
        if (s.length == kDeflateBlockSize) {
            p->StartWorkers();
            p->current = nullptr;
            if (!p->Submit(s, false)) return false;
            continue;
        }
        const size_t take = std::min(bytes.size(), kDeflateBlockSize - s.length);
        std::memcpy(s.in.get() + kDeflateWindowSize + s.length, bytes.data(), take);
        s.length += take;
        p->bytesIn += take;
        bytes = bytes.subspan(take);
    }
    return true;
}

bool BlockDeflater::Finish() {
    Pool* p = pool_.get();
    if (p == nullptr || p->failed || p->finished) return false;
    p->finished = true;
    if (p->current == nullptr) {
        p->current = p->NextSlot();
        if (p->current == nullptr) return false;
    }
    Pool::Slot& s = *p->current;
    p->current = nullptr;
    if (!p->Submit(s, true) || !p->WaitAll()) return false;
    p->Stop();
    return true;
}

uint64_t BlockDeflater::BytesIn() const { return pool_ ? pool_->bytesIn : 0; }
uint64_t BlockDeflater::BytesOut() const { return pool_ ? pool_->bytesOut : 0; }
uint32_t BlockDeflater::Adler32() const { return pool_ ? pool_->adler : 1; }

// --- zlib wrapper ---------------------------------------------------------

void ZlibHeaderFor(int level, uint8_t (&header)[2]) {
    // As zlib's deflate writes it: deflate with a 32 KiB window, the level
    // in two bits, and the check bits that make the pair a multiple of 31.
    if (level == Z_DEFAULT_COMPRESSION) level = 6;
    const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned value = (0x78u << 8) | (flags << 6);
    value += 31 - value % 31;
    header[0] = static_cast<uint8_t>(value >> 8);
    header[1] = static_cast<uint8_t>(value);
}

ZlibStreamWriter::ZlibStreamWriter(ByteSink& out, int level, unsigned jobs, size_t storedHead)
    : out_(out), level_(level), storedHead_(storedHead), deflater_(out, level, jobs) {
    if (storedHead_ > kMaxZlibStoredHead) failed_ = true;
}

bool ZlibStreamWriter::Emit(std::span<const uint8_t> bytes) {
    if (!out_.Write(bytes)) {
        failed_ = true;
        return false;
    }
    written_ += bytes.size();
    return true;
}

bool ZlibStreamWriter::Start() {
    if (started_) return true;
    started_ = true;
    uint8_t header[2];
    ZlibHeaderFor(level_, header);
    if (!Emit(header)) return false;
    if (storedHead_ == 0) return true;
    // A stored block, not the last: its header bits (three, then the
    // padding to the byte) and its length with the length's complement.
    const auto length = static_cast<uint16_t>(storedHead_);
    const uint8_t stored[5] = {0x00, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(~length), static_cast<uint8_t>((~length) >> 8)};
    return Emit(stored);
}

bool ZlibStreamWriter::Write(std::span<const uint8_t> bytes) {
    if (failed_ || finished_ || !Start()) return false;
    if (headTaken_ < storedHead_) {
        const size_t take = std::min(bytes.size(), storedHead_ - headTaken_);
        if (!Emit(bytes.first(take))) return false;
        headTaken_ += take;
        bytes = bytes.subspan(take);
    }
    if (!bytes.empty() && !deflater_.Write(bytes)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ZlibStreamWriter::Finish(std::span<const uint8_t> head) {
    if (failed_ || finished_ || !Start()) return false;
    finished_ = true;
    if (headTaken_ != storedHead_ || head.size() != storedHead_ || !deflater_.Finish()) {
        failed_ = true;
        return false;
    }
    uint32_t adler = deflater_.Adler32();
    if (storedHead_ != 0) {
        const auto headAdler = static_cast<uint32_t>(adler32_z(1, head.data(), head.size()));
        adler = CombineAdler32(headAdler, adler, deflater_.BytesIn());
    }
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                                static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
    return Emit(trailer);
}
