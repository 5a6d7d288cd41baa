/*
 * Defines the run's shared flags and texts, zero or empty at start.
 */
#include "app/run_state.h"

int AbortRequested = 0;
int RestartNeeded = 0;
int RestartConfirmed = 0;

WCHAR DestinationPath[MAX_PATH] = {};
WCHAR UserName[kUserInfoSize] = {};
WCHAR CompanyName[kUserInfoSize] = {};
