// Run state for the Windows tests.
#pragma once

#include <memory>
#include <utility>

#include "state/run_state.h"

// Installs both language tables at once.
inline void SetLanguageTables(std::unique_ptr<LanguageTable> primary, std::unique_ptr<LanguageTable> fallback) {
    PrimaryTable = std::move(primary);
    FallbackTable = std::move(fallback);
}
