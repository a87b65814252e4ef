#include "PackageCompiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "CodeNames.h"

#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Gen.h"
#include "Files/Code/Code_Tree.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBytecode.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Option/CommandLine.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "Larkspire.h"

namespace packwriter {

namespace {

// The first extension function of that name or id, over packages and files
// in order, as the runtime looks them up: the package it drops when the game
// starts is not there.
template <typename Match>
const ExtensionFunction* FindExtension(const Project& project, Match match) {
    for (const ExtensionPackage& p : project.extensions) {
        if (Extension_IsDroppedFolder(p.folder.c_str())) continue;
        for (const ExtensionFile& f : p.files)
            for (const ExtensionFunction& fn : f.functions)
                if (match(fn)) return &fn;
    }
    return nullptr;
}

// A project's names, each kind indexed once: the compiler looks up every
// identifier it meets, and a scan of each list made a project of many
// scripts or objects cost their square. The first of a name wins, as a
// scan from the start found it.
class ProjectNames {
public:
    explicit ProjectNames(const Project& project) : m_project(project) {
        Add(&m_objects, project.objects);
        Add(&m_sprites, project.sprites);
        Add(&m_sounds, project.sounds);
        Add(&m_backgrounds, project.backgrounds);
        Add(&m_paths, project.paths);
        Add(&m_fonts, project.fonts);
        Add(&m_timelines, project.timelines);
        Add(&m_scripts, project.scripts);
        Add(&m_rooms, project.rooms);
        FindExtension(project, [this](const ExtensionFunction& fn) {
            if (fn.id >= 0) m_extensionNames.try_emplace(fn.name, &fn);
            m_extensionIds.try_emplace(fn.id, &fn);
            return false;
        });
    }
    const Project& project() const { return m_project; }
    int Object(const char* name) const { return In(m_objects, name); }
    int Sprite(const char* name) const { return In(m_sprites, name); }
    int Sound(const char* name) const { return In(m_sounds, name); }
    int Background(const char* name) const { return In(m_backgrounds, name); }
    int Path(const char* name) const { return In(m_paths, name); }
    int Font(const char* name) const { return In(m_fonts, name); }
    int Timeline(const char* name) const { return In(m_timelines, name); }
    int Script(const char* name) const { return In(m_scripts, name); }
    int Room(const char* name) const { return In(m_rooms, name); }
    const ExtensionFunction* ExtensionNamed(const char* name) const {
        const auto at = m_extensionNames.find(name);
        return at != m_extensionNames.end() ? at->second : nullptr;
    }
    const ExtensionFunction* ExtensionWithId(int id) const {
        const auto at = m_extensionIds.find(id);
        return at != m_extensionIds.end() ? at->second : nullptr;
    }

private:
    using Index = std::unordered_map<std::string, int>;
    const Project& m_project;
    Index m_objects, m_sprites, m_sounds, m_backgrounds, m_paths, m_fonts, m_timelines, m_scripts, m_rooms;
    std::unordered_map<std::string, const ExtensionFunction*> m_extensionNames;
    std::unordered_map<int, const ExtensionFunction*> m_extensionIds;

