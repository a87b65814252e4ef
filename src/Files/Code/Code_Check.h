// The fourth compile pass: resolves locals, turns variables with a constant
// instance into simple variables, folds constant operations and marks case
// labels with constant values.
#pragma once

#include "Files/Code/Code_Tree.h"

class CCode;

// Most names one piece of code may declare with "var".
constexpr int32_t CODE_MAX_LOCALS = 10000;

bool Code_Check(CCode* code, CodeNode* root);
void Code_Phase4_Free();
