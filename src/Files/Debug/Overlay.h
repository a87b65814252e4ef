// The runner overlay drawn over every frame in screen pixels: timing markers,
// the frame-rate bar with its counters, the hidden panel and its click
// sequences, and the frame-rate statistics behind fps_real.
#pragma once

#include <cstdint>

// Bits of g_OverlayFlags.
constexpr int OVERLAY_PANEL = 1;
constexpr int OVERLAY_FPS = 2;
constexpr int OVERLAY_FPS_TOGGLE = 8;
constexpr int OVERLAY_AUDIO_DEBUG = 16;  // set by "-audiodebug", read nowhere

constexpr int OVERLAY_MAX_MARKERS = 1024;
constexpr int OVERLAY_MAX_DEPTH = 20;

struct OverlayMarker {
    int64_t start, end;  // microseconds
    uint32_t colour;     // 0xAABBGGRR
    const char* name;
};

// Puts the overlay's frame hooks into the drawing core (start-up) and takes
// them out again (shutdown).
void Overlay_InstallHooks();
void Overlay_RemoveHooks();

void Overlay_Init();
void Overlay_BeginFrame();
void Overlay_MarkBegin(uint32_t colour, const char* name);
void Overlay_MarkEnd();
void Overlay_Draw();
void Overlay_BeginDraw();
void Overlay_EndDraw();
void Overlay_LogFPSStats();
// Frees the font texture; the device is about to go.
void Overlay_Shutdown();

void Overlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int count);
void Overlay_DrawTextFormatted(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Overlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Overlay_DrawTextCentredAt(float y, int width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Overlay_DrawTextCentred(float y, uint32_t outline, uint32_t colour, const char* text);
// Sum of the glyph advances of the text.
int Overlay_TextWidth(const char* text);

float Overlay_GetLastFPS();

// A marker open for the length of a scope.
struct OverlayMarkScope {
    OverlayMarkScope(uint32_t colour, const char* name) { Overlay_MarkBegin(colour, name); }
    ~OverlayMarkScope() { Overlay_MarkEnd(); }
    OverlayMarkScope(const OverlayMarkScope&) = delete;
    OverlayMarkScope& operator=(const OverlayMarkScope&) = delete;
};

// Inspection for the debug windows and tests.
int Overlay_GetMarkerCount();
int Overlay_GetDepth();
const OverlayMarker* Overlay_GetMarker(int index);
void Overlay_GetStats(int* minimum, int* maximum, int* average, int* frames);
int Overlay_GetClickState();
// Feeds one click in screen pixels to sequence 0 (open the panel) or 1 (show
// the toggle); true when that click completes it.
bool Overlay_MatchClick(int x, int y, int sequence);
// A cell of a click sequence, so tests can walk it: column, row.
int Overlay_SequenceLength(int sequence);
void Overlay_SequenceCell(int sequence, int step, int* column, int* row);
// Puts statistics, markers and the click state back to a fresh run.
void Overlay_Reset();
