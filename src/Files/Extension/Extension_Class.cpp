// Extension records own their children.
#include "Files/Extension/Extension_Class.h"

#include "Files/Base/Common.h"

CExtensionFile::~CExtensionFile() {
    for (CExtensionFunction* f : m_Functions) delete f;
    for (CExtensionConstant* c : m_Constants) delete c;
}

// A new package's folder until it is given one: "temp" and a number from 0 to 998.
CExtensionPackage::CExtensionPackage() : m_Folder("temp" + std::to_string(Random_Int(999))) {}

CExtensionPackage::~CExtensionPackage() {
    for (CExtensionFile* f : m_Files) delete f;
}
