/*
 * Checks that a CCheckSingleInstanceInDiffSessions probe reports another instance whenever the
 * Global\\-prefixed mutex of its name already exists. That mutex may be held by a live probe, made
 * by a plain CreateMutexW call or guarded by an empty DACL that refuses opening. Once the last
 * handle is gone, a new probe stops reporting another instance.
 */
#include "common/SingleInstance.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr wchar_t kName[] = L"LumoraTestProbe-5E1D";
constexpr wchar_t kGlobalName[] = L"Global\\LumoraTestProbe-5E1D";

// The name stays taken for exactly as long as the first probe lives, so the probe is held in a
// unique_ptr that can be reset partway through the test.
TEST(CheckSingleInstanceInDiffSessions, FirstProbeHoldsTheNameUntilDestroyed)
{
    auto first = std::make_unique<CCheckSingleInstanceInDiffSessions>(kName);
    EXPECT_FALSE(first->IsAnotherInstanceRunning());
    {
        CCheckSingleInstanceInDiffSessions second(kName);
        EXPECT_TRUE(second.IsAnotherInstanceRunning());
    }
    // A probe that found another instance let go of its handle at once; the first still holds it.
    EXPECT_TRUE(CCheckSingleInstanceInDiffSessions(kName).IsAnotherInstanceRunning());
    // Closing the first probe's handle leaves no handle to the name, so the fresh probe below is
    // first again.
    first.reset();
    EXPECT_FALSE(CCheckSingleInstanceInDiffSessions(kName).IsAnotherInstanceRunning());
}

TEST(CheckSingleInstanceInDiffSessions, MutexCreatedElsewhereCounts)
{
    const fw::UniqueHandle other(::CreateMutexW(nullptr, FALSE, kGlobalName));
    ASSERT_TRUE(other);
    EXPECT_TRUE(CCheckSingleInstanceInDiffSessions(kName).IsAnotherInstanceRunning());
}

TEST(CheckSingleInstanceInDiffSessions, MutexThatMayNotBeOpenedCounts)
{
    // An empty DACL grants nobody access, so opening the existing name is denied.
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ACL emptyAcl;
    ASSERT_TRUE(::InitializeAcl(&emptyAcl, sizeof(emptyAcl), ACL_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyAcl, FALSE));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
    const fw::UniqueHandle locked(::CreateMutexW(&attributes, FALSE, kGlobalName));
    ASSERT_TRUE(locked);

    // Probes the name directly and reads GetLastError before any other call can overwrite it, to
    // learn whether this system refuses the open; the final check only means something if it does.
    const HANDLE probe = ::CreateMutexW(nullptr, FALSE, kGlobalName);
    const DWORD error = ::GetLastError();
    if (probe)
        ::CloseHandle(probe);
    if (error != ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "this system does not deny opening the mutex (error " << error << ")";

    EXPECT_TRUE(CCheckSingleInstanceInDiffSessions(kName).IsAnotherInstanceRunning());
}

} // namespace
