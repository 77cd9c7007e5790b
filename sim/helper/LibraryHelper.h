// LibraryHelper.dll: stands in for a helper library that an outside library
// (the telemetry or the language-selection library) ships beside itself and
// imports. The doubles built with it cannot load unless it is found there.
#pragma once

extern "C" __declspec(dllimport) int __cdecl LibraryHelperReady();
