// The room's frame drawn headless: depth order of instances, particle
// systems and tiles, views and their ports, the pre- and post-draw clears,
// the GUI pass, an unbalanced surface stack, and views following instances.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Views.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Option/CommandLine.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/D3D9/D3D9Shim.h"
#include "support/ConsoleCapture.h"
#include "support/ModelFixture.h"
#include "support/NoWindow.h"

namespace {

constexpr int W = 64, H = 64;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// An untextured rectangle in the current projection.
void Rect(float x1, float y1, float x2, float y2, uint32_t argb) {
    auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 6));
    const float c[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y1}, {x2, y2}, {x1, y2}};
    for (int i = 0; i < 6; ++i) v[i] = VertexXYZC{c[i][0], c[i][1], 0, argb};
}

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
bool Near(uint32_t got, uint32_t want) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(Channel(got, s) - Channel(want, s)) > 2) return false;
    return true;
}

class RoomDraw : public testsupport::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        g_RenderStateManager.SetDefaults();
        g_GraphicsSettings = GraphicsSettings{};
        g_DisplayState = DisplayState{};
        g_GR_3DMode = false;
        m_window = Shim_CreateGameWindow("room", W, H, false);
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        ASSERT_TRUE(GR_D3D_Init(m_window, W, H, 0));
        ASSERT_TRUE(GR_D3D_Start_Frame());
        g_Run_AppSurface = RunAppSurface{};
        Room_InitDrawGlobals();
        GR_View_Clear_All();
        GR_Window_Set_Colour(0x0000FF);  // red
        m_dialogs = g_ErrorDialogs;
        g_ErrorDialogs = false;
        // One particle system, drawn only when a test gives it a depth: a blue square.
        int imagesSize = 0;
        const unsigned char* images = EmbeddedImages_BuiltinTable(&imagesSize);
        EmbeddedImages_Set(images, imagesSize);
        Particle_Clear();
        Particle_CreateTextures();
        m_particles = ParticleSystem_Create();
        ParticleSystem_AutomaticDraw(m_particles, false);
        const int32_t square = ParticleType_Create();
        ParticleType_Shape(square, 2);
        ParticleType_Size(square, 0.3f, 0.3f, 0, 0);
        ParticleType_Colour1(square, 0xFF0000);
        Particle_Create(m_particles, 8, 8, square, 1);
        g_Run_Room->m_width = W;
        g_Run_Room->m_height = H;
        g_Run_Room->m_colour = 0;  // black
        g_Run_Room->m_showColour = true;
    }
    void TearDown() override {
        if (m_window) {
            Particle_Shutdown();
            while (GR_Surface_Stack_Depth() > 0) GR_Surface_Reset_Target();
            GR_D3D_Finish_Frame(false);
            g_Run_Room->ClearTiles();
            for (RoomView* v : g_Run_Room->m_pViews) *v = RoomView{};
            Background_Shutdown();
            GR_Surface_Free_All();
            GR_D3D_Shutdown();
            GR_Texture_Free_All();
            Shim_DestroyGameWindow(m_window);
            g_ErrorDialogs = m_dialogs;
        }
        g_Run_AppSurface = RunAppSurface{};
        g_Run_CursorSprite = -1;
        Room_InitDrawGlobals();
        GR_View_Clear_All();
        g_RenderStateManager.SetDefaults();
        g_GraphicsSettings = GraphicsSettings{};
        ModelFixture::TearDown();
    }

    // The back buffer's pixel as 0xAARRGGBB.
    static uint32_t Screen(int x, int y) {
        Batch_Flush();
        int w = 1, h = 1;
        uint8_t* block = D3D_ReadScreenPixels(W, H, x, y, &w, &h);
        if (!block) return 0xDEADBEEF;
        uint32_t p;
        std::memcpy(&p, block, 4);
        MemoryManager::Free(block);
        return p;
    }

    // An object whose draw event (8, number) paints a rectangle.
    int32_t Painter(const char* name, int number, float x1, float y1, float x2, float y2, uint32_t argb) {
        const int32_t obj = Object(name);
        Code(obj, EVENT_DRAW, number, name, [=](CInstance*, CInstance*) { Rect(x1, y1, x2, y2, argb); });
        return obj;
    }
    // A tile over the whole of a new one-colour background.
    void Tile(float depth, int size, uint32_t colour) {
        const int bg = Background_AddNew();
        Background_Get(bg)->CreateColour(size, size, colour, true);
        RoomTile t;
        t.background = bg;
        t.width = t.height = size;
        t.depth = depth;
        g_Run_Room->AddTile(t);
    }
    static RoomView* View(int index) {
        RoomView* v = g_Run_Room->m_pViews[index];
        *v = RoomView{};
        v->visible = true;
        return v;
    }

    void* m_window = nullptr;
    void SetParticleDepth(float depth) {
        ParticleSystem_Depth(m_particles, depth);
        ParticleSystem_AutomaticDraw(m_particles, true);
    }
    bool m_dialogs = true;
    int32_t m_particles = -1;
};

