// Receives progress while a long operation (unpacking, copying) runs.
#pragma once

#include <cstdint>

class ProgressSink {
public:
    // Sets the progress bar to 0..range and then to position, both in the
    // caller's units and at full width: the receiver fits them to its bar.
    // The first argument is reserved and not used.
    virtual void ReportProgress(int reserved, uint64_t range, uint64_t position) = 0;

protected:
    ~ProgressSink() = default;
};