    template <typename List>
    static void Add(Index* index, const List& list) {
        index->reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) index->try_emplace(list[i].name, int(i));
    }
    static int In(const Index& index, const char* name) {
        const auto at = index.find(name);
        return at != index.end() ? at->second : -1;
    }
};

// The names the compiler's lookups see while the project's code compiles.
const ProjectNames* g_names = nullptr;

int FindObject(const char* name) { return g_names->Object(name); }
int FindPath(const char* name) { return g_names->Path(name); }
int FindTimeline(const char* name) { return g_names->Timeline(name); }
int FindScript(const char* name) { return g_names->Script(name); }
int FindRoom(const char* name) { return g_names->Room(name); }
int FindSound(const char* name) { return g_names->Sound(name); }
int FindSprite(const char* name) { return g_names->Sprite(name); }
int FindBackground(const char* name) { return g_names->Background(name); }
int FindFont(const char* name) { return g_names->Font(name); }
int FindExtensionId(const char* name) {
    const ExtensionFunction* f = g_names->ExtensionNamed(name);
    return f != nullptr ? f->id : -1;
}
int ExtensionArgCount(int id) {
    const ExtensionFunction* f = g_names->ExtensionWithId(id);
    return f != nullptr ? f->argCount.value_or(int(f->argKinds.size())) : FUNCTION_ARGCOUNT_UNKNOWN;
}

// Points the compiler's name lookups at the project and puts back what they
// were; the project's constants are taken back too. A scope opened while one
// for the same project stands leaves it to that one, so a whole packing
// registers the project's names and constants once, not once a code.
class ProjectScope {
public:
    explicit ProjectScope(const Project& project) {
        if (g_scope != nullptr && &g_scope->m_names->project() == &project) {
            m_serving = g_scope;
            return;
        }
        m_serving = this;
        m_outer = g_scope;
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
        m_names = std::make_unique<ProjectNames>(project);
        m_outerNames = g_names;
        g_names = m_names.get();
        g_scope = this;
        const ResourceFindFn finders[CONSTANT_RESOURCE_KINDS] = {
            FindObject, FindSprite, FindSound,    FindSound,  FindBackground,
            FindPath,   FindFont,   FindTimeline, FindScript, FindRoom,
        };
        std::memcpy(ConstantResourceFinders, finders, sizeof finders);
        CodeFunctionLookups.scriptFind = FindScript;
        CodeFunctionLookups.extensionFind = FindExtensionId;
        CodeFunctionLookups.extensionArgCount = ExtensionArgCount;
        for (const auto& [name, value] : WriterConstants(project))
            Code_Constant_AddReal(name.c_str(), std::strtod(value.c_str(), nullptr));
        for (const auto& [name, value] : project.options.constants)
            if (!Code_Constant_Define(name.c_str(), value.c_str()) && m_error.empty())
                m_error = "constant \"" + name + "\" is not valid";
        m_bytecode = g_UseBytecode;
        m_sourcePairs = g_CodeGenSourcePairs;
        g_UseBytecode = true;
        g_CodeGenSourcePairs = true;
    }
    ~ProjectScope() {
        if (m_serving != this) return;
        g_CodeGenSourcePairs = m_sourcePairs;
        g_UseBytecode = m_bytecode;
        Code_Constant_Truncate(m_constants);
        CodeFunctionLookups = m_lookups;
        std::memcpy(ConstantResourceFinders, m_finders, sizeof m_finders);
        g_names = m_outerNames;
        g_scope = m_outer;
    }
    ProjectScope(const ProjectScope&) = delete;
    ProjectScope& operator=(const ProjectScope&) = delete;
    const std::string& Error() const { return m_serving->m_error; }

private:
    static ProjectScope* g_scope;
    ProjectScope* m_serving = nullptr;  // this, or the scope already open for the project
    ProjectScope* m_outer = nullptr;
    std::unique_ptr<ProjectNames> m_names;
    const ProjectNames* m_outerNames = nullptr;
    ResourceFindFn m_finders[CONSTANT_RESOURCE_KINDS];
    FunctionNameLookups m_lookups;
    int32_t m_constants = 0;
    bool m_bytecode = true;
    bool m_sourcePairs = false;
    std::string m_error;
};
ProjectScope* ProjectScope::g_scope = nullptr;

uint32_t WordAt(const uint8_t* bytes, int32_t index) {
    uint32_t w;
    std::memcpy(&w, bytes + 4 * index, 4);
    return w;
}

// The name a call operand refers to, or empty for one the package cannot
// name; inside a ProjectScope.
std::string FunctionName(const Project& project, int32_t id) {
    if (id >= 0 && id < BuiltinFunctionCount) return BuiltinFunctionTable[id].name;
    const int32_t script = id - VM_FUNCTION_SCRIPT_BASE;
    if (id >= VM_FUNCTION_SCRIPT_BASE && id < VM_FUNCTION_EXTENSION_BASE && size_t(script) < project.scripts.size())
        return project.scripts[size_t(script)].name;
    if (id >= VM_FUNCTION_EXTENSION_BASE) {
        const int32_t extension = id - VM_FUNCTION_EXTENSION_BASE;
        const ExtensionFunction* f = g_names->ExtensionWithId(extension);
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

// The offsets of a code's line ends: a place is then found by a search, not
// by counting the lines before it.
std::vector<size_t> LineEnds(const std::string& text) {
    std::vector<size_t> ends;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) ends.push_back(at);
    return ends;
}

// "file:line: " of a byte offset in a project's code, or "in OWNER: ".
std::string CodePlace(const ProjectCode& c, const std::vector<size_t>& lineEnds, size_t at) {
    const packwriter::Code& code = *c.code;
    if (code.line <= 0 || code.file.empty()) return "in " + c.owner + ": ";
    const size_t end = std::min(code.text.size(), at);
    const int line = code.line + 1 + int(std::lower_bound(lineEnds.begin(), lineEnds.end(), end) - lineEnds.begin());
    return code.file + ":" + std::to_string(line) + ": ";
}
std::string CodePlace(const ProjectCode& c, size_t at) { return CodePlace(c, LineEnds(c.code->text), at); }

// What one pass over the project's code found.
class CodeCheck {
public:
    CodeCheck(const Project& project) : m_project(project) {}

    void Code(const ProjectCode& c) {
        if (c.code->blob || c.code->text.empty()) return;
        m_code = &c;
        m_lineEnds = LineEnds(c.code->text);
        CCode code(c.code->text.c_str(), false);
        // Code that does not compile is the writer's to report, with its own
        // message; a text package's code is compiled only by the runtime, so
        // it is reported here, as the writer reports bytecode.
        if (!code.Compile(c.owner.c_str())) {
            if (m_project.textPackage && m_compileError.empty())
                m_compileError = LocatedCompileError(
                    *c.code, c.owner + " does not compile: " +
                                 (CodeErrorText != nullptr ? CodeErrorText : "the code does not compile"));
            return;
        }
        Walk(code.m_pTree);
    }

    // The first compile error of a text package's code, or the first call
    // with more values than its built-in takes; empty: none.
    const std::string& CompileError() const { return m_compileError.empty() ? m_argumentError : m_compileError; }

    // Every variable read and assigned nowhere, as messages.
    std::vector<std::string> Unassigned(bool asErrors) const {
        std::vector<std::string> messages;
        std::set<std::string> said;
        const std::unordered_set<std::string> known(m_project.knownNames.begin(), m_project.knownNames.end());
        for (const Read& r : m_reads) {
            if (m_assigned.count(r.name) != 0 || said.count(r.name) != 0 || known.count(r.name) != 0) continue;
            said.insert(r.name);
            messages.push_back(r.where + (asErrors ? "" : "warning: ") + r.name +
                               " is read but never assigned (" +
                               (asErrors ? "with strictvariables that is an error" : "it reads 0") + "); assign it, or name it in a \"# known " + r.name + "\" line");
        }
        return messages;
    }
    const std::vector<std::string>& Warnings() const { return m_warnings; }

private:
    struct Read {
        std::string name;
        std::string where;
    };
    const Project& m_project;
    const ProjectCode* m_code = nullptr;
    std::vector<size_t> m_lineEnds;  // of the code being walked
    std::vector<Read> m_reads;
    std::set<std::string> m_assigned;
    std::vector<std::string> m_warnings;
    std::string m_compileError;
    std::string m_argumentError;

    std::string Where(int32_t position) const {
        return CodePlace(*m_code, m_lineEnds, size_t(std::max(position, 0)));
    }

    void Walk(const CodeNode* node) {
        if (node == nullptr) return;
        switch (node->kind) {
            case TOKEN_VAR:
            case TOKEN_GLOBALVAR:
                return;  // declarations: their children are names, not reads
            case NODE_ASSIGN:
                // "n += 1" reads n first: only a plain "=" assigns a variable never set.
                if (node->count == 2 && node->id == TOKEN_ASSIGN) {
                    const CodeNode& target = node->children[0];
                    if (target.kind == NODE_VARIABLE || target.kind == NODE_SIMPLE_VARIABLE) {
                        m_assigned.insert(Code_Variable_GetName(target.id));
                        AlarmIndex(&target);
                        for (int32_t i = 0; i < target.count; ++i) Walk(&target.children[i]);
                    } else {
                        Walk(&target);
                    }
                    Walk(&node->children[1]);
                    return;
                }
                break;
            case NODE_VARIABLE:
            case NODE_SIMPLE_VARIABLE:
                // Built-in variables have ids below the first game variable's.
                if (node->id >= 100000) m_reads.push_back({Code_Variable_GetName(node->id), Where(node->position)});
                AlarmIndex(node);
                break;
            case NODE_CALL:
                Call(node);
                break;
            default:
                break;
        }
        for (int32_t i = 0; i < node->count; ++i) Walk(&node->children[i]);
    }

    // A constant index outside alarm's twelve is legal and reaches alarm 0.
    void AlarmIndex(const CodeNode* node) {
        if (node->count != 2 || node->id >= 100000) return;
        const char* name = Code_Variable_GetName(node->id);
        if (name == nullptr || std::strcmp(name, "alarm") != 0) return;
        const CodeNode& index = node->children[1];
        if (index.kind != NODE_CONSTANT || index.value.kind != VALUE_REAL) return;
        const double element = std::trunc(index.value.real);
        if (element >= 0 && element <= 11) return;
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", index.value.real);
        m_warnings.push_back(Where(node->position) + "warning: alarm[" + text +
                             "] is alarm 0 (alarms are 0 to 11)");
    }

    // Built-ins registered for any count that bound it themselves: the
    // compiler lets every count pass, and a call outside the routine's rule
    // fails only when it runs. The rule is the runtime's own.
    void ArgumentCount(const CodeNode* node, const std::string& name) {
        const BuiltinCounts* counts = Code_Function_GetCounts(node->id);
        if (counts == nullptr || !m_argumentError.empty()) return;
        const BuiltinCounts& rule = *counts;
        // A count tied to a value is judged when the call gives that value as a constant.
        std::vector<VMValue> values(size_t(std::max(node->count, 0)));
        const VMValue* args = nullptr;
        if (rule.countArgument >= 0 && rule.countArgument < node->count) {
            const CodeNode& tie = node->children[rule.countArgument];
            if (tie.kind == NODE_CONSTANT) {
                VMValue& v = values[size_t(rule.countArgument)];
                if (tie.value.kind == VALUE_INT32 && tie.stackType == VT_BOOL) Value_SetReal(&v, tie.value.v32 != 0);
                else v = tie.value;  // borrowed: never freed here
                args = values.data();
            }
        }
        if (Arg_CountFits(rule, node->count, args)) return;
        std::string where = Where(node->position);
        if (where.rfind("in ", 0) != 0) where += "in " + m_code->owner + ": ";
        const bool bounded = rule.most < FUNCTION_MAX_ARGUMENTS;
        std::string takes = bounded && rule.least == rule.most ? CountOf(rule.least, "value")
                            : bounded && rule.least > 0
                                ? std::to_string(rule.least) + " to " + CountOf(rule.most, "value")
                            : bounded ? "at most " + CountOf(rule.most, "value")
                                      : "at least " + CountOf(rule.least, "value");
        std::string when;
        if (args != nullptr && node->count >= rule.least && node->count <= rule.most) {
            const int32_t value = Arg_Int(args, rule.countArgument);
            takes = CountOf(int64_t(value) + rule.beyond, "value");
            when = " when value " + std::to_string(rule.countArgument + 1) + " is " + std::to_string(value);
        }
        m_argumentError = where + name + " takes " + takes + when + ", not " + std::to_string(node->count) +
                          (rule.refusal != nullptr
                               ? " (run, the call does nothing but report \"" + std::string(rule.refusal) + "\")"
                               : " (run, the call does nothing)");
    }

    void Call(const CodeNode* node) {
        const std::string name = FunctionName(m_project, node->id);
        // variable_global_set ("name", ...) and its kin assign by name.
        if (name.rfind("variable_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, "_set") == 0)
            for (int32_t i = 0; i < node->count; ++i)
                if (node->children[i].kind == NODE_CONSTANT && node->children[i].value.kind == VALUE_STRING &&
                    node->children[i].value.str != nullptr)
                    m_assigned.insert(node->children[i].value.str);
        ArgumentCount(node, name);
        static const char* kPlays[] = {"audio_play_sound", "audio_play_sound_on", "audio_play_sound_at",
                                       "audio_play_music"};
        if (!m_project.options.audioEngine && std::find(std::begin(kPlays), std::end(kPlays), name) != std::end(kPlays))
            m_warnings.push_back(Where(node->position) + "warning: " + name +
                                 " plays nothing in a game without the audio engine (add \"audioengine\", or play "
                                 "with sound_play)");
    }
};

// A writer's name that a resource takes, or that code assigns, is an error:
// the code would read the resource or fail to compile.
bool CheckWriterNames(const Project& project, std::string* error) {
    std::set<std::string> names;
    for (const auto& c : WriterConstants(project)) names.insert(c.first);
    auto clash = [&](const char* kind, const std::string& name) {
        if (names.count(name) == 0) return false;
        *error = "the " + std::string(kind) + " " + name + " takes a name the writer gives game code; rename it";
        return true;
    };
    auto list = [&](const char* kind, const auto& resources) {
        for (const auto& r : resources)
            if (clash(kind, r.name)) return true;
        return false;
    };
    if (list("sprite", project.sprites) || list("background", project.backgrounds) || list("font", project.fonts) ||
        list("sound", project.sounds) || list("path", project.paths) || list("script", project.scripts) ||
        list("object", project.objects) || list("room", project.rooms) || list("timeline", project.timelines))
        return false;
    for (const ProjectCode& c : ProjectCodes(project)) {
        const std::string& t = c.code->text;
        for (const CodeWord& word : CodeWords(t)) {
            if (names.count(word.name) == 0 || (word.at > 0 && t[word.at - 1] == '.')) continue;
            // Assigned: the word followed by an assignment operator.
            const size_t after = t.find_first_not_of(" \t", word.at + word.name.size());
            if (after == std::string::npos) continue;
            const bool assign = (t[after] == '=' && (after + 1 >= t.size() || t[after + 1] != '=')) ||
                                (after + 1 < t.size() && t[after + 1] == '=' && std::strchr("+-*/|&^", t[after]));
            if (assign) {
                *error = CodePlace(c, word.at) + word.name +
                         " is the writer's name for a code and cannot be assigned; rename the variable";
                return false;
            }
        }
    }
    return true;
}

// A script named like a built-in routine takes its calls: the compiler and
// the runtime's loader both look a name up among the scripts first.
void ScriptsNamedLikeBuiltins(const Project& project, std::vector<std::string>* warnings) {
    std::set<std::string> builtins;
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i) builtins.insert(BuiltinFunctionTable[i].name);
    for (const Script& script : project.scripts) {
        if (builtins.count(script.name) == 0) continue;
        const packwriter::Code& code = script.code;
        const std::string where = code.line > 0 && !code.file.empty()
                                      ? code.file + ":" + std::to_string(code.line) + ": "
                                      : "in script " + script.name + ": ";
        warnings->push_back(where + "warning: script " + script.name + " takes the name of a built-in routine: every " +
                            script.name + "(...) call runs the script, never the built-in; rename the script");
    }
}

// An alarm event past the twelve alarms never runs, nor does an event whose
// number the game refuses to load.
bool CheckEventNumbers(const Project& project, std::string* error) {
    for (const Object& object : project.objects)
        for (const Event& event : object.events) {
            const std::string number = std::to_string(event.number);
            if (event.kind == 2 && (event.number < 0 || event.number > 11))
                *error = "object " + object.name + ": event alarm " + number + " never runs (alarms are 0 to 11)";
            else if (event.collisionWith.empty() && (event.number < 0 || event.number > kEventNumberLimit))
                *error = "object " + object.name + ": event " + std::to_string(event.kind) + " " + number +
                         " never runs (event numbers are 0 to " + std::to_string(kEventNumberLimit) +
                         "; the game would not load the package)";
            if (!error->empty()) return false;
        }
    return true;
}

// Keys run their keyboard, key press and key release events up to key 128
// only: an event for a higher key (vk_lshift is 160) runs only when code
// performs it, so it is said, not refused.
void KeyEventsPastTheKeys(const Project& project, std::vector<std::string>* warnings) {
    static const char* const kKinds[] = {"keyboard", "keypress", "keyrelease"};
    for (const Object& object : project.objects)
        for (const Event& event : object.events) {
            const int kind = event.kind == 5 ? 0 : event.kind == 9 ? 1 : event.kind == 10 ? 2 : -1;
            if (kind < 0 || event.number <= kHighestKeyEvent || event.code.empty()) continue;
            const std::string what = std::string("event ") + kKinds[kind] + " " + std::to_string(event.number);
            const std::string line = std::to_string(event.code.line);
            const std::string where = event.code.line <= 0          ? std::string()
                                      : event.code.file.empty() ? "line " + line + ": "
                                                                : event.code.file + ":" + line + ": ";
            warnings->push_back(where + "warning: object " + object.name + ": " + what +
                                " never runs from the keyboard: keys run their events up to key " +
                                std::to_string(kHighestKeyEvent) +
                                " only (event_perform or event_perform_object can still run it)");
        }
}

// Without script text the compiler's tables are not needed: a project of
// ready-made code leaves them as they were.
bool HasScriptText(const std::vector<ProjectCode>& codes) {
    return std::any_of(codes.begin(), codes.end(),
                       [](const ProjectCode& c) { return !c.code->blob && !c.code->text.empty(); });
}

}  // namespace

bool CheckProjectCode(const Project& project, std::vector<std::string>* warnings, std::string* error) {
    if (!CheckWriterNames(project, error) || !CheckEventNumbers(project, error)) return false;
    const std::vector<ProjectCode> codes = ProjectCodes(project);
    if (!HasScriptText(codes)) return KeyEventsPastTheKeys(project, warnings), true;
    ProjectScope scope(project);
    if (!scope.Error().empty()) {
        *error = scope.Error();
        return false;
    }
    CodeCheck check(project);
    for (const ProjectCode& c : codes) check.Code(c);
    if (!check.CompileError().empty()) {
        *error = check.CompileError();
        return false;
    }
    const bool strict = project.options.uninitialisedAreErrors;
    std::vector<std::string> unassigned = check.Unassigned(strict);
    if (strict && !unassigned.empty()) {
        *error = unassigned.front();
        return false;
    }
    *warnings = check.Warnings();
    warnings->insert(warnings->end(), unassigned.begin(), unassigned.end());
    ScriptsNamedLikeBuiltins(project, warnings);
    KeyEventsPastTheKeys(project, warnings);
    return true;
}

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
    // The runner ends a game without rooms as it starts, without a word.
    if (project.rooms.empty()) {
        *error = "the project has no room: the game would end as soon as it starts; add a room";
        return false;
    }
    std::vector<std::string> warnings;
    // One scope for the check and every compile of the write.
    std::optional<ProjectScope> scope;
    if (HasScriptText(ProjectCodes(project))) scope.emplace(project);
    if (!CheckProjectCode(project, &warnings, error) || !Write(project, DefaultCompiler(project), out, error))
        return false;
    out->warnings = std::move(warnings);
    // A sweep over many writer-made games collects what the writer let pass.
    if (const char* log = std::getenv("LARKSPIRE_PACK_WARNINGS"); log != nullptr && log[0] != '\0') {
        std::ofstream file(log, std::ios::app);
        for (const std::string& w : out->warnings) file << project.name << ": " << w << "\n";
    }
    return true;
}

}  // namespace packwriter
