// The records of extension packages: a package holds files, a file holds the
// functions game code calls by name (and the constants it defines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CExtensionPackage;

constexpr int EXTENSION_KIND_STRING = 1;
constexpr int EXTENSION_KIND_REAL = 2;
constexpr int EXTENSION_STORED_ARGUMENTS = 16;
constexpr int EXTENSION_CALL_CDECL = 12;

enum ExtensionFileKind { EXTENSION_FILE_DLL = 1, EXTENSION_FILE_SCRIPT = 2, EXTENSION_FILE_NONE = 3, EXTENSION_FILE_OTHER = 4 };

class CExtensionFunction {
public:
    virtual ~CExtensionFunction() = default;
    // Kind of an argument position; positions past the stored ones read as real.
    int GetArgKind(int position) const {
        return position >= 0 && position < EXTENSION_STORED_ARGUMENTS ? m_ArgKinds[position] : EXTENSION_KIND_REAL;
    }
    void SetArgKind(int position, int kind) {
        if (position >= 0 && position < EXTENSION_STORED_ARGUMENTS) m_ArgKinds[position] = kind;
    }

    std::string m_Name;
    std::string m_ExternalName;
    int m_CallConvention = 0;  // 12 cdecl, anything else stdcall
    int m_Id = -1;
    int m_ArgCount = -1;       // -1: any number
    int m_ArgKinds[EXTENSION_STORED_ARGUMENTS] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int m_ReturnType = EXTENSION_KIND_REAL;
    std::string m_Code;        // script text, cleared once compiled
    CExtensionPackage* m_pPackage = nullptr;  // set when the packages are prepared
};

class CExtensionConstant {
public:
    virtual ~CExtensionConstant() = default;
    std::string m_Name;
    std::string m_Value;
};

class CExtensionFile {
public:
    CExtensionFile() = default;
    virtual ~CExtensionFile();
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;

    std::string m_FileName;
    int m_Kind = 0;
    std::string m_InitFunction;   // empty: none
    std::string m_FinalFunction;  // empty: none
    std::vector<CExtensionFunction*> m_Functions;
    std::vector<CExtensionConstant*> m_Constants;
};

class CExtensionPackage {
public:
    CExtensionPackage();
    virtual ~CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;

    std::string m_Name;
    std::string m_Folder;  // the key; the maker's own package is "UloxGames"
    std::string m_Third;   // kept, not used
    std::vector<CExtensionFile*> m_Files;
};