TEST_F(RoomDraw, InstancesParticleSystemsAndTilesInterleaveByDepth) {
    struct Case {
        float instance, particles, tile;
        uint32_t last;  // the colour drawn last
    } cases[] = {
        {0, 0, 0, kRed},       // equal depth: instance, particle system, tile
        {0, 0, 10, kBlue},     // the tile behind both
        {0, 10, 0, kRed},
        {0, 10, 10, kGreen},   // particle system then tile, both behind
        {-5, 0, 0, kGreen},    // the instance in front
        {10, 0, 20, kBlue},
    };
    const int32_t obj = Painter("obj_green", 0, 0, 0, 16, 16, kGreen);
    CInstance* inst = Instance(obj);
    for (const Case& c : cases) {
        inst->i_depth = c.instance;
        SetParticleDepth(c.particles);
        g_Run_Room->ClearTiles();
        Tile(c.tile, 16, 0x0000FF);
        Room_Draw();
        EXPECT_TRUE(Near(Screen(8, 8), c.last))
            << c.instance << " " << c.particles << " " << c.tile << ": " << std::hex << Screen(8, 8);
        // The rest of the window shows the room colour.
        EXPECT_TRUE(Near(Screen(40, 40), kBlack));
    }
}

TEST_F(RoomDraw, ADrawEventThatDeletesTheTilesStillToComeEndsThePassCleanly) {
    const int32_t obj = Object("sweeper");
    Code(obj, EVENT_DRAW, 0, "sweep", [](CInstance*, CInstance*) {
        g_Run_Room->ClearTiles();
        Rect(0, 0, 16, 16, kGreen);
    });
    Instance(obj);
    Tile(10, 16, 0xFF0000);  // behind: drawn first
    Tile(-10, 16, 0x0000FF);  // in front: gone before its turn
    Tile(-20, 16, 0x0000FF);
    Room_Draw();
    EXPECT_TRUE(Near(Screen(8, 8), kGreen));
    EXPECT_EQ(g_Run_Room->m_tileCount, 0);
}

TEST_F(RoomDraw, WithoutTilesOrParticlesInstancesDrawFromTheDeepestAndSpritesDrawThemselves) {
    const int32_t front = Painter("front", 0, 0, 0, 8, 8, kGreen);
    const int32_t back = Painter("back", 0, 0, 0, 16, 16, kBlue);
    CInstance* a = Instance(front);
    CInstance* b = Instance(back);
    a->i_depth = -1;
    b->i_depth = 5;
    // The active list runs in ascending depth: the front first.
    Room_Draw();
    EXPECT_TRUE(Near(Screen(4, 4), kGreen));
    EXPECT_TRUE(Near(Screen(12, 12), kBlue));
    // An invisible instance is passed over.
    a->i_visible = false;
    Room_Draw();
    EXPECT_TRUE(Near(Screen(4, 4), kBlue));
}

