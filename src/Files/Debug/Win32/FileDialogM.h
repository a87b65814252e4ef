// The folder list of the open and save dialogs: the folder looked at, its
// sub-folders and the files the chosen type of the game's filter lets
// through, and the name a typed or chosen entry answers with (the save
// dialog's default extension, its folder that must exist, its question
// before an existing file is replaced).
#pragma once

#include <string>
#include <vector>

// One pair of a filter: what the player reads and the patterns it stands for.
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};

struct FileBrowser {
    bool save = false;
    std::string folder;                 // absolute, ending in '/'
    std::vector<FileFilter> filters;    // every pair of the game's filter, in order
    int filter = 0;                     // the pair whose files are listed
    std::vector<std::string> entries;   // "../" and folders (ending in '/') first, then files
    int selected = -1;
    std::string note;                   // why the last name was not taken; empty when it was
};

// A filter is "description|patterns|description|patterns..."; each pair's
// patterns are separated by ';'. A filter without pairs lists every file.
std::vector<FileFilter> FileDialog_Filters(const std::string& filter);
// What a bare name saved as this type takes: the text after the full stop
// of its first pattern ("*.txt" gives "txt"); empty for none or wild cards.
std::string FileDialog_Extension(const FileFilter& type);

// Starts in the given folder (relative to the working folder), else the
// working folder, and lists it.
FileBrowser FileBrowser_Make(bool save, const std::string& filter, const std::string& folder);
void FileBrowser_List(FileBrowser* browser);
// Shows the next (step 1) or previous (step -1) type of the filter, round.
void FileBrowser_NextFilter(FileBrowser* browser, int step);

// What Enter does with the typed name.
enum class FileChoice {
    Stay,     // a folder was opened, or the name was refused (the note says why)
    Chosen,   // *path is the answer
    Replace,  // save dialogs: *path exists; the player must agree to replace it
};
// A folder ("..", a name ending in '/', or one that is a folder) is opened.
// An open dialog takes only a file that exists; a save dialog only a name
// whose folder exists, and gives a bare name the type's extension.
FileChoice FileBrowser_Accept(FileBrowser* browser, const std::string& typed, std::string* path);
