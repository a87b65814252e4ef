// The folder list of the file dialogs on the file system: listing, filtering
// by the type chosen from the game's filter, moving between folders and
// naming the answer.
#include "Files/Debug/Win32/FileDialogM.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Files/Function/Win32/Function_FileM.h"

namespace fs = std::filesystem;

namespace {

// Strips only spaces and tabs, and a blank string gives an empty one. For " a b " the first kept
// character is at 1 and the last at 3, so the length is 3 - 1 + 1 = 3.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The error_code form keeps a deleted working folder from throwing; "/" then still gives callers
// an absolute start.
std::string WorkingFolder() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? std::string("/") : here.string();
}

// An absolute folder name ending in '/', with "." and ".." worked out.
std::string FolderName(const std::string& name) {
    fs::path p = name.empty() ? fs::path(WorkingFolder()) : fs::path(name);
    if (p.is_relative()) p = fs::path(WorkingFolder()) / p;
    // This works on the text alone, so the folder need not exist, and ".." after a symbolic link
    // drops the link's name instead of following it.
    std::string out = p.lexically_normal().string();
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

// A path that is missing or can't be examined counts as no folder.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The file search's wildcards: "*" and "?" alone, brackets as themselves,
// "?" one whole character, and "*.*" (or "name.*") also takes a name
// without a full stop.
bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& p : patterns)
        if (FileFind_MaskMatches(p, name)) return true;
    return false;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

std::vector<std::string> SplitPatterns(const std::string& list) {
    std::vector<std::string> out;
    size_t at = 0;
    // At the last piece end becomes the list's size, so at moves one past it and the loop stops.
    // For "*.png; *.jpg" the pieces are "*.png" and " *.jpg", trimmed before being kept; empty
    // pieces vanish.
    while (at <= list.size()) {
        const size_t end = std::min(list.find(';', at), list.size());
        const std::string p = Trim(list.substr(at, end - at));
        if (!p.empty()) out.push_back(p);
        at = end + 1;
    }
    return out;
}

// "*.txt" gives "txt"; a pattern with wild cards after its full stop gives none.
std::string ExtensionOf(const std::string& pattern) {
    // The first full stop counts, so "*.tar.gz" gives "tar.gz".
    const size_t dot = pattern.find('.');
    if (dot == std::string::npos) return {};
    const std::string ext = pattern.substr(dot + 1);
    return ext.find_first_of("*?") == std::string::npos ? ext : std::string();
}

}  // namespace

std::vector<FileFilter> FileDialog_Filters(const std::string& filter) {
    std::vector<FileFilter> out;
    size_t at = 0;
    while (at < filter.size()) {
        const size_t bar = filter.find('|', at);
        if (bar == std::string::npos) break;  // a description without patterns
        // In "A|*.a|B|*.b" the first pair has bar 1 and end 5, and the next one starts at 6.
        const size_t end = std::min(filter.find('|', bar + 1), filter.size());
        FileFilter f;
        f.description = Trim(filter.substr(at, bar - at));
        f.patterns = SplitPatterns(filter.substr(bar + 1, end - bar - 1));
        // Every type keeps at least one pattern, which FileDialog_Extension relies on when it
        // reads the first.
        if (f.patterns.empty()) f.patterns.push_back("*");
        out.push_back(std::move(f));
        at = end + 1;
    }
    // With at least one type present, index 0 is valid for a new browser.
    if (out.empty()) out.push_back(FileFilter{"", {"*"}});
    return out;
}

std::string FileDialog_Extension(const FileFilter& type) { return ExtensionOf(type.patterns[0]); }

FileBrowser FileBrowser_Make(bool save, const std::string& filter, const std::string& folder) {
    FileBrowser b;
    b.save = save;
    b.filters = FileDialog_Filters(filter);
    b.folder = FolderName(folder);
    if (!IsFolder(b.folder)) b.folder = FolderName("");
    FileBrowser_List(&b);
    return b;
}