TEST_F(RoomDraw, ANegativeImageIndexPicksTheFrameByHowTheSpriteIsDrawn) {
    // Two 8 x 8 frames: 0 green, 1 blue. Frame -1 wraps to 1.
    CSprite* s = Sprite(0, {2, 0, 0, 7, 7, 0, 0, false});
    ASSERT_NE(s, nullptr);
    s->m_numBitmaps = 2;
    s->m_bitmaps = new CBitmap32*[2];
    for (int f = 0; f < 2; ++f) {
        s->m_bitmaps[f] = CBitmap32::CBitmap32_Fill(8, 8, 0);
        uint32_t* px = s->m_bitmaps[f]->GetData().pixels;
        for (int k = 0; k < 64; ++k) px[k] = f == 0 ? kGreen : kBlue;
    }
    s->ComputeCollisionRadius();
    s->InitTexture();
    s->InitLocalTPE();
    CInstance* inst = Instance(Object("plain"));
    inst->SetSpriteIndex(0);
    struct Case {
        float xscale;
        bool tile;       // a tile behind makes the interleaved pass
        uint32_t shown;  // at (4, 4)
    } const cases[] = {
        {1, false, kGreen},  // plain draw, instances alone: truncated to 0
        {1, true, kBlue},    // plain draw, interleaved: rounded down to -1
        {2, false, kGreen},  // extended draw: the index as a frame number, 0
        {2, true, kGreen},
    };
    for (const Case& c : cases) {
        inst->SetImageScaleX(c.xscale);
        inst->i_imageindex = -0.5;
        g_Run_Room->ClearTiles();
        if (c.tile) Tile(10, 16, 0x0000FF);
        Room_Draw();
        EXPECT_TRUE(Near(Screen(4, 4), c.shown)) << c.xscale << " " << c.tile << ": " << std::hex << Screen(4, 4);
    }
    Sprite_Delete(0);
}

TEST_F(RoomDraw, ViewsDrawTheirRoomAreaIntoTheirPorts) {
    g_Run_Room->m_width = 256;
    g_Run_Room->m_height = 256;
    g_Run_Room->m_enableViews = true;
    // A green square at room (200, 100)-(210, 110).
    Instance(Painter("square", 0, 200, 100, 210, 110, kGreen));
    RoomView* v = View(0);
    v->xview = 190;
    v->yview = 90;
    v->wview = 32;
    v->hview = 32;
    v->xport = 0;
    v->yport = 0;
    v->wport = 32;
    v->hport = 32;
    RoomView* v1 = View(1);
    v1->xview = 0;
    v1->yview = 0;
    v1->wview = 32;
    v1->hview = 32;
    v1->xport = 32;
    v1->yport = 32;
    v1->wport = 32;
    v1->hport = 32;
    g_Run_AppSurface.width = W;
    g_Run_AppSurface.height = H;
    Room_Draw();
    EXPECT_TRUE(Near(Screen(15, 15), kGreen)) << std::hex << Screen(15, 15);
    EXPECT_TRUE(Near(Screen(5, 5), kBlack));
    EXPECT_TRUE(Near(Screen(48, 48), kBlack));
    EXPECT_EQ(g_View_Current, 0);
    // Both views were registered for the mouse, and the port scale is 1.
    EXPECT_EQ(GR_View_Active_Count(), 2);
    EXPECT_FLOAT_EQ(g_GR_PortScaleX, 1.0f);
    // A view with no visible view leaves the room undrawn; the window shows
    // the application surface as cleared last.
    v->visible = false;
    v1->visible = false;
    Room_Draw();
    EXPECT_EQ(GR_View_Active_Count(), 0);
}

TEST_F(RoomDraw, PortsSmallerThanTheSurfaceAreScaledUpAndViewSurfacesTakeTheirView) {
    g_Run_Room->m_enableViews = true;
    // A green square at room (4, 4)-(8, 8).
    Instance(Painter("square", 0, 4, 4, 8, 8, kGreen));
    RoomView* v = View(0);
    v->wview = v->hview = 32;
    v->wport = v->hport = 32;
    g_Run_AppSurface.width = W;
    g_Run_AppSurface.height = H;
    // Ports span 32 x 32 of a 64 x 64 surface: everything doubles.
    Room_Draw();
    EXPECT_FLOAT_EQ(g_GR_PortScaleX, 2.0f);
    EXPECT_TRUE(Near(Screen(9, 9), kGreen)) << std::hex << Screen(9, 9);
    EXPECT_TRUE(Near(Screen(17, 17), kBlack));
    // A view with a surface draws there instead, at the surface's own scale,
    // and is not registered for the mouse; the application surface only gets
    // the clear to the window colour.
    const int surface = GR_Surface_Create(32, 32, -1);
    v->surfaceId = surface;
    g_Run_Room->m_clearScreen = true;
    Room_Draw();
    EXPECT_EQ(GR_View_Active_Count(), 0);
    EXPECT_TRUE(Near(Screen(9, 9), kRed));
    Texture* t = GR_Texture_Get_Record(GR_Surface_Get_Texture(surface));
    uint8_t* px = D3D_ReadTexturePixels(t, 5, 5, 1, 1);
    ASSERT_NE(px, nullptr);
    uint32_t p;
    std::memcpy(&p, px, 4);
    MemoryManager::Free(px);
    EXPECT_TRUE(Near(p, kGreen)) << std::hex << p;
    EXPECT_EQ(g_Room_ViewSurfaceTexture, -1);
}

