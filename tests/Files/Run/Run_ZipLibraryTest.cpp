// The zip library is opened by name when a game first unpacks an archive; a
// missing or wrong library is refused with its name and the cause.
#include <gtest/gtest.h>

#include <string>

#include "Files/Run/Run_ZipLibrary.h"

namespace {

TEST(ZipLibrary, OpensOnFirstUseAndWorks) {
    std::string error;
    const ZipLibrary* zip = Zip_Library(&error);
    ASSERT_NE(zip, nullptr) << error;
    EXPECT_EQ(Zip_Library(nullptr), zip) << "opened once";
    int code = 0;
    EXPECT_EQ(zip->open("/no/such/archive.zip", ZIP_RDONLY, &code), nullptr);
    EXPECT_EQ(code, ZIP_ER_NOENT);
}

TEST(ZipLibrary, MissingOrWrongLibrariesAreRefusedByName) {
    struct Row {
        const char* soname;
        const char* says;
    };
    const Row rows[] = {
        {"libno-such-zip-library.so.9", "cannot open the zip library libno-such-zip-library.so.9: "},
        {"libz.so.1", "libz.so.1 has no zip_open"},
    };
    for (const Row& row : rows) {
        ZipLibrary library{};
        std::string error;
        EXPECT_FALSE(Zip_OpenLibrary(row.soname, &library, &error));
        EXPECT_EQ(error.rfind(row.says, 0), 0u) << error;
        EXPECT_EQ(library.open, nullptr) << "nothing half bound";
    }
}

}  // namespace
