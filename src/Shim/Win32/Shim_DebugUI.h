// A small widget layer for the debug windows: top-level windows holding
// buttons, labels, check boxes and list views, drawn with SDL in windows of
// their own and the program's bitmap font. Without a video subsystem the
// windows keep their model only, so everything above stays testable.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ShimMessage;
struct ShimUIWindow;

enum class ShimUIEvent { Click, Select, DoubleClick, Close, KeyDelete, KeyCopy, Wheel };

// What a window reports: the event, the control id, the row (lists) or the
// wheel delta (positive away from the user).
using ShimUIHandler = std::function<void(ShimUIEvent event, int control, int value)>;

ShimUIWindow* ShimUI_CreateWindow(const char* title, int width, int height, ShimUIHandler handler);
void ShimUI_DestroyWindow(ShimUIWindow* window);
// True when a real system window stands behind it.
bool ShimUI_HasSystemWindow(const ShimUIWindow* window);
void ShimUI_Show(ShimUIWindow* window, bool shown);
bool ShimUI_IsShown(const ShimUIWindow* window);
void ShimUI_SetTitle(ShimUIWindow* window, const char* title);
const char* ShimUI_GetTitle(const ShimUIWindow* window);
// Normal-position rectangle in screen pixels: left, top, right, bottom.
void ShimUI_GetRect(const ShimUIWindow* window, int rect[4]);
void ShimUI_SetRect(ShimUIWindow* window, const int rect[4]);

void ShimUI_AddButton(ShimUIWindow* window, int id, int x, int y, int width, int height, const char* text);
void ShimUI_AddLabel(ShimUIWindow* window, int id, int x, int y, int width, const char* text);
void ShimUI_AddCheck(ShimUIWindow* window, int id, int x, int y, int width, const char* text);
void ShimUI_AddList(ShimUIWindow* window, int id, int x, int y, int width, int height);

void ShimUI_SetText(ShimUIWindow* window, int id, const char* text);
const char* ShimUI_GetText(const ShimUIWindow* window, int id);
void ShimUI_SetCheck(ShimUIWindow* window, int id, bool on);
bool ShimUI_GetCheck(const ShimUIWindow* window, int id);

// Replaces the list's rows, touching only rows whose text differs; true when
// the row count changed.
bool ShimUI_SetRows(ShimUIWindow* window, int id, const std::vector<std::string>& rows);
void ShimUI_InsertRow(ShimUIWindow* window, int id, int index, const std::string& row);
const std::vector<std::string>* ShimUI_GetRows(const ShimUIWindow* window, int id);
int ShimUI_GetSelection(const ShimUIWindow* window, int id);
void ShimUI_SetSelection(ShimUIWindow* window, int id, int row);
// Rows picked in a multi-select list (the selection alone in the others).
std::vector<int> ShimUI_GetSelectedRows(const ShimUIWindow* window, int id);
void ShimUI_SetMultiSelect(ShimUIWindow* window, int id, bool on);
// First row drawn at the top of the list.
void ShimUI_SetScroll(ShimUIWindow* window, int id, int row);
int ShimUI_GetScroll(const ShimUIWindow* window, int id);

// Draws the window when it has a system window and is shown.
void ShimUI_Redraw(ShimUIWindow* window);

// Takes a system event meant for one of these windows; false for any other.
bool ShimUI_HandleMessage(const ShimMessage& message);

// Text to the system clipboard, UTF-8.
void ShimUI_SetClipboard(const std::string& text);
