// The splash, show and highscore routines of the interaction family: the
// highscore table read and changed from game code, and the settings of the
// highscore window and the splash screens, which this platform keeps but
// never shows.
#pragma once

#include <cstdint>
#include <string>

struct HighscoreSettings {
    int32_t background = -1;
    int32_t backgroundColour = 0xF0FBFF;
    int32_t newColour = 0x0000FF;
    int32_t otherColour = 0;
    std::string fontName = "Times New Roman";
    int32_t fontSize = 12;
    bool border = true;
    std::string caption = "Top Ten Players";
    std::string closingHint = "press <Escape> to close";
};

struct SplashSettings {
    std::string caption;
    bool fullscreen = false;
    int32_t width = 640, height = 480;
    bool adapt = true, border = true, top = true, mainWindow = true, cursor = true;
    bool interrupt = true, stopKey = true, stopMouse = true;
    int32_t colour = 0;
    double scale = -1.0;
};

const HighscoreSettings& Highscore_Settings();
const SplashSettings& Splash_Settings();

// Registered first by InitInteractionFunctions; starts every setting afresh.
void InitHighscoreFunctions();

// Draws the highscore table as text in the box (the draw_highscore rows).
void Highscore_Draw(double x1, double y1, double x2, double y2);
