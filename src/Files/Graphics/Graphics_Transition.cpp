/*
 * Keeps a table of transition functions indexed by kind, plus one step count that starts at 80 and
 * is held at 1 or more. Defining a transition looks its function up by name first, so an unknown
 * name leaves the stored entry as it was. Looking a kind up gives -1 for a slot that was never set
 * or lies past the table's end.
 */
#include "Files/Graphics/Graphics_Transition.h"

#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"

namespace {

constexpr int32_t kLastKind = 999999;
constexpr int32_t kBuiltinKinds = 21;
constexpr int32_t kGrowBeyond = 1000;

int g_steps = 80;

struct UserTransition {
    int32_t function = -1;
    std::string name;
    bool named = false;
};
std::vector<UserTransition> g_user;

}  // namespace

bool GR_Transition_Define(int32_t kind, const char* name) {
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) return false;
    Transition_Set(kind, name, id);
    return true;
}

void Transition_Set(int32_t kind, const char* name, int32_t functionId) {
    if (kind < 1 || kind > kLastKind) return;
    // Growing 1000 past the kind spares a resize for nearby kinds: kind 5 on an empty table makes
    // 1005 entries, each with function -1.
    if (static_cast<size_t>(kind) >= g_user.size()) g_user.resize(static_cast<size_t>(kind) + kGrowBeyond);
    UserTransition& t = g_user[static_cast<size_t>(kind)];
    t.function = functionId;
    t.named = name != nullptr;
    t.name = name != nullptr ? name : "";
}

int32_t Transition_GetFunction(int32_t kind) {
    return kind >= 0 && static_cast<size_t>(kind) < g_user.size() ? g_user[static_cast<size_t>(kind)].function : -1;
}

bool TransFunctionExists(int32_t kind) {
    if (kind >= 1 && kind <= kBuiltinKinds) return true;
    DebugConsole->Output("TransFunctionExists()\n");
    return false;
}

int GR_Transition_Get_Steps() { return g_steps; }
void GR_Transition_Set_Steps(int count) { g_steps = count >= 1 ? count : 1; }

void Transition_Clear() {
    g_user.clear();
    g_user.shrink_to_fit();
}
