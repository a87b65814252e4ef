// Conversions between the colour value (0xBBGGRR), byte triples and HSV, for
// the colour built-ins, particle colour animation and font blending.
#pragma once

#include <cstdint>

struct RGBTriple {
    uint8_t blue, green, red;  // memory order
};
struct HSVTriple {
    uint8_t hue, saturation, value;  // hue 0..255 stands for 0..360 degrees
};

void RGBTriple_Set(RGBTriple* triple, int r, int g, int b);
void HSVTriple_Set(HSVTriple* triple, int h, int s, int v);
uint32_t RGBTriple_ToColour(const RGBTriple* triple);

HSVTriple Colour_GetHSV(uint32_t colour);
HSVTriple Colour_ToHSVTriple(int r, int g, int b);
RGBTriple HSVTriple_ToRGBTriple(const HSVTriple* hsv);
uint32_t HSVTriple_ToColour(const HSVTriple* hsv);

// Per channel round(a * (1 - t) + b * t), halves to even; t is not clamped and
// each channel keeps only its low 8 bits.
uint32_t Colour_Merge(uint32_t a, uint32_t b, double t);

// Swaps bytes 0 and 2 of each 4-byte pixel in place (device order to PNG order).
void SwapRedBlue(void* pixels, int width, int height);
