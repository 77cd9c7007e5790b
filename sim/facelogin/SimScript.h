// What a test or the demo tells the face-login simulator to do, read from the
// file named by LUMORA_FACELOGIN_SCRIPT when an object is created. One
// "key=value" per line, '#' starts a comment:
//
//   devices=Integrated Camera|Veltrix Lumora 10   device names, '|' between
//   formats=320x240,640x480                       capture formats
//   allow=1  detect=30000  countdown=60000  threshold=0.5  lock=0
//                                                 the user-database getters
//   fail=StartPreview,LoadDatabase=0x80070002     methods that fail (E_FAIL
//                                                 unless a result is given)
//   missing=IFaceIdentifyDatabase                 interfaces QueryInterface refuses
//   requirefiles=1                                database loads fail for missing files
//   timeline=FFFF----                             per tick: F face, - no face;
//   loop=0                                        after the end: last entry, or again
//   tick=1000  step=1000  start=10000             tick period (ms, default: the
//                                                 interval asked for), time-stamp
//                                                 step (default: the tick) and
//                                                 the first time stamp
#pragma once

#include "FaceLoginContract.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct SimScript {
    std::vector<std::wstring> devices{L"Veltrix Lumora 10"};
    std::vector<facelogin::VideoCapInfo> formats{
        {320, 240, 333333, 666666}, {640, 480, 333333, 666666}, {1280, 720, 333333, 666666}};
    long allowFaceLogout = 1;
    long timeBeforeCountDown = 30000;
    long faceAwayCountDownTime = 60000;
    float monitorThreshold = 0.5f;
    long lockMechanism = 0;
    std::map<std::wstring, HRESULT> failures;
    std::set<std::wstring> missingInterfaces;
    bool requireFiles = true;
    std::vector<bool> timeline{true};
    bool loop = false;
    UINT tickMs = 0;
    LONGLONG stepMs = 0;
    LONGLONG startTime = 10000;
    std::vector<std::wstring> problems; // lines that were not understood

    HRESULT ResultOf(const wchar_t* method) const;
};

SimScript ParseSimScript(const std::wstring& text);
// The script of LUMORA_FACELOGIN_SCRIPT; the defaults when unset or unreadable.
SimScript LoadSimScript();
