/*
 * Carries one game run from early set-up to final release. InitRunner prepares the subsystems,
 * StartRunner reads the package, opens the window and starts graphics and the virtual machine, and
 * DoTheWork loads, prepares and starts the game. RegisterBuiltinFamilies walks the table from
 * BuiltinFamilies to log and register the script routines. StopInputAndSound and ShutdownRunner
 * take things down at the end. These functions share state through globals of other modules, so
 * their call order is what keeps them correct.
 */
#include "Larkspire.h"

#include <cstdio>
#include <cstdlib>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Services.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Overlay.h"
#include "Files/Debug/Profiler.h"
#include "Files/Debug/Win32/InputQueryM.h"
#include "Files/Function/Function_BufferAsync.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Game.h"
#include "Files/Function/Function_IAP.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Function/Function_Services.h"
#include "Files/Graphics/Graphics_Services.h"
#include "Files/Graphics/Graphics_VertexBuilder.h"
#include "Files/Graphics/Graphics_Shader.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/Networking/Http.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Platform/Timing.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Run/Run_Load.h"
#include "Files/Run/Run_Score.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sound/Sound_Services.h"
#include "Files/Sprite/Resource_Services.h"
#include "Files/Background/Background_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Steam/Steam_Main.h"
#include "Files/Support/Support_CRC32.h"
#include "Files/Support/Support_DLL.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3DX/D3DXShader.h"
#include "Shim/Win32/Win32Shim.h"
#include "Win32/LarkspireM.h"

namespace {

// The text goes through "%s", so a percent sign in a step name or family label is printed and not
// read as a format. DebugConsole is used without a check and must be set before the first call.
void Log(const char* step) { DebugConsole->Output("%s", step); }

// Passes the global flag by address, so the decision may also switch g_RemoteDebuggerWanted on,
// even though this function only seems to ask.
void StartDebugServer() {
    if (!Runner_WantsDebugServer(Package_DebugByte(), g_DebugMode, &g_RemoteDebuggerWanted)) return;
    Debug_StartServer();
    // Power saving is turned off only when a server exists after the call; otherwise the setting
    // is left as it was.
    if (g_DebugServer != nullptr) OS_PowerSaveEnable(false);
}

}  // namespace

// With debugByte 1 the answer is false and *remoteWanted stays untouched. With debugByte 0 and
// debugMode false the flag becomes true and so does the answer. With debugByte 0 and debugMode
// true the flag is returned as the caller set it.
bool Runner_WantsDebugServer(int debugByte, bool debugMode, bool* remoteWanted) {
    if (debugByte != 0) return false;
    if (!debugMode) *remoteWanted = true;
    return *remoteWanted;
}

// Must run before StartRunner. The built-in images are handed over first, and window messages are
// pumped only once every subsystem here has been set up.
void InitRunner() {
    int imagesSize = 0;
    const unsigned char* images = EmbeddedImages_BuiltinTable(&imagesSize);
    EmbeddedImages_Set(images, imagesSize);
    Timing_Init();
    InitWindowsControls();
    InitCRC32Table();
    TempDirectory_Init();
    GR_Set_Circle_Precision(24);
    Code_Constant_RegisterBuiltins();
    GR_View_Clear_All();
    Particle_Clear();
    Run_Init();
    Overlay_Reset();
    Overlay_InstallHooks();
    InputQueryM_Install();
    Audio_PreInit();
    Variable_BuiltIn_Init();
    Path_Init();
    Score_Init();
    Run_ClearPendingLists();
    ProcessMessages();
}

// Returns nothing: a failure goes out through Runner_ReportFailure, so the caller cannot tell from
// this call whether the game is running.
void StartRunner() {
    RunnerLoadGame();
    Log("Get Resolution\n");
    // Needs the package from RunnerLoadGame, and comes before the window because the width and
    // height passed to Window_Create are read from the package.
    Package_HeaderPass(Package_Start(), Package_Size());
    // The device opens on its own thread while the window is made. Begun
    // before the header pass, its loading of libraries held up the pass's own.
    Sound_OpenDeviceInBackground();
    if (g_ConsoleSinks.echoToStdout) {
        const char* saves = GetSaveDirectory();
        std::printf("larkspire %s: running %s (saves in %s)\n", Larkspire_Version(), g_GameFileName,
                    saves ? saves : "no save folder: the package names no game");
        // Standard output is usually block-buffered when it goes to a pipe or file; the flush
        // makes the line appear now and not at exit.
        std::fflush(stdout);
    }
    Log("Create Window\n");
    Window_Create(Package_WindowWidth(), Package_WindowHeight());
    // Only a notice: start-up carries on without a display, and Graphics_Startup below decides
    // whether that is fatal.
    if (g_ConsoleSinks.errorsToStderr && !Shim_HaveDisplay()) {
        std::fputs("larkspire: no display: the game runs off-screen (set DISPLAY, or run it under xvfb-run, to see "
                   "it)\n", stderr);
        std::fflush(stderr);
    }
    Log("Init Graphics\n");
    if (!Graphics_Startup()) {
        Runner_ReportFailure("Failed to start the graphics", "no display could be read to start graphics on",
                             kExitPrepareFailed);
        // Leaves before input, the virtual machine and DoTheWork are started.
        return;
    }
    Log("IO Init\n");
    IO_Init();
    Log("Process Messages\n");
    ProcessMessages();
    Log("Start Frame\n");
    GR_D3D_Start_Frame();
    Log("Part Create Textures\n");
    Particle_CreateTextures();
    Log("Debug Init Remote Interface\n");
    Debug_InitRemoteInterface();
    Log("VM Init\n");
    VMInit();
    StartDebugServer();
    Log("Create Score Form\n");
    Log("Create Load Form\n");
    Log("Create Error Form\n");
    ErrorForm_Init();
    Log("Do The Work\n");
    // The result is dropped here.
    DoTheWork();
}

