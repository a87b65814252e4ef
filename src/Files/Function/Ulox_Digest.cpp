// Digest, base64 and URL built-ins of the platform-services family: MD5 and
// SHA-1 of texts (UTF-8 or UTF-16 form) and of files, base64 of texts, and
// handing a web address to the desktop's opener.
#include "Files/Function/Ulox_Digest.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/UTF8.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Support/Support_Base64.h"
#include "Files/Support/Support_MD5.h"
#include "Files/Support/Support_SHA1.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Platform/MemoryManager.h"

// Turns texts and whole files into lower-case hex digests, converts texts to and from base64, and
// opens web addresses. Most string built-ins start with OneText, which sets an empty answer before
// anything can fail, so an early return already leaves the right result. The file digests read all
// bytes into memory through ReadNamedFile and then use the same two hex routines as the texts. The
// URL built-ins check their own arguments, report errors and meet in OpenUrl.
std::string Digest_MD5Hex(const void* bytes, size_t length) {
    MD5Context ctx;
    MD5Init(&ctx);
    const auto* p = static_cast<const unsigned char*>(bytes);
    // MD5Update takes its length as an unsigned int, so a larger size_t is fed in pieces of at
    // most 2^30 bytes: 2.5 GiB goes in as 1, 1 and 0.5. A length of 0 skips the loop and gives the
    // digest of an empty message.
    while (length > 0) {
        unsigned piece = static_cast<unsigned>(std::min<size_t>(length, 1u << 30));
        MD5Update(&ctx, p, piece);
        p += piece;
        length -= piece;
    }
    MD5Final(&ctx);
    char hex[33];
    // Sixteen bytes make 32 digits, with the 33rd place for the end. Each write puts a zero after
    // its two digits, and the next write covers it; a byte of 10 comes out as "0a", never as "a".
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    return hex;
}

std::string Digest_SHA1Hex(const void* bytes, size_t length) {
    SHA1Context ctx;
    SHA1Reset(&ctx);
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Fed in pieces for the same reason as in Digest_MD5Hex.
    while (length > 0) {
        unsigned piece = static_cast<unsigned>(std::min<size_t>(length, 1u << 30));
        SHA1Input(&ctx, p, piece);
        p += piece;
        length -= piece;
    }
    SHA1Result(&ctx);
    char hex[41];
    // The digest is held as five 32-bit words, not bytes. Each prints as eight digits, highest
    // first and with leading zeros, so the text is 40 digits long on any byte order.
    for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", static_cast<unsigned>(ctx.digest[i]));
    return hex;
}

