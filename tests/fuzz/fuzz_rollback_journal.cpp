// Rollback journal reader (SETUP.EXE reads a journal a killed run left).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "format/rollback_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JournalContents journal;
    if (!ReadJournal({data, size}, journal)) {
        if (!journal.Records.empty()) abort();
        return 0;
    }
    // What was read writes back to the same bytes, up to where reading stopped.
    std::vector<uint8_t> again = EncodeJournalHeader();
    for (const JournalRecord& r : journal.Records) {
        if (!EncodeJournalRecord(r, again)) abort();
    }
    if (again.size() > size || !std::equal(again.begin(), again.end(), data)) abort();
    if (!journal.Torn && again.size() != size) abort();
    if (journal.Committed && !UndoOrder(journal).empty()) abort();
    return 0;
}
