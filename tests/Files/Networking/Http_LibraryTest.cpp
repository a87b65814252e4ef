// The HTTP library is opened by name when first needed; a missing or wrong
// library is refused with its name and the cause.
#include <gtest/gtest.h>

#include <string>

#include "Files/Networking/Http_Library.h"

namespace {

TEST(HttpLibrary, OpensOnFirstUseAndWorks) {
    std::string error;
    const HttpLibrary* curl = Http_Library(&error);
    ASSERT_NE(curl, nullptr) << error;
    EXPECT_EQ(Http_Library(nullptr), curl) << "opened once";
    EXPECT_STREQ(curl->easy_strerror(CURLE_OK), "No error");
}

TEST(HttpLibrary, MissingOrWrongLibrariesAreRefusedByName) {
    struct Row {
        const char* soname;
        const char* says;
    };
    const Row rows[] = {
        {"libno-such-http-library.so.9", "cannot open the HTTP library libno-such-http-library.so.9: "},
        {"libz.so.1", "libz.so.1 has no curl_global_init"},
    };
    for (const Row& row : rows) {
        HttpLibrary library{};
        std::string error;
        EXPECT_FALSE(Http_OpenLibrary(row.soname, &library, &error));
        EXPECT_EQ(error.rfind(row.says, 0), 0u) << error;
        EXPECT_EQ(library.easy_init, nullptr) << "nothing half bound";
    }
}

}  // namespace
