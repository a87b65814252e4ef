// The 3D model built-ins: each converts its arguments and calls the model
// layer one to one; load and save map the file name first.
#include "Files/Function/Function_D3DPrimitive.h"

#include "Files/Base/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/IO/Win32/LoadSave.h"

// Exposes 3D models to game code as d3d_model_* built-ins. The routines keep no state of their
// own: a model is named by the integer in the first argument, which F_ModelCreate hands out, and
// what it holds lives in the model layer. Arguments are read by position through Arg_Int, F and
// their relatives. F_ModelLoad and F_ModelSave also turn a file name into a path and report
// success as a number. InitD3DModelFunctions ties script names to routines and gives each its
// argument count.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

// Narrows the script's double to the float the model layer takes, so digits beyond float precision
// are lost. It does not look at argc, so i must stay below the count in the entries table.
float F(const VMValue* args, int i) { return float(Arg_Real(args, i)); }

ROUTINE(F_ModelCreate) {
    (void)argc, (void)args;
    // The index comes back as a real; scripts pass it as argument 0 to the other routines.
    Result_Real(result, GR_3D_Model_Create());
}
ROUTINE(F_ModelDestroy) {
    (void)argc, (void)result;
    GR_3D_Model_Destroy(Arg_Int(args, 0));
}
ROUTINE(F_ModelClear) {
    (void)argc, (void)result;
    GR_3D_Model_Clear(Arg_Int(args, 0));
}

// Save area first, then the game's own files; 0 and a console line when
// neither has the file, and also when the file found is not a model file:
// a model left empty must not be reported as loaded.
ROUTINE(F_ModelLoad) {
    (void)argc;
    // Set first, so that -1 is the answer when argument 0 is not a number or the name is missing.
    // The later answers are 0 for not loaded and 1 for loaded or no such model.
    Result_Real(result, -1);
    const char* name = Arg_Text(args, 1);
    if (!Arg_IsNumber(args, 0) || name == nullptr) return;
    char path[LOADSAVE_PATH_MAX];
    // One of the first two branches fills path and the third returns, so the load below never
    // reads an unset buffer.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_GetSavePath(path, name);
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_GetBundlePath(path, name);
    } else {
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name);
        Result_Real(result, 0);
        return;
    }
    // The file exists, so the answer is 1 even when no model has that index:
    // nothing is loaded then.
    if (!GR_3D_Model_Exists(Arg_Int(args, 0))) {
        Result_Real(result, 1);
        return;
    }
    if (!GR_3D_Model_Load(Arg_Int(args, 0), path)) {
        DebugConsole->Output("d3d_model_load - unable to read model file %s\n", name);
        Result_Real(result, 0);
        return;
    }
    Result_Real(result, 1);
}

// Into the save area (folders made as needed); 1 when written, else 0.
ROUTINE(F_ModelSave) {
    (void)argc;
    Result_Real(result, -1);
    const char* name = Arg_Text(args, 1);
    if (!Arg_IsNumber(args, 0) || name == nullptr) return;
    char path[LOADSAVE_PATH_MAX];
    LoadSave_GetSavePath(path, name);
    // An empty path means no save path was produced. The test comes first, so the save is then not
    // tried and the answer is 0.
    Result_Bool(result, path[0] != '\0' && GR_3D_Model_Save(Arg_Int(args, 0), path));
}

