// The simulator DLL's own state: its module handle and the count of live
// objects, which keeps its window classes registered and the DLL loaded.
#pragma once

#include <windows.h>

HINSTANCE SimModuleHandle();
void SimObjectCreated();
void SimObjectDestroyed();
