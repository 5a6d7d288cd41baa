// Receives progress while a long operation (unpacking, copying) runs.
#pragma once

class ProgressSink {
public:
    // Sets the progress bar to 0..range and then to position. The first
    // argument is reserved and not used.
    virtual void ReportProgress(int reserved, unsigned short range, int position) = 0;

protected:
    ~ProgressSink() = default;
};