ROUTINE(F_ModelDraw) {
    (void)argc, (void)result;
    // Argument 4 may be a pointer as well as an integer, so it is not read with Arg_Int like the
    // model index.
    GR_3D_Model_Draw(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), Arg_GetPointerOrInt(args, 4));
}
ROUTINE(F_ModelPrimitiveBegin) {
    (void)argc, (void)result;
    GR_3D_Model_Primitive_Begin(Arg_Int(args, 0), Arg_Int(args, 1));
}
ROUTINE(F_ModelPrimitiveEnd) {
    (void)argc, (void)result;
    GR_3D_Model_Primitive_End(Arg_Int(args, 0));
}
ROUTINE(F_ModelVertex) {
    (void)argc, (void)result;
    GR_3D_Model_Vertex(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
ROUTINE(F_ModelVertexColour) {
    (void)argc, (void)result;
    // Argument 4 is read as an integer, between float arguments. The other colour variants keep
    // the same pair, an integer then a float, at the end.
    GR_3D_Model_Vertex_Colour(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), Arg_Int(args, 4), F(args, 5));
}
ROUTINE(F_ModelVertexTexture) {
    (void)argc, (void)result;
    GR_3D_Model_Vertex_Texture(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
ROUTINE(F_ModelVertexTextureColour) {
    (void)argc, (void)result;
    GR_3D_Model_Vertex_Texture_Colour(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                      F(args, 5), Arg_Int(args, 6), F(args, 7));
}
ROUTINE(F_ModelVertexNormal) {
    (void)argc, (void)result;
    GR_3D_Model_Vertex_Normal(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                              F(args, 6));
}
ROUTINE(F_ModelVertexNormalColour) {
    (void)argc, (void)result;
    GR_3D_Model_Vertex_Normal_Colour(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                     F(args, 6), Arg_Int(args, 7), F(args, 8));
}
ROUTINE(F_ModelVertexNormalTexture) {
    (void)argc, (void)result;
    GR_3D_Model_Vertex_Normal_Texture(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                      F(args, 5), F(args, 6), F(args, 7), F(args, 8));
}
ROUTINE(F_ModelVertexNormalTextureColour) {
    (void)argc, (void)result;
    // The longest layout: model, three position values, three for the normal, two for the texture,
    // then the colour pair, 1 + 3 + 3 + 2 + 2 = 11 arguments. The shorter variants drop groups and
    // shift the later ones down.
    GR_3D_Model_Vertex_Normal_Texture_Colour(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                             F(args, 5), F(args, 6), F(args, 7), F(args, 8), Arg_Int(args, 9),
                                             F(args, 10));
}

// The target function is a template argument, so one body serves block, wall and floor. A new
// shape fits only if it takes the index and eight floats.
template <void (*Add)(int, float, float, float, float, float, float, float, float)>
ROUTINE(F_ModelShape) {
    (void)argc, (void)result;
    Add(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
        F(args, 8));
}
// As F_ModelShape, with a flag and an integer at the end, for cylinder and cone.
template <void (*Add)(int, float, float, float, float, float, float, float, float, bool, int)>
ROUTINE(F_ModelRoundShape) {
    (void)argc, (void)result;
    Add(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
        F(args, 8), Arg_Flag(args, 9), Arg_Int(args, 10));
}
// The ellipsoid takes the final integer but no flag, so its signature matches neither template
// above.
ROUTINE(F_ModelEllipsoid) {
    (void)argc, (void)result;
    GR_3D_Model_Ellipsoid(Arg_Int(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                          F(args, 6), F(args, 7), F(args, 8), Arg_Int(args, 9));
}

}  // namespace

void InitD3DModelFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Each count must be one more than the highest argument its routine reads: F_ModelVertexColour
    // reads up to args[5], so 6. Where both spellings of colour are listed they share one routine,
    // so their counts must change together.
    static const Entry entries[] = {
        {"d3d_model_create", F_ModelCreate, 0},
        {"d3d_model_destroy", F_ModelDestroy, 1},
        {"d3d_model_clear", F_ModelClear, 1},
        {"d3d_model_load", F_ModelLoad, 2},
        {"d3d_model_save", F_ModelSave, 2},
        {"d3d_model_draw", F_ModelDraw, 5},
        {"d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2},
        {"d3d_model_primitive_end", F_ModelPrimitiveEnd, 1},
        {"d3d_model_vertex", F_ModelVertex, 4},
        {"d3d_model_vertex_colour", F_ModelVertexColour, 6},
        {"d3d_model_vertex_color", F_ModelVertexColour, 6},
        {"d3d_model_vertex_texture", F_ModelVertexTexture, 6},
        {"d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8},
        {"d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8},
        {"d3d_model_vertex_normal", F_ModelVertexNormal, 7},
        {"d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9},
        {"d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9},
        {"d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11},
        {"d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11},
        {"d3d_model_block", F_ModelShape<GR_3D_Model_Block>, 9},
        {"d3d_model_cylinder", F_ModelRoundShape<GR_3D_Model_Cylinder>, 11},
        {"d3d_model_cone", F_ModelRoundShape<GR_3D_Model_Cone>, 11},
        {"d3d_model_ellipsoid", F_ModelEllipsoid, 10},
        {"d3d_model_wall", F_ModelShape<GR_3D_Model_Wall>, 9},
        {"d3d_model_floor", F_ModelShape<GR_3D_Model_Floor>, 9},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
