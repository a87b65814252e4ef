// The package loader's two passes over damaged packages, and the making of
// the code objects that follows them: either the input itself, or patches
// applied to packages the package writer made (hand-assembled code, code
// compiled from script text, and a text package).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_LoadServices.h"
#include "Files/Script/Script_Main.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

struct Stopped {};

std::vector<std::string> g_seeds;

// A small game whose code the compiler made.
std::string CompiledSeed() {
    packwriter::Project p;
    std::string error;
    packwriter::ParseProject(R"(constant LIVES 3
script scr_add:
    return argument0 + argument1;
object obj_a
    event create:
        globalvar g;
        g = scr_add(1, "two");
        with (obj_a) hp = LIVES;
    event step:
        if (hp > 0) hp -= 1; else instance = noone;
timeline tl
    moment 2:
        s = "moment";
path pth
    point 1 2
room rm
)",
                             &p, &error);
    packwriter::Output out;
    packwriter::WriteCompiled(p, &out, &error);
    return out.package;
}

std::string Seed(bool text, int version) {
    packwriter::Project p;
    p.version = version;
    p.textPackage = text;
    p.options.constants = {{"LIVES", "3"}};
    packwriter::CodeBuilder code;
    code.PushVariable("a").PushString("s").Call("helper", 1).PopVariable("b", -5).Line(3);
    packwriter::CodeBuilder helper;
    helper.PushShort(2).Return();
    if (text) {
        p.scripts.push_back({"main", {"a = 1;", {}}});
        p.scripts.push_back({"helper", {"return 2;", {}}});
    } else {
        p.scripts.push_back({"main", {"", code.Blob()}});
        p.scripts.push_back({"helper", {"", helper.Blob()}});
    }
    packwriter::Object o;
    o.name = "obj";
    p.objects.push_back(o);
    packwriter::Room r;
    r.name = "room";
    r.backgrounds.resize(2);
    r.viewList.resize(1);
    r.instances.resize(2);
    for (auto& in : r.instances) in.object = "obj";
    r.tiles.resize(2);
    p.rooms.push_back(r);
    p.extraChunks = {{"TPAG", std::string(4, '\0')}};
    packwriter::Output out;
    std::string error;
    packwriter::Write(p, {}, &out, &error);
    return out.package;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("XDG_DATA_HOME", "/tmp/larkspire-fuzz-data", 1);
    Shim_SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return SHIM_IDOK; });
    Shim_SetExitProcessHook([](int) { throw Stopped{}; });
    Shim_SetErrorDialogHook([](const std::string&, bool) { return 0; });
    g_seeds = {Seed(false, 13), Seed(false, 8), Seed(true, 10), Seed(false, 7), CompiledSeed()};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string package;
    if (size >= 4 && std::memcmp(data, "FORM", 4) == 0) {
        package.assign(reinterpret_cast<const char*>(data), size);
    } else {
        // First byte picks a seed; then (offset, value) patches of 4 bytes each.
        package = g_seeds[size ? data[0] % g_seeds.size() : 0];
        for (size_t at = 1; at + 4 <= size; at += 4) {
            size_t offset = (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % package.size();
            package[offset] = char(data[at + 3]);
        }
    }
    auto* block = static_cast<unsigned char*>(MEM_ALLOC(package.size() ? package.size() : 1));
    std::memcpy(block, package.data(), package.size());
    try {
        Package_HeaderPass(block, int(package.size()));
        // The code objects are made (or compiled, for text) as preparation makes them.
        if (Package_MainPass(Package_Start(), Package_Size())) {
            Script_Prepare();
            TimeLine_Prepare();
            Object_Prepare();
        }
    } catch (const Stopped&) {
    }
    Object_FreeAll();
    Room_FreeAll();
    Script_Clear();
    Package_Free();
    Code_Function_Free();  // the header pass registers the built-ins again each time
    return 0;
}
