// The in-memory INI document: parsed once into sections and keys (newest
// first), answered from those records, and written back whole when changed.
#pragma once

struct IniKey {
    IniKey* next = nullptr;
    char* name = nullptr;
    char* value = nullptr;
};

struct IniSection {
    IniSection* next = nullptr;
    IniKey* keys = nullptr;
    char* name = nullptr;
};

// Whether WriteString takes the value and its file gives it back whole: not
// a value holding a line end, nor one that needs quotes and holds both kinds.
bool Ini_ValueFits(const char* value);

class CIniFile {
public:
    CIniFile() { Init(); }
    // Reads the file (save-area copy first, then the game's folder) and parses it.
    CIniFile(const char* fileName, bool dump);
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    void Init();
    void OpenFromString(const char* text);

    IniSection* FindSection(const char* name) const;
    IniKey* FindKey(const char* section, const char* key) const;
    int ReadInteger(const char* section, const char* key, int defaultValue) const;
    const char* ReadString(const char* section, const char* key, const char* defaultValue) const;
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // The document's text (a new block the caller frees); written to the
    // save area first when the document changed and has a name.
    char* Flush();
    // Flush writes nothing from now on: the name was refused at the opening,
    // which said so then; saying it again at each write tells nothing new.
    void KeepUnwritten() { m_unwritten = true; }

    const char* GetFileName() const { return m_fileName; }
    bool IsModified() const { return m_modified; }
    IniSection* Sections() const { return m_sections; }

private:
    bool Parse();
    void SkipBlanks();
    IniSection* ReadSection();
    IniKey* ReadKey();
    void FreeAll();

    char* m_fileName = nullptr;
    int m_size = 0;
    IniSection* m_sections = nullptr;
    int m_position = 0;
    int m_line = 0;
    char* m_text = nullptr;
    bool m_modified = false;
    bool m_unwritten = false;
};
