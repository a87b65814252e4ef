// Every action of the action library through game code: a writer-made game
// runs one row a frame, each row a script that calls its action and prints
// what it changed (a variable, a count, a position, a pixel, a report).
// What a row prints from its frame until the next row starts is its answer.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Run/Run_Main.h"
#include "Shim/WinMM/MciShim.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "SoundWriter.h"
#include "support/PackageGame.h"

namespace {

// Drives a writer-made game through a table of rows and compares what each one prints with the
// text stored beside it. Game() turns every row into a script, and the game's runner object starts
// one script per drawn frame, printing a "# " mark first. The fixture's hooks write reports,
// dialogs and CD commands into the same output as the game's own lines, so their order is kept.
// The second test cuts that output at the marks and checks row by row, while the first checks the
// table against the registered names. Rows share one running game, so their order matters.
struct Row {
    // The name as registered in the builtin function table. It also names the row's script, "row_"
    // plus this text, so a second row with the same action would define the same script twice;
    // EveryRegisteredActionHasARow reports such a pair.
    const char* action;
    // Printed beside a failed comparison and compared with nothing, so a change here cannot make a
    // row pass or fail.
    const char* says;  // what the action does
    // Pasted behind one four-space indent under the script's header, so it has to stay a single
    // line. The runner resets the relative flag, drawing colour, alpha, alignment, picture and
    // instances between rows, but score, lives, files, particle slots and the current room carry
    // over. The particle rows lean on that: action_partsyst_clear bursts from the emitter and type
    // that the action_partemit_burst row left in slot 0.
    const char* code;  // the row's script: calls the action, prints its effect
    // Compared as exact text, spaces included: the action_show_info row expects "0 " because say2
    // puts a space before an empty string. The start of a line tells its source: "! " is a report
    // or message, "? " a question, "cd " a command to the drive and "~ " the runtime's console.
    // Lines with "~ " are compared just in rows whose expected text contains that mark. An empty
    // text means that the row prints nothing.
    const char* expected;  // the lines it prints, joined by " | "
};

// "s" is a fresh subject at (20, 30) in each row; "say" prints a line.
const Row kRows[] = {
    // ---- obsolete names: one routine that does nothing --------------------
    {"action_path_old", "does nothing (result real 0)", "say(action_path_old(0, 1, 2));", "0"},
    {"action_draw_font", "does nothing", "say(action_draw_font(0)); say(draw_get_colour());", "0 | 16777215"},
    {"action_draw_font_old", "does nothing", "say(action_draw_font_old(0, 1, 2, 3, 4, 5));", "0"},
    {"action_fill_color", "does nothing", "say(action_fill_color(255)); say(draw_get_colour());", "0 | 16777215"},
    {"action_fill_colour", "does nothing", "say(action_fill_colour(255)); say(draw_get_colour());", "0 | 16777215"},
    {"action_line_color", "does nothing", "say(action_line_color(255)); say(draw_get_colour());", "0 | 16777215"},
    {"action_line_colour", "does nothing", "say(action_line_colour(255)); say(draw_get_colour());", "0 | 16777215"},
    {"action_highscore", "does nothing", "say(action_highscore());", "0"},
    // ---- frame ----------------------------------------------------------
    {"action_set_relative", "sets the relative flag to (flag >= 0.5)",
     "action_set_relative(0.5); say(argument_relative); action_set_relative(0.49); say(argument_relative);", "1 | 0"},
    // ---- movement --------------------------------------------------------
    {"action_move", "a random direction of nine; the centre stops; any other length reports",
     "with (s) { action_move(\"000000001\", 3); say2(speed, direction); action_move(\"000010000\", 3);"
     " say2(speed, direction); speed = 2; action_move(\"000000000\", 5); say2(speed, direction);"
     " action_move(\"00000001\", 5); say2(speed, direction); }",
     "3 45 | 0 0 | 2 0 | ! Wrong argument to action_move(). | 2 0"},
    {"action_set_motion", "SetDirection then SetSpeed; rel: the vector sum of the motion",
     "with (s) { action_set_motion(90, 4); say3(hspeed, vspeed, speed); action_set_relative(1);"
     " action_set_motion(0, 3); action_set_relative(0); say3(hspeed, vspeed, speed); }",
     "0 -4 4 | 3 -4 5"},
    {"action_set_hspeed", "SetHSpeed; rel adds to hspeed",
     "with (s) { action_set_hspeed(2); say(hspeed); action_set_relative(1); action_set_hspeed(3);"
     " action_set_relative(0); say2(hspeed, speed); }",
     "2 | 5 5"},
    {"action_set_vspeed", "SetVSpeed; rel adds to vspeed",
     "with (s) { action_set_vspeed(-2); say(vspeed); action_set_relative(1); action_set_vspeed(3);"
     " action_set_relative(0); say2(vspeed, direction); }",
     "-2 | 1 270"},
    {"action_set_gravity", "stores gravity direction and gravity; rel adds to each",
     "with (s) { action_set_gravity(270, 0.5); say2(gravity_direction, gravity); action_set_relative(1);"
     " action_set_gravity(10, 0.25); action_set_relative(0); say2(gravity_direction, gravity); }",
     "270 0.50 | 280 0.75"},
    {"action_set_friction", "stores friction; rel adds",
     "with (s) { action_set_friction(0.25); say(friction); action_set_relative(1); action_set_friction(0.5);"
     " action_set_relative(0); say(friction); }",
     "0.25 | 0.75"},
    {"action_move_point", "Command_MoveTowardsPoint (x, y, speed); rel adds the position",
     "with (s) { action_move_point(20, 0, 2); say2(direction, speed); action_set_relative(1);"
     " action_move_point(10, 0, 1); action_set_relative(0); say2(direction, speed); }",
     "90 2 | 0 1"},
    {"action_move_to", "SetPosition; rel adds the position",
     "with (s) { action_move_to(5, 6); say2(x, y); action_set_relative(1); action_move_to(5, 0);"
     " action_set_relative(0); say2(x, y); }",
     "5 6 | 10 6"},
    {"action_move_start", "SetPosition (xstart, ystart)",
     "with (s) { x = 50; y = 50; action_move_start(); say2(x, y); }", "20 30"},
    {"action_move_random", "a random free place, on the snap grid, the box inside the room",
     "with (s) { var i, ok; ok = 1; for (i = 0; i < 20; i += 1) { action_move_random(16, 16);"
     " ok = ok && x mod 16 == 0 && y mod 16 == 0 && x <= 56 && y <= 56; } say(ok);"
     " with (instance_create(0, 0, obj_cover)) {} x = 20; y = 30; action_move_random(16, 16); say2(x, y); }",
     "1 | 20 30"},
    {"action_snap", "Command_SnapToGrid (hsnap, vsnap)",
     "with (s) { action_snap(16, 16); say2(x, y); }", "16 32"},
    {"action_wrap", "Command_Wrap: 0 horizontal, 1 vertical, 2 both, other values neither",
     "with (s) { hspeed = 1; vspeed = 1; x = 70; y = 70; action_wrap(3); say2(x, y); action_wrap(1); say2(x, y);"
     " x = 70; y = 70; action_wrap(2); say2(x, y); x = -10; hspeed = -1; action_wrap(0); say(x); }",
     "70 70 | 70 -2 | -2 -2 | 62"},
    {"action_reverse_xdir", "SetHSpeed (-hspeed)",
     "with (s) { hspeed = 3; vspeed = 1; action_reverse_xdir(); say2(hspeed, vspeed); }", "-3 1"},
    {"action_reverse_ydir", "SetVSpeed (-vspeed)",
     "with (s) { hspeed = 3; vspeed = 1; action_reverse_ydir(); say2(hspeed, vspeed); }", "3 -1"},
    {"action_move_contact", "Command_MoveContact: all instances when against >= 0.5, else solid only",
     "instance_create(40, 30, obj_other); with (s) { action_move_contact(0, 30, 1); say(x); x = 20;"
     " action_move_contact(0, 30, 0); say(x); x = 0; instance_create(30, 30, obj_wall); action_move_contact(0, 30, 0);"
     " say(x); }",
     "32 | 50 | 22"},
    {"action_bounce", "Command_MoveBounce: against all only when against equals exactly 1, else solid only",
     "instance_create(30, 30, obj_other); with (s) { hspeed = 4; action_bounce(0, 0.99); say(hspeed);"
     " action_bounce(0, 1); say(hspeed); }",
     "4 | -4"},
    {"action_path", "StartPath (path, speed, scale 1, absolute below 0.5, end action)",
     "with (s) { action_path(pth_line, 2, 0, 0); say3(path_index, path_speed, path_position); say2(x, y);"
     " x = 20; y = 30; action_path(pth_line, 1, 1, 1); say2(x, y); }",
     "0 2 0 | 10 5 | 20 30"},
    {"action_path_end", "StartPath (-1, ...): ends the path",
     "with (s) { action_path(pth_line, 2, 0, 0); action_path_end(); say(path_index); }", "-1"},
    {"action_path_position", "SetPathPosition (clamped to 0 to 1); rel adds",
     "with (s) { action_path(pth_line, 0, 0, 0); action_path_position(0.25); say(path_position);"
     " action_set_relative(1); action_path_position(0.5); say(path_position); action_path_position(0.5);"
     " action_set_relative(0); say(path_position); }",
     "0.25 | 0.75 | 1"},
    {"action_path_speed", "SetPathSpeed; rel adds",
     "with (s) { action_path(pth_line, 0, 0, 0); action_path_speed(3); say(path_speed); action_set_relative(1);"
     " action_path_speed(1); action_set_relative(0); say(path_speed); }",
     "3 | 4"},
    {"action_linear_step", "Motion_LinearStep (x, y, step size, all, solid only when the flag >= 0.5); rel",
     "with (s) { action_linear_step(40, 30, 4, 0); say2(x, y); action_set_relative(1);"
     " action_linear_step(4, 0, 4, 0); action_set_relative(0); say2(x, y); }",
     "24 30 | 28 30"},
    {"action_potential_step", "Motion_PotentialStep with the same arguments",
     "with (s) { action_potential_step(40, 30, 4, 0); say2(x, y); }", "24 30"},
    // ---- instances -------------------------------------------------------
    {"action_create_object", "creates an instance (truncated object), then its create event; rel",
     "action_create_object(obj_mark + 0.9, 5, 6); with (s) { action_set_relative(1); action_create_object(obj_mark, 1, 2);"
     " action_set_relative(0); } action_create_object(999, 0, 0); say(instance_number(obj_mark));",
     "mark 5 6 0 0 | mark 21 32 0 0 | ! Creating instance for non-existing object: 999 | 2"},
    {"action_create_object_motion", "sets speed, then direction, before its create event",
     "action_create_object_motion(obj_mark, 5, 6, 3, 90);", "mark 5 6 3 90"},
    {"action_create_object_random", "draws among the objects that exist; none: nothing",
     "action_create_object_random(-1, -1, -1, -1, 0, 0); action_create_object_random(-1, obj_mark, 999, -1, 7, 8);"
     " say(instance_number(obj_mark));",
     "mark 7 8 0 0 | 1"},
    {"action_change_object", "Command_ChangeInstance, with destroy and create events when the flag",
     "with (s) { loud = 1; action_change_object(obj_changed, 1); say(object_get_name(object_index)); }"
     " with (instance_create(0, 0, obj_subject)) { loud = 1; action_change_object(obj_changed, 0);"
     " say(object_get_name(object_index)); }",
     "destroy obj_subject | changed create | obj_changed | obj_changed"},
    {"action_kill_object", "the destroy event once, then marked for removal",
     "with (s) { loud = 1; action_kill_object(); action_kill_object(); } say(instance_number(obj_subject));",
     "destroy obj_subject | 0"},
    {"action_kill_position", "Command_PositionDestroy (x, y); rel adds the position",
     "s.loud = 1; with (instance_create(0, 0, obj_subject)) { action_set_relative(1); action_kill_position(22, 34);"
     " action_set_relative(0); } say(instance_number(obj_subject)); action_kill_position(1, 1); say(instance_number(obj_subject));",
     "destroy obj_subject | 1 | 0"},
    // ---- sprite and look -------------------------------------------------
    {"action_set_sprite", "Command_SetSprite; a scale above 0 sets both image scales",
     "with (s) { action_set_sprite(spr_two, 2); say3(sprite_get_name(sprite_index), image_xscale, image_yscale);"
     " action_set_sprite(spr_block, 0); say3(sprite_get_name(sprite_index), image_xscale, image_yscale); }",
     "spr_two 2 2 | spr_block 2 2"},
    {"action_sprite_set", "Command_SetSprite; subimage stored when 0 or more; speed stored",
     "with (s) { action_sprite_set(spr_two, 1, 0.5); say3(sprite_get_name(sprite_index), image_index, image_speed);"
     " action_sprite_set(spr_two, -1, 1); say2(image_index, image_speed); }",
     "spr_two 1 0.50 | 1 1"},
    {"action_sprite_transform", "x scale, y scale, angle; mirror 1 or 3 negates x, 2 or 3 negates y",
     "with (s) { action_sprite_transform(2, 2, 0, 3); say3(image_xscale, image_yscale, image_angle);"
     " action_sprite_transform(1, 3, 45, 1); say3(image_xscale, image_yscale, image_angle); }",
     "-2 -2 0 | -1 3 45"},
    {"action_sprite_color", "the rounded colour as the blend colour, the alpha as the image alpha",
     "with (s) { action_sprite_color(254.6, 0.5); say2(image_blend, image_alpha); }", "255 0.50"},
    {"action_sprite_colour", "the same routine",
     "with (s) { action_sprite_colour(65280, 0.25); say2(image_blend, image_alpha); }", "65280 0.25"},
    // ---- sounds ----------------------------------------------------------
    {"action_sound", "plays the sound; a missing one reports",
     "action_sound(snd_tone, 1); say(sound_isplaying(snd_tone)); action_sound(99, 0); sound_stop(snd_tone);",
     "1 | ! Trying to play non-existing sound."},
    {"action_end_sound", "stops the sound; a missing one reports",
     "sound_loop(snd_tone); action_end_sound(snd_tone); say(sound_isplaying(snd_tone)); action_end_sound(99);",
     "0 | ! Trying to stop non-existing sound."},
    // ---- alarms, sleep and time lines ------------------------------------
    {"action_set_alarm", "rounded steps; rel adds the alarm's value only when it is 0 or more",
     "with (s) { action_set_alarm(9.6, 0); say(alarm[0]); action_set_relative(1); action_set_alarm(10, 0);"
     " action_set_alarm(7, 1); action_set_relative(0); say2(alarm[0], alarm[1]); }",
     "10 | 20 7"},
    {"action_sleep", "waits the milliseconds, at most 3 seconds",
     "var t; t = current_time; action_sleep(20, 1); say(current_time - t); t = current_time; action_sleep(5000, 0);"
     " say(current_time - t);",
     "20 | 3000"},
    {"action_set_timeline", "index = rounded time line; position = rounded position; running",
     "with (s) { action_set_timeline(tl_count, 2.6); say3(timeline_index, timeline_position, timeline_running); }",
     "0 3 1"},
    {"action_set_timeline_position", "position = rounded position; rel adds the rounded argument",
     "with (s) { action_set_timeline_position(5); say(timeline_position); action_set_relative(1);"
     " action_set_timeline_position(2.4); action_set_relative(0); say(timeline_position); }",
     "5 | 7"},
    {"action_set_timeline_speed", "speed = speed argument; rel adds",
     "with (s) { action_set_timeline_speed(2); say(timeline_speed); action_set_relative(1);"
     " action_set_timeline_speed(0.5); action_set_relative(0); say(timeline_speed); }",
     "2 | 2.50"},
    {"action_timeline_set", "index and position; running when start is 0; loop when loop is 1",
     "with (s) { action_timeline_set(tl_count, 0, 1, 0); say3(timeline_index, timeline_running, timeline_loop);"
     " action_timeline_set(tl_count, 4, 0, 1); say3(timeline_position, timeline_running, timeline_loop); }",
     "0 0 0 | 4 1 1"},
    {"action_timeline_start", "running = true",
     "with (s) { action_timeline_set(tl_count, 0, 1, 0); action_timeline_start(); say(timeline_running); }", "1"},
    {"action_timeline_pause", "running = false",
     "with (s) { action_set_timeline(tl_count, 3); action_timeline_pause(); say2(timeline_running, timeline_position); }",
     "0 3"},
    {"action_timeline_stop", "position = 0, running = false",
     "with (s) { action_set_timeline(tl_count, 3); action_timeline_stop(); say2(timeline_running, timeline_position); }",
     "0 0"},
    // ---- game ------------------------------------------------------------
    {"action_message", "a real as %e, an empty text nothing, # a new line; result 1",
     "say(action_message(\"Going#on\")); action_message(5); action_message(\"\");",
     "! Going/on | 1 | ! 5.000000e+000"},
    {"action_show_info", "IO_Clear only",
     "keyboard_lastkey = 65; keyboard_string = \"abc\"; action_show_info(); say2(keyboard_lastkey, keyboard_string);",
     "0 "},
    {"action_show_video", "the same routine behaviour as show_video",
     "action_show_video(\"missing.avi\", 0, 0); show_video(\"missing.avi\", 0, 0);",
     "~ Splash video not shown on this platform: missing.avi | ~ Splash video not shown on this platform: missing.avi"},
    // ---- replacing resources --------------------------------------------
    {"action_replace_sprite", "Sprite_Replace keeping the flags and origin; checks the index, then the file",
     "screen_save(\"two.png\"); action_replace_sprite(spr_spare, \"two.png\", 1);"
     " say3(sprite_get_width(spr_spare), sprite_get_xoffset(spr_spare), sprite_get_number(spr_spare));"
     " action_replace_sprite(99, \"two.png\", 1); action_replace_sprite(spr_spare, \"none.png\", 1);",
     "64 2 1 | ! Trying to replace non-existing resource. | ! File does not exist."},
    {"action_replace_sound", "Sound_Replace keeping the kind; checks the index, then the file",
     "action_replace_sound(snd_tone, \"tone.wav\"); say(sound_get_name(snd_tone)); action_replace_sound(99, \"tone.wav\");"
     " action_replace_sound(snd_tone, \"none.wav\");",
     "snd_tone | ! Trying to replace non-existing resource. | ! File does not exist."},
    {"action_replace_background", "Background_Replace keeping the flags; checks the index, then the file",
     "screen_save(\"two.png\"); action_replace_background(bg_spare, \"two.png\"); say(background_get_width(bg_spare));"
     " action_replace_background(99, \"two.png\"); action_replace_background(bg_spare, \"none.png\");",
     "64 | ! Trying to replace non-existing resource. | ! File does not exist."},
    // ---- questions and control --------------------------------------------
    {"action_if_empty", "objects 0: free of solid instances; otherwise free of all; rel",
     "instance_create(40, 30, obj_wall); instance_create(0, 50, obj_other); with (s) { say4(action_if_empty(40, 30, 0),"
     " action_if_empty(0, 0, 0), action_if_empty(0, 50, 0), action_if_empty(0, 50, 1)); action_set_relative(1);"
     " say(action_if_empty(20, 0, 0)); action_set_relative(0); }",
     "0 1 1 0 | 0"},
    {"action_if_collision", "the opposite of action_if_empty",
     "instance_create(40, 30, obj_wall); instance_create(0, 50, obj_other); with (s) { say4(action_if_collision(40, 30, 0),"
     " action_if_collision(0, 0, 0), action_if_collision(0, 50, 0), action_if_collision(0, 50, 1)); }",
     "1 0 0 1"},
    {"action_if", "the value itself, whatever its kind",
     "say(action_if(\"text\")); say(action_if(2.5));", "text | 2.50"},
    {"action_if_number", "1: n < number; 2: n > number; any other: n = number",
     "instance_create(0, 0, obj_subject); instance_create(0, 0, obj_subject); say4(action_if_number(obj_subject, 3, 0),"
     " action_if_number(obj_subject, 3, 5), action_if_number(obj_subject, 3, 1), action_if_number(obj_subject, 2, 2));",
     "1 1 0 1"},
    {"action_if_object", "Command_PlaceMeeting (x, y, object); rel",
     "instance_create(40, 30, obj_other); with (s) { say2(action_if_object(obj_other, 36, 30), action_if_object(obj_other, 0, 0));"
     " action_set_relative(1); say(action_if_object(obj_other, 16, 0)); action_set_relative(0); }",
     "1 0 | 1"},
    {"action_if_question", "asked in the question dialog; 1 when answered yes", "say(action_if_question(\"Quit?\"));",
     "? Quit? | 1"},
    {"action_if_dice", "1 when sides <= 1; otherwise a chance of 1001 in (1000 times sides)",
     "var i, n; n = 0; for (i = 0; i < 2000; i += 1) n += action_if_dice(2);"
     " say3(action_if_dice(1), action_if_dice(0.5), n > 900 && n < 1100);",
     "1 1 1"},
    {"action_if_mouse", "buttons 1 to 3: held or went up; any other: no button held",
     "say3(action_if_mouse(0), action_if_mouse(1), action_if_mouse(3));", "1 0 0"},
    {"action_if_aligned", "on the grid within 0.001; a snap of 0 or less skips its axis",
     "with (s) { x = 32.0005; y = 7; say3(action_if_aligned(16, 0), action_if_aligned(16, 16), action_if_aligned(0, 0));"
     " x = 33; say(action_if_aligned(16, 0)); }",
     "1 0 1 | 0"},
    {"action_if_variable", "compares two values; kinds that differ report",
     "say4(action_if_variable(\"ab\", \"ab\", 3), action_if_variable(\"ab\", \"ab\", 4), action_if_variable(2, 3, 1),"
     " action_if_variable(\"b\", \"a\", 2)); say(action_if_variable(\"a\", 1, 0));",
     "1 1 1 1 | ! Cannot compare arguments. | 0"},
    {"action_if_sound", "whether the sound plays; 0 when it does not exist",
     "say(action_if_sound(snd_tone)); sound_play(snd_tone); say(action_if_sound(snd_tone)); sound_stop(snd_tone);"
     " say(action_if_sound(99));",
     "0 | 1 | 0"},
    {"action_if_previous_room", "1 when the room is not the first of the room order",
     "say(action_if_previous_room());", "0"},
    {"action_if_next_room", "1 when the room is not the last of the room order", "say(action_if_next_room());", "1"},
    {"action_execute_script", "the script with exactly five arguments; its result",
     "say(action_execute_script(scr_args, 1, 2, 3, 4, \"e\"));", "1e 0 5"},
    {"action_inherited", "runs the parent's handler of the current event",
     "with (instance_create(0, 0, obj_child)) event_user(0); with (instance_create(0, 0, obj_parent)) event_user(1);",
     "child | parent | orphan"},
    // ---- score, lives, health and caption ------------------------------------
    {"action_set_score", "score = rounded value; rel adds the rounded value",
     "action_set_score(10.4); say(score); action_set_relative(1); action_set_score(2.5); action_set_relative(0); say(score);",
     "10 | 12"},
    {"action_if_score", "1: score < value; 2: score > value; any other: equal",
     "score = 12; say4(action_if_score(12, 0), action_if_score(13, 1), action_if_score(12, 2), action_if_score(11, 2));",
     "1 1 0 1"},
    {"action_draw_score", "the caption followed by the score, as draw_text draws it",
     "score = 120; action_draw_score(2, 2, \"S:\"); say(same_as_text(\"S:120\"));", "1"},
    {"action_highscore_show", "draws the table in the 200 by 200 box centred in the room",
     "highscore_clear(); highscore_add(\"Ada\", 50); draw_clear(0); action_highscore_show(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);"
     " say(ink(0, 0, 63, 63) > 0);",
     "1"},
    {"action_highscore_clear", "Score_Clear, as highscore_clear",
     "highscore_add(\"Ada\", 50); action_highscore_clear(); say2(highscore_value(1), highscore_name(1));",
     "0 <nobody>"},
    {"action_set_life", "lives = rounded value; rel adds; no more lives on the change from above 0 to 0 or less",
     "action_set_life(0); action_set_life(2.4); say(lives); action_set_relative(1); action_set_life(-2); action_set_life(-1);"
     " action_set_relative(0); say(lives);",
     "2 | no more lives | -1"},
    {"action_if_life", "as action_if_score on lives",
     "lives = 3; say3(action_if_life(3, 0), action_if_life(4, 1), action_if_life(3, 2));", "1 1 0"},
    {"action_draw_life", "as action_draw_score with lives",
     "lives = 7; action_draw_life(2, 2, \"L:\"); say(same_as_text(\"L:7\"));", "1"},
    {"action_draw_life_images", "frame 0 of the sprite lives times, a sprite's width apart; rel",
     "lives = 3; with (s) { action_set_relative(1); action_draw_life_images(-10, -20, spr_dot); action_set_relative(0); }"
     " say4(draw_getpixel(11, 11), draw_getpixel(15, 11), draw_getpixel(19, 11), draw_getpixel(23, 11));"
     " lives = 0; draw_clear(0); action_draw_life_images(10, 10, spr_dot); say(draw_getpixel(11, 11));",
     "16777215 16777215 16777215 0 | no more lives | 0"},
    {"action_set_health", "health = value; rel adds; no more health on the change from above 0",
     "action_set_health(5); say(health); action_set_relative(1); action_set_health(-10); action_set_relative(0); say(health);",
     "5 | no more health | -5"},
    {"action_if_health", "as action_if_score on health",
     "health = 50; say3(action_if_health(50, 0), action_if_health(60, 1), action_if_health(40, 2));", "1 1 1"},
    {"action_draw_health", "a bar of the current health, background and bar from the colour menus",
     "health = 50; action_draw_health(0, 10, 40, 20, 11, 13); say2(draw_getpixel(5, 15), draw_getpixel(30, 15));"
     " draw_clear(0); action_draw_health(0, 10, 40, 20, 0, 18); say2(draw_getpixel(5, 15), draw_getpixel(30, 15));",
     "65280 255 | 0 0"},
    {"action_set_caption", "each show flag true only when exactly 1; each caption a copy",
     "action_set_caption(1, \"S: \", 2, \"L: \", 0, \"\"); say3(show_score, show_lives, show_health);"
     " say2(caption_score, caption_lives);",
     "1 0 0 | S:  L: "},
    // ---- drawing ---------------------------------------------------------
    {"action_draw_variable", "the text of the value as string gives it",
     "action_draw_variable(12.5, 2, 2); say(same_as_text(\"12.50\"));", "1"},
    {"action_draw_sprite", "frame floor(subimage), below 0 the instance's; a missing sprite reports",
     "with (s) { image_index = 1; action_draw_sprite(spr_two, 10, 10, -1); action_draw_sprite(spr_two, 20, 10, 0.9); }"
     " say2(draw_getpixel(11, 11), draw_getpixel(21, 11)); action_draw_sprite(99, 0, 0, 0);",
     "65280 16711680 | ! Trying to draw a non-existing sprite."},
    {"action_draw_background", "at (x, y), tiled in both directions when the flag; a missing one reports",
     "action_draw_background(bg_blue, 8, 8, 0); say3(draw_getpixel(10, 10), draw_getpixel(20, 20), draw_getpixel(2, 2));"
     " action_draw_background(bg_blue, 8, 8, 1); say2(draw_getpixel(20, 20), draw_getpixel(2, 2));"
     " action_draw_background(99, 0, 0, 0);",
     "16711680 0 0 | 16711680 16711680 | ! Trying to draw a non-existing background."},
    {"action_draw_text", "GR_Draw_Text (x, y, text)", "action_draw_text(\"Hi 5\", 2, 2); say(same_as_text(\"Hi 5\"));",
     "1"},
    {"action_draw_text_transformed", "GR_Draw_Text_Transformed (x, y, text, x scale, y scale, angle)",
     "draw_text_transformed(2, 2, \"Hi\", 2, 2, 0); var a; a = ink(0, 0, 63, 63); draw_clear(0);"
     " action_draw_text_transformed(\"Hi\", 2, 2, 2, 2, 0); say2(ink(0, 0, 63, 63) == a, a > 40);",
     "1 1"},
    {"action_draw_rectangle", "GR_Draw_Rectangle (x1, y1, x2, y2, outline)",
     "action_draw_rectangle(0, 0, 20, 20, 1); say2(draw_getpixel(0, 10), draw_getpixel(10, 10));"
     " action_draw_rectangle(0, 0, 20, 20, 0); say(draw_getpixel(10, 10));",
     "16777215 0 | 16777215"},
    {"action_draw_gradient_hor", "filled; colour 1 on the left, colour 2 on the right",
     "action_draw_gradient_hor(0, 0, 63, 63, 255, 16711680); say2(reddish(draw_getpixel(1, 32)), reddish(draw_getpixel(62, 32)));",
     "1 0"},
    {"action_draw_gradient_vert", "colour 1 on top, colour 2 at the bottom",
     "action_draw_gradient_vert(0, 0, 63, 63, 255, 16711680); say2(reddish(draw_getpixel(32, 1)), reddish(draw_getpixel(32, 62)));",
     "1 0"},
    {"action_draw_ellipse", "GR_Draw_Ellipse, outline when the argument >= 0.5",
     "action_draw_ellipse(0, 0, 40, 40, 0.49); say2(draw_getpixel(20, 20), draw_getpixel(1, 1)); draw_clear(0);"
     " action_draw_ellipse(0, 0, 40, 40, 0.5); say(draw_getpixel(20, 20));",
     "16777215 0 | 0"},
    {"action_draw_ellipse_gradient", "GR_Draw_Ellipse_Colour, colour 1 in the centre",
     "action_draw_ellipse_gradient(0, 0, 64, 64, 255, 16711680); say(reddish(draw_getpixel(32, 32)));", "1"},
    {"action_draw_line", "GR_Draw_Line", "action_draw_line(0, 5, 40, 5); say2(draw_getpixel(20, 5), draw_getpixel(20, 9));",
     "16777215 0"},
    {"action_draw_arrow", "GR_Draw_Arrow (x1, y1, x2, y2, tip size)",
     "action_draw_arrow(0, 30, 60, 30, 10); say3(draw_getpixel(20, 30), draw_getpixel(54, 28), draw_getpixel(20, 27));",
     "16777215 16777215 0"},
    {"action_color", "GR_Set_Colour (rounded colour)", "action_color(254.6); say(draw_get_colour());", "255"},
    {"action_colour", "the same routine", "action_colour(65280); say(draw_get_colour());", "65280"},
    {"action_font", "GR_Set_Font then GR_Set_HAlign (0 left, 1 centre, 2 right)",
     "draw_set_halign(fa_center); draw_text(32, 2, \"Hi\"); var a; a = ink(0, 0, 63, 20); draw_set_halign(fa_left);"
     " draw_clear(0); action_font(-1, 1); draw_text(32, 2, \"Hi\"); say(ink(0, 0, 63, 20) == a); draw_set_halign(fa_left);",
     "1"},
    {"action_fullscreen", "1 windowed, 2 full screen, any other value toggles",
     "action_fullscreen(2); say(window_get_fullscreen()); action_fullscreen(1); say(window_get_fullscreen());"
     " action_fullscreen(0); say(window_get_fullscreen()); action_fullscreen(3); say(window_get_fullscreen());",
     "1 | 0 | 1 | 0"},
    {"action_snapshot", "saves the screen as a PNG file; an empty name reports",
     "action_snapshot(\"shot.png\"); say(file_exists(\"shot.png\")); action_snapshot(\"\");",
     "1 | ! Trying to save screen to empty image file name."},
    {"action_effect", "Effect_Create (below when where < 0.5, kind, x, y, size, colour); rel",
     "var n; n = particles(); action_effect(ef_ring, 20, 20, 1, c_white, 1); say(particles() > n);",
     "1"},
    // ---- particles -------------------------------------------------------
    {"action_partsyst_create", "ensures the system, clears it, sets its depth, empties all slots",
     "var n; n = systems(); action_partsyst_create(0); say(systems() - n); action_partsyst_create(0); say(systems() - n);",
     "1 | 1"},
    {"action_parttype_create", "ensures the system and the type, then shape, sprite, size",
     "var n; n = types(); action_parttype_create(3, pt_shape_square, -1, 0.5, 0.5, 0); action_parttype_create(3, 2, -1, 0.5, 0.5, 0);"
     " say(types() - n); action_partemit_create(0, 0, 30, 30, 30, 30); action_partemit_burst(0, 3, 1);"
     " part_system_drawit(newest()); say2(draw_getpixel(30, 30), draw_getpixel(50, 30));",
     "1 | 16777215 0"},
    {"action_partemit_create", "ensures the emitter, then its region",
     "var n; n = part_particles_count(newest()); action_partemit_create(1, 0, 10, 10, 12, 12); action_partemit_burst(1, 3, 4);"
     " say(part_particles_count(newest()) - n);",
     "4"},
    {"action_partemit_burst", "an empty emitter slot reports; otherwise the burst",
     "action_partsyst_create(0); action_partemit_burst(0, 0, 10); say(part_particles_count(newest()));"
     " action_parttype_create(0, 2, -1, 1, 1, 0); action_partemit_create(0, 0, 5, 5, 5, 5); action_partemit_burst(0, 0, 10.4);"
     " say(part_particles_count(newest()));",
     "! The particle emitter must first be created. | 0 | 10"},
    {"action_partsyst_clear", "removes the particles of the system",
     "action_partemit_burst(0, 0, 3); var n; n = part_particles_count(newest()); action_partsyst_clear();"
     " say2(n > 0, part_particles_count(newest()));",
     "1 0"},
    {"action_partemit_stream", "the stream of the type held in the slot, number per step",
     "action_partsyst_clear(); action_partemit_stream(0, 0, 5); after(scr_count_particles);", "count 5"},
    {"action_partemit_destroy", "destroys the emitter of the slot and empties it",
     "action_partemit_destroy(0); action_partemit_burst(0, 0, 1); action_partemit_create(0, 0, 5, 5, 5, 5);"
     " action_partsyst_clear(); action_partemit_burst(0, 0, 2); say(part_particles_count(newest()));",
     "! The particle emitter must first be created. | 2"},
    {"action_partsyst_destroy", "destroys the system; the system becomes none",
     "var n; n = systems(); action_partsyst_destroy(); say(n - systems()); action_partsyst_destroy(); say(n - systems());",
     "1 | 1"},
    {"action_parttype_create_old", "shape, size (growth 0), two colours",
     "action_partsyst_create(0); action_parttype_create_old(4, pt_shape_square, 0.5, 0.5, 255, 255);"
     " action_partemit_create(0, 0, 30, 30, 30, 30); action_partemit_burst(0, 4, 1); part_system_drawit(newest());"
     " say(draw_getpixel(30, 30));",
     "255"},
    {"action_parttype_color", "kind 0 a random mix of the two colours, else a change; then alpha",
     "action_parttype_create(5, pt_shape_square, -1, 0.5, 0.5, 0); action_parttype_color(5, 0, 65280, 65280, 1, 0);"
     " action_partemit_burst(0, 5, 1); part_system_drawit(newest()); say(draw_getpixel(30, 30));",
     "65280"},
    {"action_parttype_colour", "the same routine",
     "action_partsyst_clear(); action_parttype_colour(5, 1, 16711680, 255, 0.5, 0.5); action_partemit_burst(0, 5, 1);"
     " part_system_drawit(newest()); say(draw_getpixel(30, 30));",
     "8323072"},
    {"action_parttype_life", "the life in steps, both rounded",
     "action_partsyst_clear(); action_parttype_life(5, 1.4, 1.4); action_partemit_burst(0, 5, 3); say(part_particles_count(newest()));"
     " after(scr_count_particles);",
     "3 | count 0"},
    {"action_parttype_speed", "speed with increase = minus the friction, then direction",
     "action_partsyst_clear(); action_parttype_life(5, 100, 100); action_parttype_speed(5, 10, 10, 0, 0, 0);"
     " action_partemit_burst(0, 5, 1); after(scr_particle_moved);",
     "moved 0 1 1 0"},
    {"action_parttype_gravity", "ParticleType_Gravity (amount, direction)",
     "action_partsyst_clear(); action_parttype_speed(5, 0, 0, 0, 0, 0); action_parttype_gravity(5, 10, 270);"
     " action_partemit_burst(0, 5, 1); after(scr_particle_moved);",
     "moved 1 0 0 1"},
    {"action_parttype_secondary", "step and death types read from their slots as they are",
     "action_partsyst_clear(); action_parttype_create(6, pt_shape_square, -1, 0.1, 0.1, 0); action_parttype_life(6, 100, 100);"
     " action_parttype_life(7, 1, 1); action_parttype_secondary(7, 9, 1, 6, 4); action_partemit_burst(0, 7, 1);"
     " after(scr_count_particles);",
     "count 4"},
    // ---- CD audio --------------------------------------------------------
    {"action_cd_present", "1 when a CD is present", "say(action_cd_present());", "1"},
    {"action_cd_playing", "1 when the CD is playing", "say(action_cd_playing());", "1"},
    // Tracks play to the start of the one after the last.
    {"action_cd_play", "CD_Play (rounded first, rounded last)", "action_cd_play(2.4, 3.6);",
     "cd play cdaudio from 2 to 5"},
    {"action_cd_stop", "CD_Stop", "action_cd_stop();", "cd stop cdaudio"},
    {"action_cd_pause", "CD_Pause", "action_cd_pause();", "cd pause cdaudio"},
    {"action_cd_resume", "CD_Resume", "action_cd_resume();", "cd play cdaudio"},
    // ---- system ----------------------------------------------------------
    {"action_set_cursor", "cursor_sprite = sprite; the system cursor shown or cr_none",
     "action_set_cursor(spr_dot, 0); say2(cursor_sprite, window_get_cursor()); action_set_cursor(-1, 1);"
     " say2(cursor_sprite, window_get_cursor());",
     "2 -1 | -1 0"},
    {"action_webpage", "opens the address with the system's shell; a failure reports",
     "action_webpage(\"\");", "! Failed to open the webpage."},
    // ---- rooms and the game: last, they leave the room ---------------------
    {"action_next_room", "Command_GotoNextRoom", "action_next_room(0);", "room start rm_two"},
    {"action_current_room", "Command_RestartRoom", "action_current_room(0);", "room start rm_two"},
    {"action_another_room", "Command_GotoRoom with the rounded room", "action_another_room(rm_three - 0.4, 0);",
     "room start rm_three"},
    {"action_previous_room", "Command_GotoPreviousRoom", "action_previous_room(0);", "room start rm_two"},
    {"action_save_game", "Run_SaveGame (file name)",
     "global.mark = \"saved\"; action_save_game(\"act.sav\"); global.mark = \"changed\"; say(file_exists(\"act.sav\"));",
     "1"},
    {"action_load_game", "the load is queued and happens at the start of the next step",
     "action_load_game(\"act.sav\"); say(global.mark); after(scr_mark);", "changed | mark saved"},
    {"action_restart_game", "Command_RestartGame: room request -200",
     "action_restart_game(); say(room_get_name(room));", "rm_two | game end | game start | room start rm_one"},
    // The game end event runs at shutdown, after the last frame.
    {"action_end_game", "Command_EndGame: room request -100", "action_end_game();", ""},
};

// The game around the rows: a persistent runner that runs row n in frame n.
std::string Game() {
    // The runner keeps its state in data structure list 0: the next row, a script to run late (-1
    // for none) and a busy flag. Its draw event runs the late script first, so those lines still
    // fall under the previous row's mark. It then destroys leftover instances, clears the picture,
    // stores the row number plus one, prints the mark and runs the row. The busy flag makes a draw
    // event that is triggered from inside a row exit at once instead of starting the next row.
    std::ostringstream g;
    // The order of the resources is part of the test, since some rows print bare indices: spr_dot
    // is the third sprite, so action_set_cursor expects 2. Fill colours are written with blue in
    // the low byte, while draw_getpixel returns blue in the high byte, so the frame filled with
    // 0xFF0000FF reads as 16711680. The runner's create event makes list 0 only when it does not
    // exist, which lets the game go on with the next row after action_restart_game instead of
    // starting again at row 0.
    g << R"(game "ActionTable"
window 64 64
sprite spr_block
    frame fill 8 8 0xFFFF0000
    box full
sprite spr_two
    origin 1 1
    frame fill 4 4 0xFF0000FF
    frame fill 4 4 0xFF00FF00
sprite spr_dot
    frame fill 4 4 0xFFFFFFFF
sprite spr_spare
    origin 2 2
    frame fill 4 4 0xFFFFFFFF
background bg_blue
    image fill 8 8 0xFF0000FF
background bg_spare
    image fill 4 4 0xFFFFFFFF
sound snd_tone
    tone 440 2
path pth_line
    point 10 5
    point 110 5
timeline tl_count
    moment 0:
        x += 1;
object obj_subject
    sprite spr_block
    event create:
        loud = 0;
    event destroy:
        if (loud) show_debug_message("destroy " + object_get_name(object_index));
object obj_wall
    sprite spr_block
    solid
object obj_other
    sprite spr_block
object obj_cover
    sprite spr_block
    event create:
        image_xscale = 20;
        image_yscale = 20;
        solid = 1;
object obj_mark
    event create:
        show_debug_message("mark " + string(x) + " " + string(y) + " " + string(speed) + " " + string(direction));
object obj_changed
    event create:
        show_debug_message("changed create");
object obj_grand
    event other 10:
        show_debug_message("parent");
object obj_parent
    parent obj_grand
    event other 11:
        show_debug_message("orphan");
        action_inherited();
object obj_child
    parent obj_parent
    event other 10:
        show_debug_message("child");
        action_inherited();
object obj_watch
    event other 6:
        show_debug_message("no more lives");
    event other 9:
        show_debug_message("no more health");
object obj_runner
    persistent
    depth -100
    event create:
        if (instance_number(obj_runner) > 1) { instance_destroy(); exit; }
        if (!ds_exists(0, ds_type_list)) { var l; l = ds_list_create(); ds_list_add(l, 0, -1, 0); }
    event other 2:
        show_debug_message("game start");
    event other 3:
        show_debug_message("game end");
    event other 4:
        show_debug_message("room start " + room_get_name(room));
    event draw:
        if (ds_list_find_value(0, 2)) exit;
        draw_clear(0); draw_set_colour(c_white); draw_set_alpha(1); draw_set_halign(fa_left);
        var late; late = ds_list_find_value(0, 1);
        if (late >= 0) { ds_list_replace(0, 1, -1); script_execute(late); }
        with (all) if (object_index != obj_runner && object_index != obj_watch) instance_destroy();
        draw_clear(0);
        var r; r = ds_list_find_value(0, 0); ds_list_replace(0, 0, r + 1);
        show_debug_message("# " + script_get_name(r));
        s = instance_create(20, 30, obj_subject);
        ds_list_replace(0, 2, 1); script_execute(r); ds_list_replace(0, 2, 0);
        action_set_relative(0);
)";
    // These scripts have to come before the helper scripts. The runner uses its row counter
    // directly as a script index, so row 0 must be script 0, row 1 script 1 and so on. A helper
    // placed ahead of this loop would shift them all by one, and the first mark would name the
    // helper instead of a row.
    for (const Row& row : kRows) g << "script row_" << row.action << ":\n    " << row.code << "\n";
    // The script ink sums a position weight over the pixels that are not black: a lit pixel at (2,
    // 3) adds 2 * 64 + 3 + 1 = 132, and the 1 lets a pixel at (0, 0) count too. same_as_text takes
    // that sum for the top 21 rows of pixels, clears them, draws the wanted text at (2, 2) and
    // compares, so a row using it must draw at (2, 2) in the default style. The a > 0 test keeps
    // two blank pictures from matching. The script after puts off a check to the next frame, when
    // a step has passed.
    g << R"(script say:
    show_debug_message(string(argument0));
script say2:
    show_debug_message(string(argument0) + " " + string(argument1));
script say3:
    show_debug_message(string(argument0) + " " + string(argument1) + " " + string(argument2));
script say4:
    show_debug_message(string(argument0) + " " + string(argument1) + " " + string(argument2) + " " + string(argument3));
script after:
    ds_list_replace(0, 1, argument0);
script ink:
    var xx, yy, n; n = 0;
    for (yy = argument1; yy <= argument3; yy += 1) for (xx = argument0; xx <= argument2; xx += 1)
        if (draw_getpixel(xx, yy) != 0) n += xx * 64 + yy + 1;
    return n;
script reddish:
    return colour_get_red(argument0) > 200 && colour_get_blue(argument0) < 60;
script same_as_text:
    var a; a = ink(0, 0, 63, 20); draw_clear(0); draw_text(2, 2, argument0);
    return ink(0, 0, 63, 20) == a && a > 0;
script systems:
    var i, n; n = 0; for (i = 0; i < 100; i += 1) n += part_system_exists(i); return n;
script types:
    var i, n; n = 0; for (i = 0; i < 100; i += 1) n += part_type_exists(i); return n;
script newest:
    var i; for (i = 99; i >= 0; i -= 1) if (part_system_exists(i)) return i; return -1;
script scr_count_particles:
    show_debug_message("count " + string(part_particles_count(newest())));
script scr_particle_moved:
    part_system_drawit(newest());
    show_debug_message("moved " + string(draw_getpixel(17, 30) != 0) + " " + string(draw_getpixel(50, 30) != 0) + " " +
                       string(draw_getpixel(30, 17) != 0) + " " + string(draw_getpixel(30, 50) != 0));
script scr_mark:
    show_debug_message("mark " + global.mark);
script particles:
    var i, n; n = 0; for (i = 0; i < 100; i += 1) if (part_system_exists(i)) n += part_particles_count(i); return n;
script scr_args:
    return string(argument0) + argument4 + " " + string(argument5) + " " + string(argument_count);
room rm_one
    size 64 64
    speed 30
    colour 0
    instance obj_runner 0 0
    instance obj_watch 0 0
room rm_two
    size 64 64
    speed 30
    colour 0
room rm_three
    size 64 64
    speed 30
    colour 0
)";
    // The rooms limit where rows may stand. obj_watch, which prints the "no more" lines, is placed
    // in rm_one and is not persistent, so the lives and health rows must run before the first room
    // change. The room rows depend on each other: next room leads to rm_two, the restart stays
    // there, then comes rm_three, and previous room leads back to rm_two, the name that
    // action_restart_game prints first.
    return g.str();
}