TEST_F(RoomDraw, TheDisplayIsClearedBeforeThePreDrawHandlerOrElseBeforeThePostDraw) {
    g_Run_AppSurface.enabled = false;
    g_Run_Room->m_clearDisplayBuffer = true;
    Instance(Painter("post", 77, 8, 0, 16, 8, kGreen));
    // Something already on the window.
    Rect(0, 0, 64, 64, kBlue);
    Room_Draw();
    EXPECT_TRUE(Near(Screen(12, 4), kGreen));
    EXPECT_TRUE(Near(Screen(40, 40), kRed)) << std::hex << Screen(40, 40);
    // With a pre-draw handler the clear comes before it and the post-draw
    // event keeps what it drew.
    Instance(Painter("pre", 76, 0, 0, 8, 8, kBlue));
    Rect(0, 0, 64, 64, kGreen);
    Room_Draw();
    EXPECT_TRUE(Near(Screen(4, 4), kBlue));
    EXPECT_TRUE(Near(Screen(12, 4), kGreen));
    EXPECT_TRUE(Near(Screen(40, 40), kRed));
}

TEST_F(RoomDraw, TheGUIPassDrawsInWindowPixelsOrInTheGUISize) {
    Instance(Painter("gui", 64, 0, 0, 8, 8, kGreen));
    Room_Draw();
    EXPECT_TRUE(Near(Screen(4, 4), kGreen)) << std::hex << Screen(4, 4);
    EXPECT_TRUE(Near(Screen(12, 12), kBlack));
    EXPECT_FALSE(g_Room_GUIPass);
    // A GUI of 32 x 32 is stretched over the 64 x 64 area.
    g_Room_GUI.width = 32;
    g_Room_GUI.height = 32;
    Room_Draw();
    EXPECT_TRUE(Near(Screen(12, 12), kGreen));
    EXPECT_TRUE(Near(Screen(20, 20), kBlack));
}

// A frame drawn while no type has a draw number must not keep that number
// from running once a type gains it: each kind of draw event added between
// frames, to a new type or to one already drawn, runs on the next frame.
TEST_F(RoomDraw, DrawEventsAddedBetweenFramesRunOnTheNextFrame) {
    const struct Case {
        int number;
        bool sameType;  // added to the type drawn before rather than a new one
    } cases[] = {{0, true}, {0, false}, {72, false}, {73, true}, {76, false}, {77, true}, {74, false},
                 {64, true}, {75, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        TearDown();
        SetUp();
        runs.clear();
        const int32_t plain = Object("plain");
        Instance(plain);
        Room_Draw();
        EXPECT_TRUE(runs.empty());
        const int32_t type = c.sameType ? plain : Object("late");
        Code(type, EVENT_DRAW, c.number, "late");
        if (!c.sameType) Instance(type);
        Room_Draw();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].type, EVENT_DRAW);
        EXPECT_EQ(runs[0].number, c.number);
    }
}

TEST_F(RoomDraw, AnUnbalancedSurfaceStackIsReportedAndUnwound) {
    const int32_t obj = Object("leaves_target_set");
    int surface = -1;
    Code(obj, EVENT_DRAW, 0, "set", [&](CInstance*, CInstance*) { GR_Surface_Set_Target(0, surface); });
    Instance(obj);
    Room_Draw();  // makes the application surface
    surface = GR_Surface_Create(8, 8, -1);
    Room_Draw();
    ASSERT_NE(LastErrorText, nullptr);
    EXPECT_NE(std::string(LastErrorText).find("Unbalanced surface stack"), std::string::npos);
    EXPECT_EQ(GR_Surface_Stack_Depth(), 0);
    EXPECT_FALSE(GR_Surface_Is_Target());
}

