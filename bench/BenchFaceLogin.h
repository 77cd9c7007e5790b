// What the benchmarks that drive the face-away lock share: the face-login
// simulator beside the benchmark program, registered with a script for the
// objects created while it lives (in this process and in the programs it
// starts), and the camera application's instance mutex, without which no
// countdown is shown.
#pragma once

#include "common/CameraApp.h"
#include "common/DriverConfig.h"
#include "framework/Handles.h"

#include <windows.h>

#include <fstream>
#include <string>

class BenchFaceLogin {
public:
    explicit BenchFaceLogin(const std::string& script)
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_script = std::wstring(temp) + L"lumora-bench-facelogin.txt";
        std::ofstream(m_script.c_str(), std::ios::binary | std::ios::trunc) << script;
        ::SetEnvironmentVariableW(L"LUMORA_FACELOGIN_SCRIPT", m_script.c_str());
        m_registered = CallExport("DllRegisterServer");
    }

    ~BenchFaceLogin()
    {
        ::SetEnvironmentVariableW(L"LUMORA_FACELOGIN_SCRIPT", nullptr);
        ::DeleteFileW(m_script.c_str());
        // Whatever runs later in the same session must not find the simulator.
        if (m_registered)
            CallExport("DllUnregisterServer");
    }

    BenchFaceLogin(const BenchFaceLogin&) = delete;
    BenchFaceLogin& operator=(const BenchFaceLogin&) = delete;

    bool IsReady() const { return m_registered; }

    // Held while it lives: the camera application counts as running.
    static fw::UniqueHandle HoldCameraInstanceMutex()
    {
        std::wstring instance = GetLumoraInstanceName();
        if (instance.empty())
            instance = kCameraDefaultInstanceName;
        return fw::UniqueHandle(::CreateMutexW(nullptr, FALSE, (kCameraInstanceMutexPrefix + instance).c_str()));
    }

    static std::wstring ProgramFolder()
    {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        const std::wstring folder(path, length < MAX_PATH ? length : 0);
        return folder.substr(0, folder.find_last_of(L'\\') + 1);
    }

private:
    static bool CallExport(const char* name)
    {
        const fw::UniqueModule sim(::LoadLibraryW((ProgramFolder() + L"FaceLoginSim.dll").c_str()));
        if (!sim)
            return false;
        using Entry = HRESULT(STDAPICALLTYPE*)();
        const auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(sim.get(), name)));
        return entry && SUCCEEDED(entry());
    }

    std::wstring m_script;
    bool m_registered = false;
};
