/*
 * Exports the one function the doubles import; it returns 1.
 */
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl LibraryHelperReady()
{
    return 1;
}
