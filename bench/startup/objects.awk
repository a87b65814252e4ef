# The benchmark's object package as a project: 2,000 object types in parent
# chains of ten, a create and a step event each, every tenth a collision
# event with its chain's root; its one room ends the game at once, as the
# empty game's does.   awk -f objects.awk > objects.project
BEGIN {
    print "game \"Objects\""
    for (i = 0; i < 2000; ++i) {
        printf "object obj_%d\n", i
        if (i % 10 != 0) printf "    parent obj_%d\n", i - 1
        printf "    event create:\n        hp = %d;\n", i
        printf "    event step:\n        hp += 1;\n"
        if (i % 10 == 9) printf "    event collision obj_%d:\n        hp = 0;\n", i - 9
    }
    printf "room rm\n    creation:\n        game_end();\n"
}
