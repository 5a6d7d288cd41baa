// What the program asks of the running system.
#pragma once

// True for a user who may install for the whole machine: on the 9x family
// always; on NT when the service control manager opens for read, write
// and execute access.
bool IsAdministrator();
