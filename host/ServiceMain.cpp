// The process entry point. The statics below are constructed in this order
// before wWinMain: the session's single-instance mutex, the application
// object, then the host diagnostic switch.
#include "common/HostTrace.h"
#include "host/LumoraServiceApp.h"

namespace {

CLimitSingleInstance g_SingleInstanceObj(kServiceInstanceMutexName);
CLumoraServiceApp theApp(g_SingleInstanceObj);
const bool g_bTraceSwitchRead = (ReadHostTraceSwitch(), true);

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return theApp.RunToEnd();
}
