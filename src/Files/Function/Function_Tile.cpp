// The tile section of the graphics family: tiles of the current room by id
// (add, find, query, change, delete) and whole tile layers by depth. The
// room owns the tile array; these routines resolve ids and convert arguments.
#include "Files/Function/Function_Tile.h"

#include <cstdint>
#include <vector>

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Common.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"

// Tiles belong to the room and not to an instance, so both instance parameters stay unnamed.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)

namespace {

// Positions, depths, scales and alpha pass through here, so they lose double precision before they
// reach a tile.
float FloatArg(const VMValue* args, int i) { return float(Arg_Real(args, i)); }

// The current room's tile with the id, or null after the report.
RoomTile* TileById(int32_t id) {
    // Without a room the index becomes -1, so that case ends in the same report as an unknown id.
    CRoom* room = g_Run_Room;
    const int32_t index = room != nullptr ? room->FindTile(id) : -1;
    // Points into the room's own array. Use it only within the current routine and not after
    // adding or deleting tiles.
    if (index >= 0) return &room->m_pTiles[index];
    Code_Error_Report("Tile does not exist.", 0);
    return nullptr;
}

// Getters answer 0 for an id that names no tile.
RoomTile* TileOfArg(VMValue* result, const VMValue* args) {
    // The 0 is written before the lookup, so setters, which never write another result, answer 0
    // whether or not the tile was found.
    Result_Real(result, 0);
    return TileById(Arg_Int(args, 0));
}

// Turns an array index into the id that game code works with, and a negative index into -1. A
// non-negative index is looked up in g_Run_Room without a test, so callers must have made sure
// that there is a room.
double IdAt(int32_t index) { return index >= 0 ? double(g_Run_Room->m_pTiles[index].id) : -1.0; }

ROUTINE(F_TileAdd) {
    (void)argc;
    // Both ways of failing, an unknown background and no current room, answer -1, but only the
    // background is reported.
    Result_Real(result, -1);
    const int32_t background = Arg_Int(args, 0);
    if (!Background_Exists(background)) {
        Code_Error_Report("Background does not exist.", 0);
        return;
    }
    if (g_Run_Room == nullptr) return;
    // The arguments arrive as background, left, top, width, height, x, y, depth, which isn't the
    // order of the assignments below. Id, visibility, scale, blend and alpha are not arguments, so
    // nothing here assigns them.
    RoomTile t;
    t.x = FloatArg(args, 5);
    t.y = FloatArg(args, 6);
    t.background = background;
    t.left = Arg_Int(args, 1);
    t.top = Arg_Int(args, 2);
    t.width = Arg_Int(args, 3);
    t.height = Arg_Int(args, 4);
    t.depth = FloatArg(args, 7);
    // AddTile gives an index, which IdAt reads back from the array as the new tile's id. Indices
    // can't serve as lasting names for tiles, so game code gets the id.
    Result_Real(result, IdAt(g_Run_Room->AddTile(t)));
}

ROUTINE(F_TileDelete) {
    (void)argc;
    Result_Real(result, 0);
    // TileById makes the report for an unknown id; the second search is needed because DeleteTile
    // takes an index and not a pointer.
    if (TileById(Arg_Int(args, 0)) != nullptr) g_Run_Room->DeleteTile(g_Run_Room->FindTile(Arg_Int(args, 0)));
}

ROUTINE(F_TileExists) {
    (void)argc;
    // Calls FindTile itself instead of TileById, so asking about a missing tile gives false
    // without an error report.
    Result_Bool(result, g_Run_Room != nullptr && g_Run_Room->FindTile(Arg_Int(args, 0)) >= 0);
}

ROUTINE(F_TileFind) {
    (void)argc;
    Result_Real(result, -1);
    // Finding nothing is a normal outcome: a negative index turns into -1 and no error is raised.
    if (g_Run_Room != nullptr)
        Result_Real(result, IdAt(g_Run_Room->FindTileAt(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Flag(args, 2))));
}

ROUTINE(F_TileDeleteAt) {
    (void)argc;
    Result_Real(result, 0);
    if (g_Run_Room != nullptr) g_Run_Room->DeleteTilesAt(Arg_Int(args, 0), Arg_Int(args, 1), Arg_Flag(args, 2));
}

// The position getters read the id through single precision.
ROUTINE(F_TileGetX) {
    (void)argc;
    Result_Real(result, 0);
    // Doesn't use TileOfArg, because that reads the id through Arg_Int. The 0 is therefore set
    // separately above.
    if (RoomTile* t = TileById(Arg_IntFromFloat(args, 0))) Result_Real(result, t->x);
}
ROUTINE(F_TileGetY) {
    (void)argc;
    Result_Real(result, 0);
    if (RoomTile* t = TileById(Arg_IntFromFloat(args, 0))) Result_Real(result, t->y);
}

// The expression argument refers to t, the pointer declared inside the macro, so that name can't
// change without changing the list below. If the lookup fails, the 0 from TileOfArg stays.
#define TILE_GETTER(name, expression)                                           \
    ROUTINE(name) {                                                             \
        (void)argc;                                                             \
        if (RoomTile* t = TileOfArg(result, args)) Result_Real(result, double(expression)); \
    }
// Everything is widened to double on return, which doesn't restore lost digits: an alpha set to
// 0.1 went through FloatArg and comes back as about 0.10000000149.
TILE_GETTER(F_TileGetLeft, t->left)
TILE_GETTER(F_TileGetTop, t->top)
TILE_GETTER(F_TileGetWidth, t->width)
TILE_GETTER(F_TileGetHeight, t->height)
TILE_GETTER(F_TileGetDepth, t->depth)
TILE_GETTER(F_TileGetVisible, t->visible ? 1 : 0)
TILE_GETTER(F_TileGetXScale, t->xscale)
TILE_GETTER(F_TileGetYScale, t->yscale)
TILE_GETTER(F_TileGetBlend, t->blend)
TILE_GETTER(F_TileGetAlpha, t->alpha)
TILE_GETTER(F_TileGetBackground, t->background)
#undef TILE_GETTER

// Setters change the record in place; nothing is re-sorted until drawing.
ROUTINE(F_TileSetPosition) {
    (void)argc;
    // The comma joins both assignments into one statement, so both depend on the tile having been
    // found.
    if (RoomTile* t = TileOfArg(result, args)) t->x = FloatArg(args, 1), t->y = FloatArg(args, 2);
}
ROUTINE(F_TileSetVisible) {
    (void)argc;
    // Visible from 0.5 upwards, compared in single precision.
    if (RoomTile* t = TileOfArg(result, args)) t->visible = FloatArg(args, 1) >= 0.5f;
}
ROUTINE(F_TileSetBackground) {
    (void)argc;
    if (RoomTile* t = TileOfArg(result, args)) t->background = Arg_IntFromFloat(args, 1);
}
ROUTINE(F_TileSetRegion) {
    (void)argc;
    RoomTile* t = TileOfArg(result, args);
    if (t == nullptr) return;
    // The four values replace the whole region; there is no way to leave one of them unchanged.
    t->left = Arg_IntFromFloat(args, 1);
    t->top = Arg_IntFromFloat(args, 2);
    t->width = Arg_IntFromFloat(args, 3);
    t->height = Arg_IntFromFloat(args, 4);
}
ROUTINE(F_TileSetDepth) {
    (void)argc;
    if (RoomTile* t = TileOfArg(result, args)) t->depth = FloatArg(args, 1);
}
ROUTINE(F_TileSetScale) {
    (void)argc;
    if (RoomTile* t = TileOfArg(result, args)) t->xscale = FloatArg(args, 1), t->yscale = FloatArg(args, 2);
}
ROUTINE(F_TileSetBlend) {
    (void)argc;
    if (RoomTile* t = TileOfArg(result, args)) t->blend = Arg_Int(args, 1);
}
ROUTINE(F_TileSetAlpha) {
    (void)argc;
    if (RoomTile* t = TileOfArg(result, args)) t->alpha = FloatArg(args, 1);
}

// No room counts as no tiles. Loops and range checks built on this count therefore never touch a
// null g_Run_Room.
int32_t TileCount() { return g_Run_Room != nullptr ? g_Run_Room->m_tileCount : 0; }

ROUTINE(F_TileGetCount) {
    (void)argc, (void)args;
    Result_Real(result, TileCount());
}

ROUTINE(F_TileGetId) {
    Result_Real(result, 0);
    // Stricter than the other getters: a number held as an integer kind is refused too. The count
    // is tested first, so args[0] isn't read when it is absent.
    if (argc != 1 || Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Report("Incorrect argument type", 0);
        return;
    }
    const int32_t index = Real_TruncToInt32(args[0].real);
    // With 3 tiles, 2.9 truncates to index 2 and is valid, while 3 is out of range and answers -1
    // without a report.
    Result_Real(result, index >= 0 && index < TileCount() ? IdAt(index) : -1.0);
}

// The ids of the tiles that pass, in array order.
template <typename Pred>
std::vector<double> IdsWhere(Pred pred) {
    // The predicate must only look at the tile, because the loop walks the live array of the room.
    std::vector<double> ids;
    for (int32_t i = 0; i < TileCount(); ++i)
        if (pred(g_Run_Room->m_pTiles[i])) ids.push_back(double(g_Run_Room->m_pTiles[i].id));
    return ids;
}

ROUTINE(F_TileGetIds) {
    (void)args;
    Result_Real(result, 0);
    // Without tiles the answer is the number 0 and not an empty array. This test comes before the
    // argument check, so wrong arguments go unreported in that case.
    if (TileCount() == 0) return;
    if (argc != 0) {
        Code_Error_Report("Incorrect argument count", 0);
        return;
    }
    const std::vector<double> ids = IdsWhere([](const RoomTile&) { return true; });
    MakeRealArray(result, int32_t(ids.size()), ids.data());
}

// No tile at the depth gives an array holding a single 0.
ROUTINE(F_TileGetIdsAtDepth) {
    Result_Real(result, 0);
    if (TileCount() == 0) return;
    if (argc != 1 || Value_Kind(&args[0]) != VALUE_REAL) {
        Code_Error_Report("Incorrect arguments", 0);
        return;
    }
    // Narrowed to match how depths are stored. A depth of 0.1 set through FloatArg would never
    // equal the double 0.1.
    const float depth = float(args[0].real);
    std::vector<double> ids = IdsWhere([depth](const RoomTile& t) { return t.depth == depth; });
    // So element 0 can be read whenever an array is returned, but a lone 0 means that no tile
    // matched.
    if (ids.empty()) ids.push_back(0);
    MakeRealArray(result, int32_t(ids.size()), ids.data());
}

// Layer routines: depths compare as 32-bit floats.
#define LAYER_ROUTINE(name, call)                  \
    ROUTINE(name) {                                \
        (void)argc;                                \
        Result_Real(result, 0);                    \
        const float depth = FloatArg(args, 0);     \
        if (CRoom* room = g_Run_Room) room->call;  \
    }
// The second macro argument is pasted after room-> and may use depth and args, which the macro has
// in scope. Without a room nothing is called, and the answer is 0 in either case.
LAYER_ROUTINE(F_TileLayerHide, HideTileLayer(depth))
LAYER_ROUTINE(F_TileLayerShow, ShowTileLayer(depth))
LAYER_ROUTINE(F_TileLayerDelete, DeleteTileLayer(depth))
LAYER_ROUTINE(F_TileLayerShift, ShiftTileLayer(depth, FloatArg(args, 1), FloatArg(args, 2)))
LAYER_ROUTINE(F_TileLayerDeleteAt, DeleteTilesInLayerAt(depth, Arg_Real(args, 1), Arg_Real(args, 2)))
LAYER_ROUTINE(F_TileLayerDepth, SetTileLayerDepth(depth, FloatArg(args, 1)))
#undef LAYER_ROUTINE

ROUTINE(F_TileLayerFind) {
    (void)argc;
    Result_Real(result, -1);
    // The depth is narrowed like in the layer routines above, but the position stays in double.
    // IdAt turns a miss into -1.
    if (g_Run_Room != nullptr)
        Result_Real(result, IdAt(g_Run_Room->FindTileInLayer(FloatArg(args, 0), Arg_Real(args, 1), Arg_Real(args, 2))));
}

}  // namespace

void InitTileFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // The counts must cover the highest index read, as in tile_add, which reads up to args[7] and
    // is registered with 8. Only tile_get_id, tile_get_ids and tile_get_ids_at_depth test argc
    // themselves, so their rows must also match those tests exactly.
    static const Entry entries[] = {
        {"tile_add", F_TileAdd, 8},
        {"tile_delete", F_TileDelete, 1},
        {"tile_exists", F_TileExists, 1},
        {"tile_find", F_TileFind, 3},
        {"tile_delete_at", F_TileDeleteAt, 3},
        {"tile_get_x", F_TileGetX, 1},
        {"tile_get_y", F_TileGetY, 1},
        {"tile_get_left", F_TileGetLeft, 1},
        {"tile_get_top", F_TileGetTop, 1},
        {"tile_get_width", F_TileGetWidth, 1},
        {"tile_get_height", F_TileGetHeight, 1},
        {"tile_get_depth", F_TileGetDepth, 1},
        {"tile_get_visible", F_TileGetVisible, 1},
        {"tile_get_xscale", F_TileGetXScale, 1},
        {"tile_get_yscale", F_TileGetYScale, 1},
        {"tile_get_blend", F_TileGetBlend, 1},
        {"tile_get_alpha", F_TileGetAlpha, 1},
        {"tile_get_background", F_TileGetBackground, 1},
        {"tile_set_position", F_TileSetPosition, 3},
        {"tile_set_visible", F_TileSetVisible, 2},
        {"tile_set_background", F_TileSetBackground, 2},
        {"tile_set_region", F_TileSetRegion, 5},
        {"tile_set_depth", F_TileSetDepth, 2},
        {"tile_set_scale", F_TileSetScale, 3},
        {"tile_set_blend", F_TileSetBlend, 2},
        {"tile_set_alpha", F_TileSetAlpha, 2},
        {"tile_get_count", F_TileGetCount, 0},
        {"tile_get_id", F_TileGetId, 1},
        {"tile_get_ids", F_TileGetIds, 0},
        {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1},
        {"tile_layer_hide", F_TileLayerHide, 1},
        {"tile_layer_show", F_TileLayerShow, 1},
        {"tile_layer_delete", F_TileLayerDelete, 1},
        {"tile_layer_shift", F_TileLayerShift, 3},
        {"tile_layer_find", F_TileLayerFind, 3},
        {"tile_layer_delete_at", F_TileLayerDeleteAt, 3},
        {"tile_layer_depth", F_TileLayerDepth, 2},
    };
    for (const Entry& e : entries) Code_Function_Register(e.name, e.routine, e.count);
}
