// Writes the built-in image table as a C++ source for the build to compile in.
//   larkspire-imagetable <out.cpp>
#include <cstdio>
#include <vector>

#include "Files/Platform/EmbeddedImages_Make.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: larkspire-imagetable <out.cpp>\n", stderr);
        return 2;
    }
    const std::vector<unsigned char> table = EmbeddedImages_MakeTable();
    FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs("// Made by larkspire-imagetable; not edited by hand.\n"
               "#include \"Files/Platform/EmbeddedImages_Make.h\"\n\n"
               "alignas(16) const unsigned char kEmbeddedImageTable[] = {",
               f);
    // Breaks the line before entries 0, 24, 48 and so on. The comma after the last number is valid
    // in a C++ initialiser.
    for (size_t i = 0; i < table.size(); ++i) std::fprintf(f, "%s%u,", i % 24 == 0 ? "\n" : "", table[i]);
    std::fprintf(f, "\n};\nconst int kEmbeddedImageTableSize = %zu;\n", table.size());
    // Output is buffered, so a full disk may only show when fclose flushes it; the non-zero exit
    // code then tells the build that the source is incomplete.
    const bool ok = std::fclose(f) == 0;
    if (!ok) std::perror(argv[1]);
    return ok ? 0 : 1;
}
