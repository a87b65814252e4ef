#include "Files/Base/IniFile.h"

#include <cstdlib>
#include <cstring>

#include "Files/Base/Console.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

namespace {

char* CopyText(const char* text, size_t length) {
    auto* out = static_cast<char*>(MEM_ALLOC(length + 1));
    if (length) std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

char* CopyText(const char* text) { return CopyText(text ? text : "", text ? std::strlen(text) : 0); }

// "#" and ";" start comments, so they are blanks too: skipped before a key
// and cut from the end of its name ("k;=v" defines "k").
bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// A key name reads back from "name=value" as itself unless the reader would
// skip or cut part of it, take it for a header, or end it early.
const char* KeyFault(const char* key) {
    const size_t n = std::strlen(key);
    if (n > 0 && (IsBlank(key[0]) || IsBlank(key[n - 1])))
        return "it begins or ends with a blank, \";\" or \"#\"";
    if (key[0] == '[') return "it begins with \"[\" and would read as a section header";
    if (std::strpbrk(key, "=\r\n") != nullptr) return "it holds \"=\" or a line end";
    return nullptr;
}

// How a value is written so that it reads back whole: '\0' bare, as every
// value the reader can take without quotes is (files keep their old form);
// else the quote to put around it. A value that needs quotes holding both
// kinds, or holding a line end, cannot be written at all: the quote it
// returns then is '\n'.
char ValueQuote(const char* value) {
    const size_t n = std::strlen(value);
    if (std::strpbrk(value, "\r\n") != nullptr) return '\n';
    // An empty value needs quotes too: bare, the reader looks for it on the
    // next line and drops the key.
    const bool bare = n > 0 && !IsSpace(value[0]) && !IsSpace(value[n - 1]) && value[0] != '"' &&
                      value[0] != '\'' && std::strpbrk(value, "#;") == nullptr;
    if (bare) return '\0';
    if (std::strchr(value, '"') == nullptr) return '"';
    if (std::strchr(value, '\'') == nullptr) return '\'';
    return '\n';
}

void FreeKey(IniKey* key) {
    MemoryManager::Free(key->name);
    MemoryManager::Free(key->value);
    delete key;
}

void FreeSection(IniSection* section) {
    for (IniKey* k = section->keys; k;) {
        IniKey* next = k->next;
        FreeKey(k);
        k = next;
    }
    MemoryManager::Free(section->name);
    delete section;
}

// Reads a file the way every INI reader does: the save-area copy wins.
char* ReadIniText(const char* name, int* size) {
    unsigned char* bytes = nullptr;
    if (LoadSave_SaveFileExists(name))
        bytes = LoadSave_ReadSaveFile(name, size);
    else
        bytes = LoadSave_ReadBundleFile(name, size);
    if (bytes == nullptr) return nullptr;
    char* text = CopyText(reinterpret_cast<char*>(bytes), static_cast<size_t>(*size));
    MemoryManager::Free(bytes);
    return text;
}

}  // namespace

bool Ini_ValueFits(const char* value) { return value == nullptr || ValueQuote(value) != '\n'; }

CIniFile::CIniFile(const char* fileName, bool dump) {
    m_fileName = fileName ? CopyText(fileName) : nullptr;
    if (dump && m_fileName) {
        m_text = ReadIniText(m_fileName, &m_size);
        if (m_text) DebugConsole->Output("%s file contents: %s\n", m_fileName, m_text);
    }
    Parse();
}

CIniFile::~CIniFile() {
    FreeAll();
    MemoryManager::Free(m_fileName);
}

void CIniFile::FreeAll() {
    for (IniSection* s = m_sections; s;) {
        IniSection* next = s->next;
        FreeSection(s);
        s = next;
    }
    m_sections = nullptr;
    MemoryManager::Free(m_text);
    m_text = nullptr;
}

void CIniFile::Init() {
    FreeAll();
    MemoryManager::Free(m_fileName);
    m_fileName = nullptr;
    m_size = 0;
    m_position = 0;
    m_line = 0;
    m_modified = false;
    m_unwritten = false;
}

void CIniFile::OpenFromString(const char* text) {
    MemoryManager::Free(m_text);
    m_size = text ? static_cast<int>(std::strlen(text)) : 0;
    m_text = CopyText(text);
    Parse();
}

bool CIniFile::Parse() {
    if (m_text == nullptr) {
        if (m_fileName == nullptr) return false;
        m_text = ReadIniText(m_fileName, &m_size);
        if (m_text == nullptr) return false;
    }
    m_position = 0;
    if (m_size > 2 && static_cast<unsigned char>(m_text[0]) == 0xEF && static_cast<unsigned char>(m_text[1]) == 0xBB &&
        static_cast<unsigned char>(m_text[2]) == 0xBF)
        m_position = 3;
    m_line = 0;
    IniSection* current = ReadSection();
    if (current) {
        current->next = m_sections;
        m_sections = current;
    }
    while (current && m_position < m_size) {
        if (IniKey* key = ReadKey()) {
            key->next = current->keys;
            current->keys = key;
        } else if (m_position < m_size && m_text[m_position] == '[') {
            IniSection* section = ReadSection();
            if (section == nullptr) break;
            section->next = m_sections;
            m_sections = section;
            current = section;
        }
        // Otherwise a key was dropped past its "=" and reading goes on from there.
    }
    MemoryManager::Free(m_text);
    m_text = nullptr;
    return true;
}

void CIniFile::SkipBlanks() {
    while (m_position < m_size && IsBlank(m_text[m_position])) {
        char c = m_text[m_position];
        if (c == '#' || c == ';') {
            while (m_position < m_size && m_text[m_position] != '\r' && m_text[m_position] != '\n') ++m_position;
            if (m_position < m_size) ++m_position;
            ++m_line;
        } else {
            if (c == '\n') ++m_line;
            ++m_position;
        }
    }
}

IniSection* CIniFile::ReadSection() {
    SkipBlanks();
    while (m_position < m_size && m_text[m_position] != '[') ++m_position;
    if (m_position >= m_size) return nullptr;
    int start = m_position + 1;
    int end = start;
    while (end < m_size && m_text[end] != ']') ++end;
    if (end >= m_size) {  // no closing bracket: no section, and the parse ends
        m_position = m_size;
        return nullptr;
    }
    auto* section = new IniSection;
    section->name = CopyText(m_text + start, static_cast<size_t>(end - start));
    m_position = end + 1;
    return section;
}

IniKey* CIniFile::ReadKey() {
    SkipBlanks();
    if (m_position >= m_size || m_text[m_position] == '[') return nullptr;
    int start = m_position;
    int equals = start;
    while (equals < m_size && m_text[equals] != '=') ++equals;
    if (equals >= m_size) {
        m_position = m_size;
        return nullptr;
    }
    int nameEnd = equals;
    while (nameEnd > start && IsBlank(m_text[nameEnd - 1])) --nameEnd;
    m_position = equals + 1;
    int line = m_line;
    SkipBlanks();
    if (m_line != line) return nullptr;  // the value is not on the key's line

    int valueStart = m_position;
    int valueEnd = valueStart;
    bool closed = false;
    char first = valueStart < m_size ? m_text[valueStart] : '\0';
    if (first == '"' || first == '\'') {
        ++valueStart;
        valueEnd = valueStart;
        while (valueEnd < m_size && m_text[valueEnd] != first && m_text[valueEnd] != '\r' && m_text[valueEnd] != '\n')
            ++valueEnd;
        closed = valueEnd < m_size && m_text[valueEnd] == first;
    } else {
        while (valueEnd < m_size && m_text[valueEnd] != '#' && m_text[valueEnd] != ';' && m_text[valueEnd] != '\r' &&
               m_text[valueEnd] != '\n')
            ++valueEnd;
    }
    m_position = valueEnd;
    // Blanks inside closing quotes are the value's own: quotes are how a value
    // ending in a blank is written. Only an unquoted or unclosed value is cut.
    if (!closed)
        while (valueEnd > valueStart && IsSpace(m_text[valueEnd - 1])) --valueEnd;
    if (closed)
        while (m_position < m_size && m_text[m_position] != '\r' && m_text[m_position] != '\n') ++m_position;

    auto* key = new IniKey;
    key->name = CopyText(m_text + start, static_cast<size_t>(nameEnd - start));
    key->value = CopyText(m_text + valueStart, static_cast<size_t>(valueEnd - valueStart));
    return key;
}

IniSection* CIniFile::FindSection(const char* name) const {
    if (name == nullptr) return nullptr;
    for (IniSection* s = m_sections; s; s = s->next)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

IniKey* CIniFile::FindKey(const char* section, const char* key) const {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (IniKey* k = s->keys; k; k = k->next)
        if (std::strcmp(k->name, key) == 0) return k;
    return nullptr;
}

int CIniFile::ReadInteger(const char* section, const char* key, int defaultValue) const {
    IniKey* k = FindKey(section, key);
    return k ? std::atoi(k->value) : defaultValue;
}

const char* CIniFile::ReadString(const char* section, const char* key, const char* defaultValue) const {
    IniKey* k = FindKey(section, key);
    return k ? k->value : defaultValue;
}

bool CIniFile::WriteString(const char* section, const char* key, const char* value) {
    m_modified = true;
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            MemoryManager::Free(Flush());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    // What could not be read back is refused here, so the document never holds
    // what its file would lose: a header name ends at its first "]", and a
    // broken key line takes the name of the next key with it.
    const char* fault = std::strchr(section, ']') ? "the section's name holds \"]\"" : KeyFault(key);
    if (fault != nullptr) {
        Console_Notice("INI key \"%s\" in section \"%s\" is not written: %s\n", key, section, fault);
        return false;
    }
    if (value && ValueQuote(value) == '\n') {
        Console_Notice("INI key \"%s\" in section \"%s\" is not written: its value holds %s\n", key, section,
                       std::strpbrk(value, "\r\n") ? "a line end" : "both quote kinds and needs quoting");
        return false;
    }
    IniSection* s = FindSection(section);
    if (s == nullptr) {
        s = new IniSection;
        s->name = CopyText(section);
        s->next = m_sections;
        m_sections = s;
    }
    IniKey* k = nullptr;
    for (IniKey* it = s->keys; it && !k; it = it->next)
        if (std::strcmp(it->name, key) == 0) k = it;
    if (k == nullptr) {
        k = new IniKey;
        k->name = CopyText(key);
        k->next = s->keys;
        s->keys = k;
    }
    MemoryManager::Free(k->value);
    k->value = CopyText(value);
    return true;
}

bool CIniFile::DeleteKey(const char* section, const char* key) {
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    for (IniKey** link = &s->keys; *link; link = &(*link)->next) {
        if (std::strcmp((*link)->name, key) == 0) {
            IniKey* dead = *link;
            *link = dead->next;
            FreeKey(dead);
            m_modified = true;
            return true;
        }
    }
    return false;
}

bool CIniFile::DeleteSection(const char* section) {
    if (section == nullptr) return false;
    for (IniSection** link = &m_sections; *link; link = &(*link)->next) {
        if (std::strcmp((*link)->name, section) == 0) {
            IniSection* dead = *link;
            *link = dead->next;
            FreeSection(dead);
            m_modified = true;
            return true;
        }
    }
    return false;
}

char* CIniFile::Flush() {
    size_t length = 0;
    for (IniSection* s = m_sections; s; s = s->next) {
        length += std::strlen(s->name) + 4;
        for (IniKey* k = s->keys; k; k = k->next)
            length += std::strlen(k->name) + std::strlen(k->value) + 3 + (ValueQuote(k->value) ? 2 : 0);
    }
    auto* text = static_cast<char*>(MEM_ALLOC(length + 1));
    char* p = text;
    auto put = [&p](const char* t) {
        size_t n = std::strlen(t);
        std::memcpy(p, t, n);
        p += n;
    };
    for (IniSection* s = m_sections; s; s = s->next) {
        put("[");
        put(s->name);
        put("]\r\n");
        for (IniKey* k = s->keys; k; k = k->next) {
            // Every value came through the parser or WriteString, so none
            // holds a line end and the quote is one of the two kinds.
            const char quote[2] = {ValueQuote(k->value), '\0'};
            put(k->name);
            put("=");
            put(quote);
            put(k->value);
            put(quote);
            put("\r\n");
        }
    }
    *p = '\0';
    // The save-area writer makes the folders of the mapped path; folders are
    // never made from the raw name, which could point outside the save area.
    if (m_modified && m_fileName && !m_unwritten) LoadSave_WriteSaveFile(m_fileName, text, static_cast<int>(length));
    m_modified = false;
    return text;
}
