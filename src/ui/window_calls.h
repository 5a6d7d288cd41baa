// The window calls of the program's own windows (the background and the
// splash), each in the form of the running family: the 9x family has only
// the ANSI forms of classes, windows and message dispatch, and a window
// made by one form must be served by the same form throughout.
#pragma once

#include <windows.h>

// Registers a window class of `instance`: the icon resource `iconName`
// (none when null), the standard arrow or no cursor, `background` (may be
// null). True when the class is registered now or already was: a second
// window of the same kind in one process uses the first registration.
// Class and resource names are ASCII.
bool RegisterWindowClass(HINSTANCE instance, const WCHAR* className, WNDPROC procedure, const WCHAR* iconName,
                         bool arrowCursor, HBRUSH background);

// CreateWindowEx; `className` and `title` are ASCII.
HWND CreateClassWindow(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                       int width, int height, HWND parent, HINSTANCE instance, void* createData);

LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The object a window procedure serves, kept in the window's user data.
void SetWindowObject(HWND window, void* object);
void* WindowObject(HWND window);

// Takes and dispatches the messages waiting for `window` until none is
// left or the window is gone; returns without waiting for more.
void DispatchWaitingMessages(HWND window);

// Takes and dispatches every message waiting for the thread, without
// waiting for more. A quit message is not this call's to act on: it is
// posted again for the message loop that runs next (the wizard's page
// loop, or the end of the run).
void DispatchThreadMessages();
