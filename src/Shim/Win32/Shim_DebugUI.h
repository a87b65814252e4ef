// A small widget layer for the debug windows: top-level windows holding
// buttons, labels, check boxes and list views, drawn with SDL in windows of
// their own and the program's bitmap font. Without a video subsystem the
// windows keep their model only, so everything above stays testable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ShimMessage;
struct ShimUIWindow;

enum class ShimUIEvent { Click, Select, DoubleClick, Close, KeyDelete, KeyCopy, Wheel, Scroll };

// What a window reports: the event, the control id (a menu or toolbar
// command for their clicks), the row (lists; the first row shown for a
// scroll) or the wheel delta (positive away from the user).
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

// A menu bar along the window's top. A '&' underlines the letter after it;
// picking an item reports a click of its command.
struct ShimUIMenuItem {
    int command;
    std::string text;
};
struct ShimUIMenu {
    std::string title;
    std::vector<ShimUIMenuItem> items;
};
void ShimUI_SetMenuBar(ShimUIWindow* window, const std::vector<ShimUIMenu>& menus);
// Where a menu's title (item -1) or item is drawn (x, y, width, height in
// window pixels); an item has a place only while its menu is open.
bool ShimUI_GetMenuRect(const ShimUIWindow* window, int menu, int item, int rect[4]);
int ShimUI_GetOpenMenu(const ShimUIWindow* window);

// A flat toolbar of image buttons at a height, after an indent; images are
// 16 x 16 pixels of 0xAARRGGBB, one after another. A button under the mouse
// shows its tooltip; a click reports its command.
struct ShimUIToolButton {
    int command;
    int image;
    std::string tooltip;
};
void ShimUI_SetToolbar(ShimUIWindow* window, int y, int indent, const std::vector<ShimUIToolButton>& buttons,
                       const std::vector<uint32_t>& images);
bool ShimUI_GetToolRect(const ShimUIWindow* window, int button, int rect[4]);
// The tooltip on show, "" when none.
const char* ShimUI_GetTooltip(const ShimUIWindow* window);

// One vertical scroll bar at the right of the lists, scrolling them
// together: rows of the first list plus two, a page of what a list shows.
// Its arrows move a row, its track a page, its thumb drags.
void ShimUI_SetScrollBar(ShimUIWindow* window, const std::vector<int>& lists);
bool ShimUI_GetScrollBarRect(const ShimUIWindow* window, int rect[4]);

// The height of a list row in pixels.
int ShimUI_RowHeight();

// The system window's id, which its events carry; 0 without one.
uint32_t ShimUI_GetSystemId(const ShimUIWindow* window);
// The pixels last drawn (0xAARRGGBB, rows from the top); false without a
// system window.
bool ShimUI_ReadPixels(ShimUIWindow* window, std::vector<uint32_t>* pixels, int* width, int* height);

// Draws the window when it has a system window and is shown.
void ShimUI_Redraw(ShimUIWindow* window);

// Takes a system event meant for one of these windows; false for any other.
bool ShimUI_HandleMessage(const ShimMessage& message);

// Text to the system clipboard, UTF-8.
void ShimUI_SetClipboard(const std::string& text);
