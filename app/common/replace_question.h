// The one question asked before a copy puts a file where one of the same name is:
// 替换 / 跳过, with "对所有项" to give the same answer for the rest of the run, or 取消.
// Every road that copies the user's files into a folder asks it.
#pragma once

#include <windows.h>

#include <string>

namespace rezui {

enum class ReplaceAnswer { replace, skip, cancel };

// One run of copies: remembers an answer given for all items. Runs the dialog (220) through
// rezui::run_dialog, so tests meet the real box.
class ReplaceQuestion {
public:
    ReplaceQuestion(HWND owner, std::wstring title) : owner_(owner), title_(std::move(title)) {}
    // target: the existing file; source: what would take its place.
    ReplaceAnswer ask(const std::wstring& target, const std::wstring& source);

private:
    HWND owner_;
    std::wstring title_;
    bool remembered_ = false;
    ReplaceAnswer for_all_ = ReplaceAnswer::skip;
};

// The question's procedure (exchange slots set by ReplaceQuestion::ask).
INT_PTR CALLBACK replace_question_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace rezui
