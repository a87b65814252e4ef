// Digest, base64 and URL built-ins of the platform-services family, and the
// lower-case hexadecimal digests they and the device-bound map files use.
#pragma once

#include <cstddef>
#include <string>

// Registers base64_, md5_, sha1_ and url_ routines in the family's order.
void InitUloxDigestFunctions();

// 32 and 40 lower-case hexadecimal digits.
std::string Digest_MD5Hex(const void* bytes, size_t length);
std::string Digest_SHA1Hex(const void* bytes, size_t length);
