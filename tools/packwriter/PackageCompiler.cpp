#include "PackageCompiler.h"

#include <cstring>

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Gen.h"
#include "Files/Code/Code_Tree.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBytecode.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"

namespace packwriter {

namespace {

// The project whose names the compiler's lookups see while one code compiles.
const Project* g_project = nullptr;

template <typename List>
int IndexIn(const List& list, const char* name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}
int FindObject(const char* name) { return IndexIn(g_project->objects, name); }
int FindSprite(const char* name) { return IndexIn(g_project->sprites, name); }
int FindBackground(const char* name) { return IndexIn(g_project->backgrounds, name); }
int FindFont(const char* name) { return IndexIn(g_project->fonts, name); }
int FindPath(const char* name) { return IndexIn(g_project->paths, name); }
int FindTimeline(const char* name) { return IndexIn(g_project->timelines, name); }
int FindScript(const char* name) { return IndexIn(g_project->scripts, name); }
int FindRoom(const char* name) { return IndexIn(g_project->rooms, name); }
int FindSound(const char* name) { return IndexIn(g_project->sounds, name); }

// The first extension function of that name or id, over packages and files in order.
template <typename Match>
const ExtensionFunction* FindExtension(const Project& project, Match match) {
    for (const ExtensionPackage& p : project.extensions)
        for (const ExtensionFile& f : p.files)
            for (const ExtensionFunction& fn : f.functions)
                if (match(fn)) return &fn;
    return nullptr;
}
int FindExtensionId(const char* name) {
    const ExtensionFunction* f = FindExtension(*g_project, [&](const ExtensionFunction& fn) { return fn.name == name; });
    return f != nullptr ? f->id : -1;
}
int ExtensionArgCount(int id) {
    const ExtensionFunction* f = FindExtension(*g_project, [&](const ExtensionFunction& fn) { return fn.id == id; });
    return f != nullptr ? f->argCount.value_or(int(f->argKinds.size())) : FUNCTION_ARGCOUNT_UNKNOWN;
}

// Points the compiler's name lookups at the project for one compile and puts
// back what they were; the project's constants are taken back too.
class ProjectScope {
public:
    explicit ProjectScope(const Project& project) {
        // The built-in tables of this process: registered once, as the
        // runtime's header pass registers them.
        if (BuiltinFunctionCount == 0) RegisterBuiltinFamilies();
        if (ConstantCount == 0) Code_Constant_RegisterBuiltins();
        // Without them a local named like a built-in ("var speed") would pass
        // here and be refused by the runtime's own compiler.
        if (BuiltinVariableCount == 0) Variable_BuiltIn_Init();
        std::memcpy(m_finders, ConstantResourceFinders, sizeof m_finders);
        m_lookups = CodeFunctionLookups;
        m_constants = ConstantCount;
        g_project = &project;
        const ResourceFindFn finders[CONSTANT_RESOURCE_KINDS] = {
            FindObject, FindSprite, FindSound,    FindSound,  FindBackground,
            FindPath,   FindFont,   FindTimeline, FindScript, FindRoom,
        };
        std::memcpy(ConstantResourceFinders, finders, sizeof finders);
        CodeFunctionLookups.scriptFind = FindScript;
        CodeFunctionLookups.extensionFind = FindExtensionId;
        CodeFunctionLookups.extensionArgCount = ExtensionArgCount;
        for (const auto& [name, value] : project.options.constants)
            if (!Code_Constant_Define(name.c_str(), value.c_str()) && m_error.empty())
                m_error = "constant \"" + name + "\" is not valid";
        m_bytecode = g_UseBytecode;
        g_UseBytecode = true;
        g_CodeGenSourcePairs = true;
    }
    ~ProjectScope() {
        g_CodeGenSourcePairs = false;
        g_UseBytecode = m_bytecode;
        Code_Constant_Truncate(m_constants);
        CodeFunctionLookups = m_lookups;
        std::memcpy(ConstantResourceFinders, m_finders, sizeof m_finders);
        g_project = nullptr;
    }
    ProjectScope(const ProjectScope&) = delete;
    ProjectScope& operator=(const ProjectScope&) = delete;
    const std::string& Error() const { return m_error; }

private:
    ResourceFindFn m_finders[CONSTANT_RESOURCE_KINDS];
    FunctionNameLookups m_lookups;
    int32_t m_constants = 0;
    bool m_bytecode = true;
    std::string m_error;
};

uint32_t WordAt(const uint8_t* bytes, int32_t index) {
    uint32_t w;
    std::memcpy(&w, bytes + 4 * index, 4);
    return w;
}

// The name a call operand refers to, or empty for one the package cannot name.
std::string FunctionName(const Project& project, int32_t id) {
    if (id >= 0 && id < BuiltinFunctionCount) return BuiltinFunctionTable[id].name;
    const int32_t script = id - VM_FUNCTION_SCRIPT_BASE;
    if (id >= VM_FUNCTION_SCRIPT_BASE && id < VM_FUNCTION_EXTENSION_BASE && size_t(script) < project.scripts.size())
        return project.scripts[size_t(script)].name;
    if (id >= VM_FUNCTION_EXTENSION_BASE) {
        const int32_t extension = id - VM_FUNCTION_EXTENSION_BASE;
        const ExtensionFunction* f =
            FindExtension(project, [&](const ExtensionFunction& fn) { return fn.id == extension; });
        if (f != nullptr) return f->name;
    }
    return {};
}

// The variable names a globalvar statement declares, anywhere in the tree.
void CollectGlobals(const CodeNode* node, std::vector<std::string>* out) {
    if (node == nullptr) return;
    if (node->kind == TOKEN_GLOBALVAR)
        for (int32_t i = 0; i < node->count; ++i) out->push_back(Code_Variable_GetName(node->children[i].id));
    for (int32_t i = 0; i < node->count; ++i) CollectGlobals(&node->children[i], out);
}

// Turns generated code into a blob: every variable, function and string
// operand becomes a named reference the writer resolves into its tables.
bool ToBlob(const Project& project, const CCode& code, CodeBlob* out, std::string* error) {
    *out = CodeBlob{};
    CollectGlobals(code.m_pTree, &out->globals);
    const VMBuffer* buffer = code.m_pVMCode;
    if (buffer == nullptr) return true;  // empty code
    const int32_t count = buffer->m_size / 4;
    for (int32_t i = 0; i < count; ++i) out->words.push_back(WordAt(buffer->m_pBuffer, i));
    for (int32_t i = 0; i < count;) {
        const uint32_t word = out->words[size_t(i)];
        const uint8_t opcode = VM_Opcode(word);
        const int32_t operandWords = VM_HasOperand(word) ? VMOperandSize[VM_T1(word)] / 4 : 0;
        if (operandWords > 0 && i + 1 < count) {
            const uint32_t operand = out->words[size_t(i + 1)];
            const uint32_t at = uint32_t(i);
            if ((opcode == OP_PUSH || opcode == OP_POP) && VM_T1(word) == VT_VARIABLE) {
                out->variables.push_back({at, Code_Variable_GetName(int32_t(operand & VMREF_ID_MASK))});
            } else if (opcode == OP_PUSH && VM_T1(word) == VT_STRING) {
                if (operand >= uint32_t(buffer->m_stringCount)) {
                    *error = "a string constant is missing from the generated code";
                    return false;
                }
                out->strings.push_back({at, buffer->m_strings[operand]});
            } else if (opcode == OP_CALL) {
                std::string name = FunctionName(project, int32_t(operand));
                if (name.empty()) {
                    *error = "a call to function id " + std::to_string(operand) + " cannot be named in a package";
                    return false;
                }
                out->functions.push_back({at, std::move(name)});
            }
        }
        i += 1 + operandWords;
    }
    if (const VMBuffer* pairs = code.m_pDebugInfo)
        for (int32_t i = 0; i < pairs->m_size / 4; ++i) out->debugPairs.push_back(WordAt(pairs->m_pBuffer, i));
    return true;
}

}  // namespace

Compiler DefaultCompiler(const Project& project) {
    return [&project](const std::string& name, const std::string& text, bool expression, CodeBlob* out,
                      std::string* error) {
        ProjectScope scope(project);
        if (!scope.Error().empty()) {
            *error = scope.Error();
            return false;
        }
        CCode code(text.c_str(), expression);
        if (!code.Compile(name.c_str())) {
            *error = CodeErrorText != nullptr ? CodeErrorText : "the code does not compile";
            return false;
        }
        if (code.m_Kind == CODE_KIND_CONSTANT) {
            *error = "a constant expression has no code of its own";
            return false;
        }
        return ToBlob(project, code, out, error);
    };
}

bool WriteCompiled(const Project& project, Output* out, std::string* error) {
    return Write(project, DefaultCompiler(project), out, error);
}

}  // namespace packwriter