TEST_F(RoomDraw, TheApplicationSurfaceComesBackAfterADeviceReset) {
    testsupport::CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    g_Run_AppSurface.width = 32;
    g_Run_AppSurface.height = 16;
    Room_Draw();
    const int first = GR_ApplicationSurface_GetId();
    EXPECT_TRUE(GR_Surface_Exists(first));
    EXPECT_EQ(GR_Surface_Get_Width(first), 32);
    GR_Surface_Free_All();
    EXPECT_EQ(GR_ApplicationSurface_GetId(), SURFACE_NONE);
    Room_Draw();
    EXPECT_TRUE(GR_Surface_Exists(GR_ApplicationSurface_GetId()));
    Room_RequestApplicationSurfaceSize(16, 8);
    Room_Draw();
    EXPECT_EQ(GR_Surface_Get_Width(GR_ApplicationSurface_GetId()), 16);
    DebugConsole = saved;
    EXPECT_NE(console.out.find("Application Surface created: w=32, h=16\n"), std::string::npos);
    EXPECT_NE(console.out.find("Application Surface resized: w=16, h=8\n"), std::string::npos);
}

TEST_F(RoomDraw, ViewsFollowTheirInstanceWithinBordersSpeedAndRoom) {
    g_Run_Room->m_width = 1000;
    g_Run_Room->m_height = 1000;
    g_Run_Room->m_enableViews = true;
    const int32_t obj = Object("hero");
    CInstance* hero = Instance(obj, 500, 500);
    struct Case {
        int32_t wview, hborder, hspeed, xview;
        float heroX;
        int32_t want;
    } cases[] = {
        {300, 200, -1, 0, 500, 350},   // borders cover the view: always centred
        {300, 32, -1, 0, 500, 232},    // pushed by the right border
        {300, 32, -1, 400, 500, 400},  // inside the borders: stays
        {300, 32, -1, 600, 500, 468},  // pushed by the left border
        {300, 32, 4, 0, 500, 4},       // at most 4 pixels a frame
        {300, 200, -1, 0, 990, 700},   // held inside the room
        {300, 200, -1, 0, 10, 0},
        {1200, 700, -1, 0, 500, -200},  // a room narrower than the view
    };
    RoomView* v = View(0);
    v->object = obj;
    for (const Case& c : cases) {
        v->wview = c.wview;
        v->hborder = c.hborder;
        v->hspeed = c.hspeed;
        v->xview = c.xview;
        hero->i_x = c.heroX;
        Room_UpdateViews();
        EXPECT_EQ(v->xview, c.want) << c.wview << " " << c.hborder << " " << c.hspeed << " " << c.xview;
    }
    // An instance id follows that instance; a marked one is not followed.
    const bool madeHash = g_InstanceHash == nullptr;
    if (madeHash) g_InstanceHash = new CHash<CInstance>(512, HASH_KEEP);
    g_InstanceHash->Insert(hero->i_id, hero);
    v->object = hero->i_id;
    v->wview = 300;
    v->hborder = 200;
    v->xview = 0;
    hero->i_x = 400;
    Room_UpdateViews();
    EXPECT_EQ(v->xview, 250);
    hero->i_marked = true;
    hero->i_x = 600;
    Room_UpdateViews();
    EXPECT_EQ(v->xview, 250);
    g_InstanceHash->Delete(hero->i_id, HASH_KEEP);
    if (madeHash) {
        delete g_InstanceHash;
        g_InstanceHash = nullptr;
    }
}

TEST_F(RoomDraw, TheWindowIsSizedToTheRoomOrItsPorts) {
    struct Case {
        bool views;
        int32_t portRight, portBottom;
        bool visible;
        int wantW, wantH;
    } cases[] = {
        {false, 0, 0, false, 64, 48},
        {true, 40, 30, true, 40, 30},
        {true, 40, 30, false, 8, 8},
        {true, 4, 2, true, 8, 8},
    };
    g_Run_Room->m_width = 64;
    g_Run_Room->m_height = 48;
    RoomView* v = View(0);
    for (const Case& c : cases) {
        g_Run_Room->m_enableViews = c.views;
        v->visible = c.visible;
        v->xport = 0;
        v->yport = 0;
        v->wport = c.portRight;
        v->hport = c.portBottom;
        Room_SetWindowSize();
        int w, h;
        GR_D3D_Get_Size(&w, &h);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}

}  // namespace

