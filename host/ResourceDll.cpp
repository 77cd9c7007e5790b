#include "LumoraServiceApp.h"

// Language selection lands with its own change; start-up and exit already call these.
BOOL CLumoraServiceApp::LoadResourceDll()
{
    return FALSE;
}

void CLumoraServiceApp::FreeResourceDll() {}
