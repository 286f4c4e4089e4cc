// 压缩单文件: one file packed into a new REZ archive by the one packer, as a job of the main
// window (its bar, 暂停 and 停止), never on the interface thread.
#pragma once

#include <windows.h>

#include <string>

#include "archive/pack/packer.h"

namespace rezui {

// Asks for the file and the archive, then starts the job; refused while a job runs.
void pack_one_file(HWND window);
// The job itself (what the command starts once both are chosen); returns at once.
void start_pack_one_file(const std::wstring& source, const std::wstring& target, const rez::NameStamp& found);

// A pack run as a job of the main window: its bar by the packer's figure with the file under
// way named after doing ("正在打包: a.dat"), pause waited out and stop seen between chunks.
rez::PackControl main_window_pack_control(const std::wstring& doing);

}  // namespace rezui