// The variables a report lists after its text: a rule, a title, "name(id) = value".
bool IsVariableDump(const std::string& line) {
    // Matches whole lines of three shapes: at least 20 dashes and nothing else, one of the three
    // titles with its trailing space, or a name followed by a number in brackets and " = ". A line
    // such as "speed(12) = 3" fits the last shape, with a minus sign allowed before the number.
    // The pattern is static so that it is compiled once and not again for every line of output.
    static const std::regex kDump(R"(^-{20,}$|^(Local|Self|Global) Variables : $|^[A-Za-z_][A-Za-z0-9_]*\(-?[0-9]+\) = .*)");
    // A row that printed a line of one of these shapes itself would lose it, because the caller
    // drops whatever matches before it looks for marks. The helper scripts print values with
    // spaces between them, such as "count 5", which does not match.
    return std::regex_match(line, kDump);
}

// Puts its own listeners on the reports, message boxes, dialogs, debug console and CD drive, and
// all of them append to m_output.out, where the game's lines are read from. One shared string is
// what keeps a report in its place between two printed values, as in "3 45 | 0 0 | 2 0 | ! Wrong
// argument to action_move(). | 2 0". The listeners capture this fixture or point into it, so they
// depend on its lifetime.
class ActionTable : public testsupport::DrawnGame {
protected:
    // The base class is set up first, and the listeners go in before a test calls Start, so lines
    // printed while the game starts are caught as well.
    void SetUp() override {
        DrawnGame::SetUp();
        // A skip or a fatal assertion inside the base SetUp returns from that function alone, so
        // it has to be asked for here. Leaving at this point keeps m_oldDebug null, which tells
        // TearDown that the console and the suppress flag were not replaced.
        if (IsSkipped() || HasFatalFailure()) return;
        // Reports and dialogs land among the lines, in order.
        Shim_SetErrorDialogHook([this](const std::string& text, bool) {
            // A report's text holds several lines, and Message picks the one a row can expect. The
            // added line break ends the entry, so that the next value the script prints starts a
            // line of its own.
            m_output.out += "! " + Message(text) + "\n";
            // Rows count on the script going on after a report: action_if_variable with a text and
            // a number expects "! Cannot compare arguments." and then the printed result 0.
            return 0;
        });
        // The old value has to be read before the next line overwrites it, since TearDown puts it
        // back for the tests that follow.
        m_oldSuppress = SuppressErrorOutput;
        SuppressErrorOutput = 1;
        // The runtime's own lines, for what it says it cannot do.
        m_oldDebug = DebugConsole;
        // The console writes into m_output.out with "~ " in front, which lets the comparison tell
        // the runtime's lines from the game's. The pointer leads to a member of this fixture, so
        // TearDown must set it back before the fixture goes away.
        DebugConsole = &m_debug;
        Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
            // OneLine is needed because the output is later split at line breaks. A box that shows
            // "Going" and "on" on two lines becomes "! Going/on", one line of the answer instead
            // of two.
            m_output.out += "! " + OneLine(text) + "\n";
            // The box is answered at once, so no row waits for a user.
            return SHIM_IDOK;
        });
        Shim_SetDialogHook([this](const ShimDialogRequest& request) {
            // Questions get their own mark, and other kinds of dialog share "! " with reports and
            // message boxes. The action_if_question row therefore expects "? Quit?" before its
            // result.
            m_output.out += (request.kind == ShimDialogKind::Question ? "? " : "! ") + OneLine(request.prompt) + "\n";
            ShimDialogAnswer yes;
            // Stands for a yes: it is what makes action_if_question return the 1 that its row
            // prints after the question.
            yes.ok = true;
            return yes;
        });
        // A disc in the drive: the commands land among the lines.
        Mci_SetCdDrive([this](const std::string& command, std::string* answer) {
            // What the drive is told to do; its status queries are its own.
            if (command.rfind("open", 0) != 0 && command.rfind("status", 0) != 0 && command.rfind("set", 0) != 0)
                m_output.out += "cd " + command + "\n";
            // The command is compared as a whole, so a query worded in another way would leave the
            // answer as the caller passed it. This reply is behind the 1 of the action_cd_present
            // row.
            if (command == "status cdaudio media present") *answer = "true";
            // The drive reports this mode at any time, whatever commands came before, so
            // action_cd_playing answers 1 although its row stands before action_cd_play.
            if (command == "status cdaudio mode") *answer = "playing";
            // The row for action_cd_play passes 2.4 and 3.6, which round to tracks 2 and 4, and
            // the command then runs to the start of track 5. With ten tracks on the disc, track 4
            // is not the last one, so there is a track 5 to name.
            if (command == "status cdaudio number of tracks") *answer = "10";
            // Returned for every command, also for those that got no answer text, so the rows see
            // a drive that accepts whatever it is told.
            return MCI_NO_ERROR;
        });
    }
    // The test framework calls this even when SetUp stopped early, so it has to cope with a
    // fixture whose listeners were not put in. What points into the fixture is taken out before
    // the base class shuts down.
    void TearDown() override {
        if (m_oldDebug != nullptr) {  // SetUp got as far as putting its own in
            // Ends the use of m_debug while it still exists. Lines written to the console from
            // here on go where they went before the test and no longer reach m_output.
            DebugConsole = m_oldDebug;
            SuppressErrorOutput = m_oldSuppress;
        }
        // The hook captured this fixture by pointer, so a dialog opened after the fixture is gone
        // must not find it. The same holds for the drive on the next line.
        Shim_SetDialogHook(nullptr);
        Mci_SetCdDrive(nullptr);
        // Comes after the listeners are removed and before the data structures are freed, because
        // the runner's code reads list 0 and must find it for as long as the game can still run
        // events.
        DrawnGame::TearDown();
        // Without this, the next test's runner would find list 0 already there, skip making a new
        // one and carry on from the old row counter instead of row 0.
        DS_FreeAllTables();  // the runner's list outlives the game, as data structures do
    }
    // The report's own line: the one before the line that names the code.
    static std::string Message(const std::string& text) {
        // Collects the lines of the report until one begins with " at ", then returns the last
        // line before it that is not empty. For "A", "Wrong argument", an empty line and " at B",
        // the result is "Wrong argument", and the heading "A" is dropped. Rows can therefore
        // expect the bare message without the text around it.
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // Splitting at the line feed leaves the carriage return of a Windows line ending on
            // the line. It has to go first, or a blank line would not count as empty below.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A find from the end limited to position 0 can match just at the start, so this is a
            // test for a prefix. An " at " in the middle of a message does not end the search.
            if (line.rfind(" at ", 0) == 0) {
                while (!lines.empty() && lines.back().empty()) lines.pop_back();
                // The check is needed because the loop above may have removed everything. When
                // nothing but blank lines stood before the " at " line, that line is stored like
                // any other and the search goes on.
                if (!lines.empty()) return lines.back();
            }
            // Blank lines are stored too and are removed when the line naming the code turns up.
            lines.push_back(line);
        }
        // Reached when no line names the code, or none that has a message before it. The full text
        // is then returned on one line, so nothing of the report is lost.
        return OneLine(text);
    }
    // Takes its text by value, so the caller's string stays as it was. Each break character is
    // replaced by itself: a single line feed gives one slash, while a carriage return with a line
    // feed gives two.
    static std::string OneLine(std::string text) {
        for (char& c : text)
            if (c == '\n' || c == '\r') c = '/';
        return text;
    }
    // Meaningful just when m_oldDebug is set, since SetUp stores the two together and TearDown
    // restores them under one test.
    uint8_t m_oldSuppress = 0;
    // Null until SetUp has saved the console, and so doubles as the sign that there is something
    // to restore.
    tagIConsole* m_oldDebug = nullptr;
    // The runtime's own lines, marked "~ " among the game's.
    testsupport::CaptureConsole m_debug{&m_output.out, "~ "};
};

