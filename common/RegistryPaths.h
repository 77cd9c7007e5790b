// Where the service keeps its settings, per user and machine-wide.
#pragma once

inline constexpr wchar_t kLumoraRegPath[] = L"SOFTWARE\\Veltrix\\Lumora10";