namespace {

// The string built-ins answer the empty text, without a report, unless
// called with one text.
const char* OneText(VMValue* result, int32_t argc, VMValue* args) {
    // Written before the check, so a caller that gets null can simply return.
    Result_String(result, "");
    return argc == 1 ? Arg_Text(args, 0) : nullptr;
}

// One 16-bit unit per character, little-endian, no terminator.
std::vector<unsigned char> Utf16(const char* text) {
    std::vector<unsigned char> out;
    const char* p = text;
    while (*p) {
        // UTF8_Decode moves p forward, which is what ends the loop. The unit 0x20AC, the euro
        // sign, is stored as AC then 20.
        uint16_t c = UTF8_Decode(&p);
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    return out;
}

void F_Base64Encode(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    const char* text = OneText(result, argc, args);
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    // The limit also keeps n within an int for the cast below; the longest text let through
    // encodes to just under 2^31 characters.
    if (n > 0x5FFFFF00) return;  // its encoding would not fit a text block
    // Each group of up to three bytes becomes four characters, plus one for the end: 4 bytes need
    // 2 groups, so 9 places. An empty text leaves one zero byte and so an empty answer.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    if (n > 0) Base64_Encode(text, static_cast<int>(n), out.data());
    Result_String(result, out.c_str());
}

void F_Base64Decode(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    const char* text = OneText(result, argc, args);
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    // Four characters carry three bytes, so 4 characters get 3 + 4 = 7 places; the spare ones
    // cover rounding and the end.
    std::vector<char> out(n * 3 / 4 + 4, '\0');
    Base64_Decode(text, static_cast<int>(out.size()), out.data(), true);
    // Ends the text whatever the decoder wrote. The result is taken as a C text, so decoded data
    // stops at its first zero byte.
    out.back() = '\0';
    Result_String(result, out.data());
}

void F_Md5StringUtf8(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (const char* text = OneText(result, argc, args)) Result_String(result, Digest_MD5Hex(text, std::strlen(text)).c_str());
}

void F_Md5StringUnicode(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (const char* text = OneText(result, argc, args)) {
        std::vector<unsigned char> units = Utf16(text);
        // The length comes from the vector, not from strlen, because plain Latin letters have a
        // zero as their second byte here.
        Result_String(result, Digest_MD5Hex(units.data(), units.size()).c_str());
    }
}

void F_Sha1StringUtf8(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (const char* text = OneText(result, argc, args))
        Result_String(result, Digest_SHA1Hex(text, std::strlen(text)).c_str());
}

void F_Sha1StringUnicode(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    if (const char* text = OneText(result, argc, args)) {
        std::vector<unsigned char> units = Utf16(text);
        Result_String(result, Digest_SHA1Hex(units.data(), units.size()).c_str());
    }
}

// The save-area copy when there is one, else the game folder's; false when
// neither can be read.
bool ReadNamedFile(const char* name, std::vector<unsigned char>* out) {
    int size = 0;
    // Existence alone decides which copy is read: if the save-area copy exists but its read fails,
    // the bundle is not tried.
    unsigned char* bytes = LoadSave_SaveFileExists(name)     ? LoadSave_ReadSaveFile(name, &size)
                           : LoadSave_BundleFileExists(name) ? LoadSave_ReadBundleFile(name, &size)
                                                             : nullptr;
    if (bytes == nullptr) return false;
    // Copied so the loaded block can be released at once. An empty file that loads gives an empty
    // vector and true, and so still gets a digest.
    out->assign(bytes, bytes + size);
    MemoryManager::Free(bytes);
    return true;
}

void F_Md5File(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    std::vector<unsigned char> bytes;
    // A file that cannot be read leaves the empty text set by OneText, which a script can tell
    // from a real digest.
    if (const char* name = OneText(result, argc, args); name && ReadNamedFile(name, &bytes))
        Result_String(result, Digest_MD5Hex(bytes.data(), bytes.size()).c_str());
}

void F_Sha1File(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    std::vector<unsigned char> bytes;
    if (const char* name = OneText(result, argc, args); name && ReadNamedFile(name, &bytes))
        Result_String(result, Digest_SHA1Hex(bytes.data(), bytes.size()).c_str());
}

void OpenUrl(const char* url) {
    // Only the "file:/" spelling (in any case) is refused. Any other text,
    // a bare local path or "file:" without the slash among them, reaches
    // the system's opener as the shell-open routine would take it.
    if (strncasecmp(url, "file:/", 6) == 0) return;
    D3D_ShowWindowed();  // so the browser can be seen
    // The folder text is owned here and must outlive the Shell_Execute call that uses it.
    char* folder = GetCurrentDir();
    Shell_Execute(url, nullptr, folder);
    MemoryManager::Free(folder);
}

void F_UrlOpen(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    // This 0 is the answer in all cases; a successful open does not change it.
    Result_Real(result, 0);
    if (argc != 1) {
        Code_Error_Report("Illegal argument count", 0);
        return;
    }
    const char* url = Arg_Text(args, 0);
    if (url == nullptr) {
        Code_Error_Report("Illegal argument type", 0);
        return;
    }
    OpenUrl(url);
}

// The target and options are not used.
void F_UrlOpenExt(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args) {
    Result_Real(result, 0);
    // Asks for at least one argument, not an exact count, as the routine is registered with both 2
    // and 3.
    if (argc < 1) {
        Code_Error_Report("Illegal argument count", 0);
        return;
    }
    const char* url = Arg_Text(args, 0);
    if (url == nullptr) {
        Code_Error_Report("Illegal argument type", 0);
        return;
    }
    OpenUrl(url);
}

// The answer is a constant, and the argument it is registered with is ignored.
void F_UrlGetDomain(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) { Result_String(result, "localhost"); }

}  // namespace

void InitUloxDigestFunctions() {
    Code_Function_Register("base64_encode", F_Base64Encode, 1);
    Code_Function_Register("base64_decode", F_Base64Decode, 1);
    Code_Function_Register("md5_string_utf8", F_Md5StringUtf8, 1);
    Code_Function_Register("md5_string_unicode", F_Md5StringUnicode, 1);
    Code_Function_Register("md5_file", F_Md5File, 1);
    Code_Function_Register("sha1_string_utf8", F_Sha1StringUtf8, 1);
    Code_Function_Register("sha1_string_unicode", F_Sha1StringUnicode, 1);
    Code_Function_Register("sha1_file", F_Sha1File, 1);
    Code_Function_Register("url_open", F_UrlOpen, 1);
    Code_Function_Register("url_open_ext", F_UrlOpenExt, 2);
    Code_Function_Register("url_open_full", F_UrlOpenExt, 3);
    Code_Function_Register("Ulox_OpenURL", F_UrlOpen, 1);
    Code_Function_Register("Ulox_OpenURL_ext", F_UrlOpenExt, 2);
    Code_Function_Register("Ulox_OpenURL_full", F_UrlOpenExt, 3);
    Code_Function_Register("url_get_domain", F_UrlGetDomain, 1);
}
