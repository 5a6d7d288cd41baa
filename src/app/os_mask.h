// Which bit of a package's TargetOsMask the running Windows is: a plain
// decision on the facts the system reports, so it can be checked without
// the system.
#pragma once

#include <cstdint>

struct OsFacts {
    bool Nt = false;          // NT family (else the 9x family)
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Build = 0;       // the low 16 bits count on the 9x family
    bool Workstation = false; // product type workstation (NT)
    bool ServerR2 = false;    // the SM_SERVERR2 metric is nonzero
    bool X64 = false;         // the processor architecture is x64
};

// The one TargetOsMask bit of the system, or 0 for a system the mask has
// no bit for (never excluded by any mask).
uint32_t OsMaskOf(const OsFacts& facts);
