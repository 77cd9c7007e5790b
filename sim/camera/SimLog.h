// The simulator's record of what happened, for tests to read: one UTF-8 line
// per event, "<pid>\t<event>[\t<field>...]\r\n", appended by every simulator
// process that names the same file.
//
//   start     <command line exactly as received>
//   already-running
//   ready     <instances>
//   busy      <instance>          every instance taken by the simulator itself
//   free      <instance>          released again
//   connect   <instance>
//   request   <instance> <bytes> <text up to the first NUL>
//   reply     <instance> <bytes> <text>
//   close     <instance>          the simulator closed its end on purpose
//   disconnect <instance>         the client went away (or a read failed)
//   send      <code> <value> <result>
//   exit      <code>
#pragma once

#include "framework/CriticalSection.h"
#include "framework/Handles.h"

#include <initializer_list>
#include <string>

class SimLog {
public:
    explicit SimLog(const std::wstring& path);

    void Write(const char* event, std::initializer_list<std::wstring> fields = {});

private:
    fw::UniqueHandle m_file;
    fw::CriticalSection m_cs;
};
