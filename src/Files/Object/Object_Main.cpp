#include "Files/Object/Object_Main.h"

#include "Files/Object/Object_Class.h"

CHash<CObject>* g_ObjectHash = nullptr;

void Object_InitTable() {
    delete g_ObjectHash;
    g_ObjectHash = new CHash<CObject>(512, HASH_DELETE);
}

CObject* Object_Get(int32_t index) { return g_ObjectHash != nullptr ? g_ObjectHash->Find(index) : nullptr; }
