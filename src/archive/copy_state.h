// Run state of the copy phase, shared by the group walk, the placement of
// single files and the installation run.
#pragma once

#include <cstdint>

// Sum of the sizes of every group the run installs; the range of the copy
// progress bar. Set from CalcCopySize before the first group.
extern uint32_t BytesToCopy;
// Sum of the sizes of every file placed so far in this install phase.
extern uint32_t BytesCopied;
// The setup type chosen on the setup-type page: 0, 1 or 2.
extern int SelectedSetupType;
