#include "Files/Object/Instance_Class.h"

#include "Platform/Hash.h"

CHash<CInstance>* g_InstanceHash = nullptr;

CInstance* Instance_Find(int32_t id) { return g_InstanceHash != nullptr ? g_InstanceHash->Find(id) : nullptr; }