// The application surface reaches the window pixel for pixel, whether it goes
// as one copy or as a quad, filtered or not; the window's
// clear made before it is covered either way, and the surface keeps its pixels.
TEST_F(RoomDraw, TheWindowShowsTheApplicationSurfacePixelForPixel) {
    g_Run_Room->m_clearDisplayBuffer = true;
    const int32_t pattern = Object("pattern");
    Code(pattern, EVENT_DRAW, 0, "pattern", [](CInstance*, CInstance*) {
        for (uint32_t i = 0; i < 8; ++i)
            Rect(float(i * 7), float(i * 5), float(i * 7 + 13), float(i * 5 + 21),
                 (0x3F000000u * (i % 4 + 1)) | (0x00231709u * (i + 1)));
    });
    Instance(pattern);
    // A post-draw turn of the view by a whole circle leaves every pixel where
    // it was but not the transform, so the surface goes as a quad.
    const int32_t turn = Object("turn");
    bool turned = false;
    Code(turn, EVENT_DRAW, 77, "turn", [&](CInstance*, CInstance*) {
        if (turned) GR_D3D_Set_View_Projection(0, 0, float(W), float(H), 360);
    });
    Instance(turn);
    Room_Draw();  // the first frame sends every state the copy checks
    const bool interpolation = g_GameInterpolation;
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        turned = row % 2 == 1;
        g_GameInterpolation = row >= 2;
        Room_Draw();
        Batch_Flush();
        int w = W, h = H;
        uint8_t* window = D3D_ReadScreenPixels(W, H, 0, 0, &w, &h);
        Texture* app = GR_Texture_Get_Record(GR_Surface_Get_Texture(GR_ApplicationSurface_GetId()));
        ASSERT_NE(app, nullptr);
        uint8_t* surface = D3D_ReadTexturePixels(app, 0, 0, W, H);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(w * h, W * H);
        EXPECT_EQ(std::memcmp(window, surface, size_t(W) * H * 4), 0);
        uint32_t corner, inside;
        std::memcpy(&corner, surface + (size_t(63) * W + 63) * 4, 4);
        std::memcpy(&inside, surface + (size_t(7) * W + 9) * 4, 4);
        EXPECT_EQ(corner, kBlack);  // the room's colour, not the window's red
        EXPECT_NE(inside, kBlack);
        MemoryManager::Free(window);
        MemoryManager::Free(surface);
    }
    g_GameInterpolation = interpolation;
}

namespace {

// Every pixel of the application surface, rows from the top.
std::vector<uint8_t> AppSurfacePixels() {
    Batch_Flush();
    Texture* app = GR_Texture_Get_Record(GR_Surface_Get_Texture(GR_ApplicationSurface_GetId()));
    if (app == nullptr) return {};
    uint8_t* block = D3D_ReadTexturePixels(app, 0, 0, W, H);
    if (block == nullptr) return {};
    std::vector<uint8_t> out(block, block + size_t(W) * H * 4);
    MemoryManager::Free(block);
    return out;
}

// Every pixel of the back buffer, rows from the top.
std::vector<uint8_t> BackBufferPixels() {
    Batch_Flush();
    int w = W, h = H;
    uint8_t* block = D3D_ReadScreenPixels(W, H, 0, 0, &w, &h);
    if (block == nullptr) return {};
    std::vector<uint8_t> out(block, block + size_t(w) * h * 4);
    MemoryManager::Free(block);
    return out;
}

void Line(float x1, float y1, float x2, float y2, uint32_t argb) {
    auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_LINELIST, nullptr, 16, 2));
    v[0] = VertexXYZC{x1, y1, 0, argb};
    v[1] = VertexXYZC{x2, y2, 0, argb};
}

}  // namespace