// Each stage runs only if the one before succeeded. The fixed seed gives rand() the same sequence
// on each run until something reseeds it.
bool DoTheWork() {
    // The C library's generator, not the game's own.
    std::srand(2101988);
    if (!LoadGameData()) {
        Log("Failed to load the game\n");
        Runner_ReportFailure("Failed to load the game", Package_LoadFailure(), kExitLoadFailed);
        return false;
    }
    Variable_Global_Init();
    Log("PrepareGame()\n");
    // Unlike a load failure, a false result is passed up without a report from here.
    if (!PrepareGame()) return false;
    Log("Run_Start\n");
    Run_Start();
    return true;
}

// Separate from ShutdownRunner, which does not call it.
void StopInputAndSound() {
    IO_Shutdown();
    SoundHardware::Quit();
}

// Order matters: scores are saved before Score_Free, instances go before the objects, and shaders
// and textures are released before GR_D3D_Shutdown, with the window destroyed after that.
void ShutdownRunner() {
    PlatformServices_Shutdown();
    IAP_Reset();  // the products and purchases a game registered go with it
    Debug_ShutdownServer();
    Network_Shutdown();
    Http_Shutdown();
    BufferAsync_Reset();
    Steam_Shutdown();
    Score_SaveOnExit();
    Score_Free();
    Extension_Clear();
    DLLFunctionArray_SetLength(0);  // the libraries stay loaded to the end
    Code_Constant_Free();
    Code_Function_Free();
    Code_FreeArgumentSlots();
    Motion_FreeGrids();
    Room_FreeAll();
    Instance_DeleteAll();
    Run_FreePersistentCopies();
    Object_FreeAll();
    Particle_Shutdown();
    Sprite_Shutdown();
    TempDirectory_Delete();
    Vertex_FreeAll();  // buffers refer to formats
    VertexFormat_FreeAll();
    Overlay_LogFPSStats();
    Background_Shutdown();
    GR_Texture_FreeAll();
    Script_Shutdown();
    Variable_Shutdown();
    Font_Shutdown();
    GR_Font_Release();
    File_CloseAll();
    TimeLine_Shutdown();
    Package_Free();
    Sound_FreeAll();
    CProfiler::Shutdown();
    Shader_FreeAll();
    Shim_D3DXStopCompilerHelper();
    GR_D3D_Shutdown();
    Overlay_RemoveHooks();
    InputQueryM_Remove();
    Window_Destroy();
    ShutdownGdiplus();
}

// The table is static, so the pointer stays valid for the whole run and must not be freed; *count
// is always written, so count must not be null.
const BuiltinFamily* BuiltinFamilies(size_t* count) {
    // A label goes to the debug console before the registrations under it;
    // the title names the family in the routines' reference.
    static const BuiltinFamily kFamilies[] = {
        {"HighScore..", nullptr, Score_LoadOnStart},
        {"Game..", "Instances, motion and collisions", InitGameFunctions},
        {"Math..", "Maths, random numbers, strings and arrays", InitMathFunctions},
        {"Graphic..", "Drawing, surfaces, tiles and the window", InitGraphicsFunctions},
        {"Action..", "Actions", InitActionFunctions},
        {"File..", "Files, INI documents and the registry", InitFileFunctions},
        {"Resource..", "Resources", InitResourceFunctions},
        {"Interaction..", "Input, dialogs, highscores and splash screens", InitInteractionFunctions},
        {"3D..", "3D drawing and models", InitD3DFunctions},
        {"Particle..", "Particles and effects", InitParticleFunctions},
        {"Misc..", "Events, variables, dates and external libraries", InitMiscFunctions},
        {"DS..", "Data structures", InitDSFunctions},
        {"Sound..", "Sound and audio", InitSoundFunctions},
        {"Physics..", "Physics", InitPhysicsFunctions},
        {"Gamepad..", "Gamepads", InitGamepadFunctions},
        {"Buffers..", "Buffers", InitBufferFunctions},
        {nullptr, "Vertex buffers", InitVertexFunctions},
        {"Networking..", "Networking", InitNetworkingFunctions},
        {"Shaders..", "Shaders", InitShaderFunctions},
        {nullptr, "Vertex formats", InitVertexFormatFunctions},
        {nullptr, "Store services", InitSteamFunctions},
        {nullptr, "Push notifications", InitPushFunctions},
        {"Ulox..", "Platform services, achievements, purchases, social and advertising", InitUloxFunctions},
        {nullptr, "Windows 8 store", InitWin8Functions},
    };
    *count = sizeof kFamilies / sizeof kFamilies[0];
    return kFamilies;
}

void RegisterBuiltinFamilies() {
    // About as many as the families register: one allocation, not a growth per 500.
    Code_Function_Reserve(2000);
    size_t count = 0;
    const BuiltinFamily* families = BuiltinFamilies(&count);
    for (size_t i = 0; i < count; ++i) {
        // A null label logs nothing, so the "Vertex buffers" routines register under the
        // "Buffers.." line before them.
        if (families[i].label) Log(families[i].label);
        families[i].init();
    }
    Log("Fini\n");
}

// Passes the same switch to both grids and vertex buffers, so the two never differ through this
// call.
void Runner_SetReleaseMode(bool release) {
    DS_Grid_SetReleaseMode(release);
    Vertex_SetReleaseMode(release);
}
