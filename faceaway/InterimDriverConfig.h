// Stand-in for the driver configuration reader that is being built in
// common/ at the same time; removed once that reader is merged.
#pragma once

#include <string>

// "LumoraInstanceName" of "DriverConfig.ini" beside the executable; "" when
// the file or the key is missing.
std::wstring GetLumoraInstanceName() noexcept;