// Every name the action family registers has its row, once.
TEST_F(ActionTable, EveryRegisteredActionHasARow) {
    // Kept in a local variable because Start receives a bare character pointer, and the text
    // behind it has to stay alive for the rest of the test.
    const std::string game = Game();
    // The game is started before the table is read, so the names compared are those registered in
    // a running game. No frames are asked for here, because this test looks at names and not at
    // answers.
    Start(game.c_str());
    // Sets make the comparison independent of order: the table follows registration and kRows
    // follows topic. A set also hides duplicates, which is why the rows are checked for them while
    // they are inserted.
    std::set<std::string> registered, rows;
    // Function ids run from 0 to one below the count. A name counts as an action when it begins
    // with "action_", so other builtins, such as show_video, need no row.
    for (int32_t id = 0; id < BuiltinFunctionCount; ++id)
        if (std::string(BuiltinFunctionTable[id].name).rfind("action_", 0) == 0)
            registered.insert(BuiltinFunctionTable[id].name);
    // The second part of the insert's result is false when the name was already in the set. The
    // expectation does not stop the loop, so all repeated names are listed in one run.
    for (const Row& row : kRows) EXPECT_TRUE(rows.insert(row.action).second) << row.action << " twice";
    // Equality works in both directions: a newly registered action without a row fails, and so
    // does a row whose name is misspelled or no longer registered.
    EXPECT_EQ(rows, registered);
}

