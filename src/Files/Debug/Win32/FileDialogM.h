// The folder list of the open and save dialogs: the folder looked at, its
// sub-folders and the files the game's filter lets through, and the name a
// typed or chosen entry answers with (the save dialog's default extension).
#pragma once

#include <string>
#include <vector>

struct FileBrowser {
    bool save = false;
    std::string folder;                 // absolute, ending in '/'
    std::vector<std::string> patterns;  // of the filter's first pair
    std::string defaultExtension;       // save dialogs; empty for none
    std::vector<std::string> entries;   // "../" and folders (ending in '/') first, then files
    int selected = -1;
};

// A filter is "description|patterns|description|patterns..."; the first
// pair's patterns (separated by ';') are the ones shown.
std::vector<std::string> FileDialog_Patterns(const std::string& filter);
// The text after the first full stop that follows the first bar, up to the
// next bar or pattern ("Text|*.txt" gives "txt"); empty for none or "*".
std::string FileDialog_DefaultExtension(const std::string& filter);

// Starts in the given folder (relative to the working folder), else the
// working folder, and lists it.
FileBrowser FileBrowser_Make(bool save, const std::string& filter, const std::string& folder);
void FileBrowser_List(FileBrowser* browser);
// Enter with the typed name: a folder ("..", a name ending in '/', or one
// that is a folder) is opened and false returned; otherwise true with the
// full path chosen. An open dialog takes only a file that exists.
bool FileBrowser_Accept(FileBrowser* browser, const std::string& typed, std::string* path);
