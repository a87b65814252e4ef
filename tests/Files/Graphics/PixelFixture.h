// Graphics up on the OpenGL device in a hidden window (headless under the
// offscreen video driver); helpers draw through the batcher and read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Files/Graphics/Graphics_3D.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/Graphics_FunctionsM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Platform/EmbeddedImages.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/MemoryManager.h"
#include "Shim/D3D9/D3D9Shim.h"
#include "support/NoWindow.h"

// Every pixel of the current target, rows from the top, after the batch is
// drawn; 0xDEADBEEF where nothing could be read.
inline std::vector<uint32_t> ReadScreen(int width, int height) {
    Batch_Flush();
    int w = width, h = height;
    uint8_t* block = D3D_ReadScreenPixels(width, height, 0, 0, &w, &h);
    std::vector<uint32_t> out(size_t(width) * height, 0xDEADBEEF);
    if (block) {
        std::memcpy(out.data(), block, out.size() * 4);
        MemoryManager::Free(block);
    }
    return out;
}

// Textures the table holds now.
inline int LiveTextureCount() {
    int n = 0;
    for (int i = 0; i < GR_Texture_Count(); ++i) n += GR_Texture_Get_Record(i) != nullptr ? 1 : 0;
    return n;
}

class PixelTest : public ::testing::Test {
protected:
    static constexpr int W = 64, H = 64;

    void SetUp() override {
        g_RenderStateManager.SetDefaults();
        g_GraphicsSettings = GraphicsSettings{};
        g_DisplayState = DisplayState{};
        g_GR_3DMode = false;
        m_window = Shim_CreateGameWindow("pixels", W, H, false);
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        ASSERT_TRUE(GR_D3D_Init(m_window, W, H, 0));
        ASSERT_TRUE(GR_D3D_Start_Frame());
    }

    void TearDown() override {
        if (!m_window) return;
        GR_D3D_Finish_Frame(true);
        GR_Texture_Free_All();  // the table's slots too, the white texture's among them
        GR_D3D_Shutdown();
        Shim_DestroyGameWindow(m_window);
        g_RenderStateManager.SetDefaults();
        g_GraphicsSettings = GraphicsSettings{};
    }

    // Sprite drawing reaches everywhere and is culled against no view; the
    // target starts cleared (D3D_Clear's flags).
    static void DrawEverywhere(uint32_t clearFlags) {
        static const int32_t kWide[4] = {-100000, -100000, 100000, 100000};
        GR_Primitives_Reset();
        std::copy(std::begin(kWide), std::end(kWide), DrawRegion);
        GR_3D_Set_Custom_Ortho(false);
        D3D_Clear(0, 1.0f, 0, clearFlags);
    }

    // An untextured rectangle from (x1, y1) to (x2, y2) in room units.
    static void Rect(float x1, float y1, float x2, float y2, uint32_t argb, float z = 0) {
        auto* v = static_cast<VertexXYZC*>(Batch_Alloc(D3DPT_TRIANGLELIST, nullptr, 16, 6));
        ASSERT_NE(v, nullptr);
        const float c[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y1}, {x2, y2}, {x1, y2}};
        for (int i = 0; i < 6; ++i) v[i] = VertexXYZC{c[i][0], c[i][1], z, argb};
    }

    // The pixel at (x, y) of the current target as 0xAARRGGBB.
    static uint32_t Pixel(int x, int y, int tw = W, int th = H) {
        int w = 1, h = 1;
        uint8_t* block = D3D_ReadScreenPixels(tw, th, x, y, &w, &h);
        if (!block) return 0xDEADBEEF;
        uint32_t p;
        std::memcpy(&p, block, 4);
        MemoryManager::Free(block);
        return p;
    }

    static std::vector<uint32_t> Screen() { return ReadScreen(W, H); }

    static int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

    static bool Near(uint32_t got, uint32_t want, int tolerance = 1) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(Channel(got, s) - Channel(want, s)) > tolerance) return false;
        return true;
    }

    // Clears the whole of a render-target texture to colour and comes back to
    // the window's viewport.
    static void FillTarget(Texture* rt, uint32_t colour) {
        ASSERT_TRUE(RenderTarget_Push());
        ASSERT_TRUE(RenderTarget_Set(0, rt));
        D3D_Clear(colour, 1.0f, 0, 1);
        ASSERT_TRUE(RenderTarget_Pop());
        GR_D3D_Set_Viewport(0, 0, W, H);
    }

    void* m_window = nullptr;
};

// A PixelTest with the built-in images (the default font, the particle
// shapes) in place as start-up puts them, taken away again at the end.
class BuiltinImagesPixelTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        if (!m_window) LARKSPIRE_NO_WINDOW("no video driver");
        int size = 0;
        const unsigned char* table = EmbeddedImages_BuiltinTable(&size);
        EmbeddedImages_Set(table, size);
    }

    void TearDown() override {
        if (m_window) EmbeddedImages_Set(nullptr, 0);
        PixelTest::TearDown();
    }
};
