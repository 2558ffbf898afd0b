#pragma once
// Windows only: the program's boxes, as task dialogs whose title and buttons
// are ours ("系统提示", "确定", "是", "否"), so that they are Chinese whatever
// the system's language (a message box's buttons follow the system). Modal
// to `owner`, centred on it.
#include <string>
#include <windows.h>

#include "app/form/FormView.h"

// Returns when the operator has closed it (the button, Esc or the close button).
void ShowTaskBox(HWND owner, TBoxIcon icon, const std::wstring& message);
// "是" and "否", "否" the default; true for "是". Esc and the close button answer "否".
bool AskTaskBox(HWND owner, const std::wstring& question);