// Needs folder, filters and filter set beforehand. A folder that can't be opened shows no names,
// but "../" still leads out of it.
void FileBrowser_List(FileBrowser* b) {
    const std::vector<std::string>& patterns = b->filters[size_t(b->filter)].patterns;
    std::vector<std::string> folders, files;
    std::error_code ec;
    for (fs::directory_iterator it(b->folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden, as the desktop's dialogs keep them
        // A separate error code, because a failure on one entry stored in ec would end the whole
        // listing.
        std::error_code kindError;
        if (it->is_directory(kindError)) folders.push_back(name + "/");
        else if (Matches(patterns, name)) files.push_back(name);
    }
    std::sort(folders.begin(), folders.end(), LessIgnoringCase);
    std::sort(files.begin(), files.end(), LessIgnoringCase);
    b->entries.clear();
    if (b->folder != "/") b->entries.push_back("../");
    b->entries.insert(b->entries.end(), folders.begin(), folders.end());
    b->entries.insert(b->entries.end(), files.begin(), files.end());
    // The old index pointed into the previous entries.
    b->selected = -1;
}

void FileBrowser_NextFilter(FileBrowser* b, int step) {
    const int n = int(b->filters.size());
    // Adding n before the second remainder handles negative steps: from 0 with three types, step
    // -1 gives (-1 + 3) % 3 = 2.
    b->filter = ((b->filter + step) % n + n) % n;
    FileBrowser_List(b);
}

// Writes *path only for Chosen and Replace; on Stay the caller's string is untouched.
FileChoice FileBrowser_Accept(FileBrowser* b, const std::string& typed, std::string* path) {
    b->note.clear();
    const std::string name = Trim(typed);
    if (name.empty()) return FileChoice::Stay;
    const std::string full = name[0] == '/' ? name : b->folder + name;
    // A trailing '/' or ".." asks for a folder even when none exists, so it gets the folder note
    // below rather than being tried as a file.
    if (name.back() == '/' || name == ".." || IsFolder(full)) {
        if (!IsFolder(full)) {
            b->note = "The folder " + full + " does not exist.";
            return FileChoice::Stay;
        }
        // Choosing "../" in "/a/b/" makes "/a/b/../", which becomes "/a/".
        b->folder = FolderName(full);
        FileBrowser_List(b);
        return FileChoice::Stay;
    }
    std::string chosen = fs::path(full).lexically_normal().string();
    std::error_code ec;
    if (!b->save) {
        if (fs::is_regular_file(chosen, ec)) {
            *path = chosen;
            return FileChoice::Chosen;
        }
        b->note = "The file " + chosen + " does not exist.";
        return FileChoice::Stay;
    }
    // A name without an extension takes the chosen type's, else the first
    // type's (the filter's default), as for "All|*.*".
    const std::string leaf = fs::path(chosen).filename().string();
    // With "*.txt" chosen, "report" becomes "report.txt", while "report.v2" already has a full
    // stop and stays.
    std::string extension = FileDialog_Extension(b->filters[size_t(b->filter)]);
    if (extension.empty()) extension = FileDialog_Extension(b->filters[0]);
    if (!extension.empty() && leaf.find('.') == std::string::npos) chosen += "." + extension;
    // The path must exist: a name in a missing folder is refused here.
    const std::string parent = fs::path(chosen).parent_path().string();
    if (!IsFolder(parent.empty() ? "/" : parent)) {
        b->note = "The folder " + parent + " does not exist.";
        return FileChoice::Stay;
    }
    // Checked again because the added extension may have turned the name into that of an existing
    // folder.
    if (IsFolder(chosen)) {
        b->note = chosen + " is a folder.";
        return FileChoice::Stay;
    }
    *path = chosen;
    // The link itself is examined, not its target, so a link pointing nowhere still brings up the
    // question.
    return fs::symlink_status(chosen, ec).type() != fs::file_type::not_found && !ec ? FileChoice::Replace
                                                                                    : FileChoice::Chosen;
}