TEST_F(RoomDraw, TheApplicationSurfaceReadsAsTheFrameDrewIt) {
    // Edges on and between pixel centres, blended halves, a line, reads of the
    // surface during the frame: a frame drawn after one that showed the same
    // surface reads exactly as the same frame drawn on a surface just made.
    g_Run_Room->m_clearDisplayBuffer = true;
    enum Extra { None, ReadMidFrame, SampleInPostDraw, LineMidFrame };
    Extra extra = None;
    uint32_t shade = 0;
    std::vector<uint8_t> mid, side;
    const int32_t pattern = Object("pattern");
    Code(pattern, EVENT_DRAW, 0, "pattern", [&](CInstance*, CInstance*) {
        for (uint32_t i = 0; i < 12; ++i) {
            const float x = float(i * 5) + 0.25f * float(i % 4), y = float(i * 3) + 0.5f * float(i % 3);
            Rect(x, y, x + 9.5f, y + 13.25f, 0x40000000u * (i % 4 + 1) - 1u - 0x00302010u * (i + shade));
        }
        if (extra == ReadMidFrame) mid = AppSurfacePixels();
        if (extra == LineMidFrame) Line(0.5f, 60.5f, 63.5f, 2.5f, kGreen);
        Rect(30.5f, 30.5f, 50.25f, 62.75f, 0x80FFFFFFu);  // drawn after the read or the line
    });
    Instance(pattern);
    int copy = -1;
    const int32_t post = Object("post");
    Code(post, EVENT_DRAW, 77, "post", [&](CInstance*, CInstance*) {
        if (extra != SampleInPostDraw) return;
        GR_Surface_Set_Target(0, copy);
        GR_Draw_Clear(0);
        GR_Surface_Draw(GR_ApplicationSurface_GetId(), 0, 0);
        GR_Surface_Reset_Target();
    });
    Instance(post);
    Room_Draw();  // the first frame sends every state the copy to the window checks
    struct Seen {
        std::vector<uint8_t> surface, window, mid, side;
    };
    auto frame = [&](uint32_t s) {
        shade = s;
        Room_Draw();
        GR_D3D_Finish_Frame(true);
        EXPECT_TRUE(GR_D3D_Start_Frame());
        Texture* t = GR_Texture_Get_Record(GR_Surface_Get_Texture(copy));
        uint8_t* block = t != nullptr ? D3D_ReadTexturePixels(t, 0, 0, W, H) : nullptr;
        side.assign(block, block + (block ? size_t(W) * H * 4 : 0));
        if (block) MemoryManager::Free(block);
        return Seen{AppSurfacePixels(), BackBufferPixels(), mid, side};
    };
    for (Extra e : {None, ReadMidFrame, SampleInPostDraw, LineMidFrame}) {
        SCOPED_TRACE(int(e));
        extra = e;
        GR_Surface_Free_All();
        copy = GR_Surface_Create(W, H, -1);
        frame(0);
        const Seen after = frame(1), again = frame(1);
        // The same frame on a new surface, which reaches the window by a copy.
        GR_Surface_Free_All();
        copy = GR_Surface_Create(W, H, -1);
        const Seen fresh = frame(1);
        ASSERT_EQ(fresh.surface.size(), size_t(W) * H * 4);
        EXPECT_EQ(fresh.window, fresh.surface);
        for (const Seen* seen : {&after, &again}) {
            EXPECT_EQ(seen->surface, fresh.surface);
            EXPECT_EQ(seen->window, fresh.window);
            EXPECT_EQ(seen->mid, fresh.mid);
            EXPECT_EQ(seen->side, fresh.side);
        }
    }
}

TEST_F(RoomDraw, ARoomThatDoesNotClearKeepsItsLastFrame) {
    // After two frames that clear, the display is no longer cleared: the
    // post-draw event of each frame sees the frame before in the back buffer.
    // Without the room's colour the surface also keeps every square drawn
    // since; with it, only the last.
    int n = 0;
    std::vector<uint32_t> postDrawSaw;
    const int32_t squares = Object("squares");
    Code(squares, EVENT_DRAW, 0, "squares", [&](CInstance*, CInstance*) {
        Rect(float(n * 8), 0, float(n * 8 + 8), 8, kGreen);
    });
    Code(squares, EVENT_DRAW, 77, "post", [&](CInstance*, CInstance*) { postDrawSaw.push_back(Screen(n * 8 - 4, 4)); });
    Instance(squares);
    Room_Draw();  // the first frame sends every state the copy to the window checks
    for (bool showColour : {false, true}) {
        SCOPED_TRACE(showColour);
        postDrawSaw.clear();
        GR_Surface_Free_All();
        for (n = 0; n <= 5; ++n) {
            g_Run_Room->m_clearDisplayBuffer = n < 2;
            g_Run_Room->m_showColour = n < 2 || showColour;
            Room_Draw();
            GR_D3D_Finish_Frame(true);
            ASSERT_TRUE(GR_D3D_Start_Frame());
        }
        const std::vector<uint8_t> surface = AppSurfacePixels();
        ASSERT_EQ(surface.size(), size_t(W) * H * 4);
        for (int i = 0; i <= 5; ++i) {
            uint32_t p;
            std::memcpy(&p, surface.data() + (size_t(4) * W + size_t(i * 8 + 4)) * 4, 4);
            EXPECT_EQ(p, i == 5 || (!showColour && i >= 1) ? kGreen : kBlack) << i;
        }
        uint32_t below;
        std::memcpy(&below, surface.data() + (size_t(20) * W + 20) * 4, 4);
        EXPECT_EQ(below, kBlack);
        ASSERT_EQ(postDrawSaw.size(), 6u);
        for (size_t i = 2; i < postDrawSaw.size(); ++i) EXPECT_EQ(postDrawSaw[i], kGreen) << i;
    }
}

