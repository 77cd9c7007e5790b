/*
 * Opens a process's token for query only and reads one fixed-size fact from it on each call; every
 * reader opens and closes its own token, so nothing is kept between calls.
 */
#include "ProcessToken.h"

#include "framework/Handles.h"

namespace {

fw::UniqueHandle OpenToken(HANDLE process) noexcept
{
    fw::UniqueHandle token;
    if (!::OpenProcessToken(process, TOKEN_QUERY, token.put()))
        token.reset();
    return token;
}

template <typename T>
bool ReadFixed(HANDLE process, TOKEN_INFORMATION_CLASS kind, T& value) noexcept
{
    const fw::UniqueHandle token = OpenToken(process);
    DWORD size = 0;
    // A size other than sizeof(T) counts as failure, so callers get true only when the whole
    // structure was written.
    return token && ::GetTokenInformation(token.get(), kind, &value, sizeof(value), &size) && size == sizeof(value);
}

} // namespace

bool ReadTokenSession(HANDLE process, DWORD& session) noexcept
{
    return ReadFixed(process, TokenSessionId, session);
}

bool ReadTokenIntegrity(HANDLE process, DWORD& level) noexcept
{
    const fw::UniqueHandle token = OpenToken(process);
    // The label with its SID: a SID has at most 15 sub-authorities.
    alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    if (!token || !::GetTokenInformation(token.get(), TokenIntegrityLevel, buffer, sizeof(buffer), &size))
        return false;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    if (!sid || !::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0)
        return false;
    // The level is the last sub-authority; a label SID with none is refused by the check before,
    // so the index never wraps below 0.
    level = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
    return true;
}

bool ReadTokenElevation(HANDLE process, bool& elevated) noexcept
{
    TOKEN_ELEVATION elevation = {};
    if (!ReadFixed(process, TokenElevation, elevation))
        return false;
    elevated = elevation.TokenIsElevated != 0;
    return true;
}
