// Stepwise motion planning: the linear step that stops at obstacles, the
// potential step that turns away from them, and the paths both can plan
// without moving the instance.
#pragma once

#include <cstdint>

class CInstance;

struct MotionPotentialSettings {
    float maxRotation = 30;
    float rotationStep = 10;
    float ahead = 3;
    bool onSpot = true;
};
extern MotionPotentialSettings g_MotionPotential;

// Object -3 checks against every instance (solid ones only unless checkAll),
// else against the instances of that object.
bool Motion_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll);
double Motion_PointDirection(double x1, double y1, double x2, double y2);
double Motion_AngleDifference(double a, double b);

bool Motion_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t object, bool checkAll);
bool Motion_LinearPath(CInstance* instance, int32_t path, float x, float y, float stepSize, int32_t object,
                       bool checkAll);
bool Motion_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t object, bool checkAll);
bool Motion_PotentialPath(CInstance* instance, int32_t path, float x, float y, float stepSize, float factor,
                          int32_t object, bool checkAll);
void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);