namespace {

// Frames of a room that clears the display, each in its own room colour, so
// pixels kept from any older frame read differently from the last one.
// Gives what the last frame shows: its colour everywhere, rows from the top.
// Nothing is read back in between: a read would move the pixels about.
std::vector<uint8_t> ShowFrames(int count) {
    uint32_t colour = 0;
    for (int n = 0; n < count; ++n) {
        colour = 0x203040u * uint32_t(n + 1);
        g_Run_Room->m_colour = colour;
        Room_Draw();
        GR_D3D_Finish_Frame(true);
        EXPECT_TRUE(GR_D3D_Start_Frame());
    }
    g_Run_Room->m_colour = 0x00FFFFu;
    const uint32_t argb = 0xFF000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
    std::vector<uint8_t> shown(size_t(W) * H * 4);
    for (size_t i = 0; i < shown.size(); i += 4) std::memcpy(shown.data() + i, &argb, 4);
    return shown;
}

}  // namespace

TEST_F(RoomDraw, AFrameSkippedForAnUnbalancedStackLeavesTheLastFrameShown) {
    // The skipped frame draws nothing more: the back buffer, and the window
    // after the present, still hold the frame before.
    g_Run_Room->m_clearDisplayBuffer = true;
    int surface = -1;
    bool setInDraw = false;
    enum Where { BeforeTheRoomDraw, InADrawEvent };
    for (Where where : {BeforeTheRoomDraw, InADrawEvent}) {
        SCOPED_TRACE(int(where));
        if (where == InADrawEvent) {
            // Only now does any type have a draw event.
            const int32_t obj = Object("leaves_target_set");
            Code(obj, EVENT_DRAW, 0, "set", [&](CInstance*, CInstance*) {
                if (setInDraw) GR_Surface_Set_Target(0, surface);
            });
            Instance(obj);
        }
        GR_Surface_Free_All();
        surface = GR_Surface_Create(8, 8, -1);
        const std::vector<uint8_t> last = ShowFrames(4);
        if (where == BeforeTheRoomDraw) GR_Surface_Set_Target(0, surface);
        setInDraw = where == InADrawEvent;
        Room_Draw();
        setInDraw = false;
        ASSERT_EQ(GR_Surface_Stack_Depth(), 0);
        EXPECT_EQ(BackBufferPixels(), last);
        GR_D3D_Finish_Frame(true);
        ASSERT_TRUE(GR_D3D_Start_Frame());
        EXPECT_EQ(BackBufferPixels(), last);
    }
}

TEST_F(RoomDraw, ADrawEventThatPopsTheApplicationSurfaceSeesTheLastFrame) {
    // Popping the application surface makes the back buffer the target: it
    // holds the last frame until the clear before the post-draw event.
    g_Run_Room->m_clearDisplayBuffer = true;
    enum Use { Read, DrawThenRead };
    Use use = Read;
    bool pop = false;
    std::vector<uint8_t> seen;
    const int32_t obj = Object("pops");
    Code(obj, EVENT_DRAW, 0, "pop", [&](CInstance*, CInstance*) {
        if (!pop) return;
        ASSERT_TRUE(GR_Surface_Reset_Target());
        if (use == DrawThenRead) Rect(0, 0, W / 2, H, kGreen);
        seen = BackBufferPixels();
        GR_Surface_Set_Target(0, GR_ApplicationSurface_GetId());
    });
    Instance(obj);
    for (Use u : {Read, DrawThenRead}) {
        SCOPED_TRACE(int(u));
        use = u;
        GR_Surface_Free_All();
        std::vector<uint8_t> want = ShowFrames(4);
        if (use == DrawThenRead)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W / 2; ++x) std::memcpy(want.data() + (size_t(y) * W + size_t(x)) * 4, &kGreen, 4);
        pop = true;
        Room_Draw();
        pop = false;
        EXPECT_EQ(seen, want);
        GR_D3D_Finish_Frame(true);
        ASSERT_TRUE(GR_D3D_Start_Frame());
    }
}
