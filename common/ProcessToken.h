// What the service reads from the token of a process: its own, or another's
// through a process handle with PROCESS_QUERY_LIMITED_INFORMATION access.
// Each returns false when the token cannot be read (another user's or an
// elevated process's token may not be opened).
#pragma once

#include <windows.h>

bool ReadTokenSession(HANDLE process, DWORD& session) noexcept;

// The integrity level: the last sub-authority of the token's label
// (SECURITY_MANDATORY_MEDIUM_RID and so on).
bool ReadTokenIntegrity(HANDLE process, DWORD& level) noexcept;

bool ReadTokenElevation(HANDLE process, bool& elevated) noexcept;