// Works in three stages: run the game a frame at a time and gather its output, cut the output into
// one answer for each mark, then compare the answers with kRows by position. Nothing is compared
// while the game runs, because a row's last lines can come in the following frame:
// action_partemit_stream prints "count 5" there, before the mark of the next row.
TEST_F(ActionTable, EachActionDoesWhatItSays) {
    // Written before the game starts because the action_replace_sound row loads it by this name.
    // The same row also asks for "none.wav", which is not created, to get the report about a
    // missing file.
    testsupport::WriteFile(m_dir.file("tone.wav"), packwriter::MakeToneWav(880, 0.5));
    const std::string game = Game();
    Start(game.c_str());
    // Takes over what Start printed. This and the line in the loop add the whole of m_output.out,
    // so they rely on it holding just the text of the latest call; text left from an earlier frame
    // would bring its marks in twice.
    std::string out = m_output.out;
    // One frame for each row is enough, as the runner starts one row per draw event. The running
    // flag ends the loop early if a row stops the game too soon, and the count of marks then fails
    // below. No frame is asked for beyond the last row, so that row cannot use the script after,
    // and action_end_game has to stay at the end of the table.
    for (size_t i = 0; i < std::size(kRows) && g_Run_Running; ++i) {
        Frame();
        out += m_output.out;
    }
    // The lines from a row's mark to the next mark are its answer.
    std::vector<std::string> names;
    // Grows in step with names: entry i of both belongs to the i-th mark, which is what lets the
    // comparison go by position.
    std::vector<std::vector<std::string>> answers;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Done before anything else, so the variable list that can follow a report does not end up
        // in the answer of the row that caused it.
        if (IsVariableDump(line)) continue;
        // This prefix is reserved for the runner. A row that printed a line starting with "# "
        // would open an answer of its own and upset the count.
        if (line.rfind("# ", 0) == 0) {
            // Cuts off the "# ", leaving the script name, such as "row_action_move".
            names.push_back(line.substr(2));
            // The empty answer is added with the mark and not with the first line, so a row that
            // prints nothing still has its entry. The action_end_game row, which expects an empty
            // text, needs this.
            answers.emplace_back();
        } else if (!answers.empty()) {
            // Lines that come before the first mark, such as "game start" and the first "room
            // start rm_one", belong to no row and are dropped by the test above.
            answers.back().push_back(line);
        }
    }
    // Has to be an assertion that stops the test, because the loop below indexes names and answers
    // with the row number. A game that stopped early or lost a frame ends here, with its whole
    // output shown to find the last row that ran.
    ASSERT_EQ(names.size(), std::size(kRows)) << out;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        // Taken by position and not looked up by name; the check that follows makes sure that the
        // position and the name agree.
        const Row& row = kRows[i];
        // The game ran the script the test means.
        ASSERT_EQ(names[i], std::string("row_") + row.action);
        // The runtime's own lines count only in the rows that name one.
        const bool runtimeLines = std::string(row.expected).find("~ ") != std::string::npos;
        // Built in the form of the expected text: the first line stands alone and later ones get "
        // | " in front. The lines "1" and "0" become "1 | 0". Console lines are left out unless
        // the row expects one, so that a remark by the runtime does not fail a row about something
        // else.
        std::string answer;
        for (const std::string& line : answers[i])
            if (runtimeLines || line.rfind("~ ", 0) != 0) answer += (answer.empty() ? "" : " | ") + line;
        // Does not stop at a failure, so one run shows all rows that differ, each with its action
        // and description.
        EXPECT_EQ(answer, row.expected) << row.action << ": " << row.says;
    }
    // Checks the effect of the last row, which prints nothing that could be compared:
    // action_end_game must have stopped the run.
    EXPECT_FALSE(g_Run_Running);
}

}  // namespace
