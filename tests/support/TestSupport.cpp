/*
 * Gives tests the means to work with the system around them: folders and environment variables
 * that undo themselves, small images encoded in memory, whole-file reads and writes, child
 * processes and a count of allocated bytes. The image encoders collect their library's output in
 * memory and return it as a string. Run builds on the rest, capturing a child's output in files
 * inside a TempDir and reading them back with ReadFile once the child has ended.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

extern char** environ;

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "larkspire-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs the string's own writable
    // buffer.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Named as the system names it from inside (links resolved, no ".."):
    // the runtime makes a relative name whole from its working folder as
    // the system reports it, so a temporary folder reached through a link
    // or a TMPDIR holding ".." names each file alike for the test and the
    // game.
    char* real = realpath(tmpl.c_str(), nullptr);
    if (real == nullptr) {
        // A constructor that throws gets no destructor call, so the folder just made has to be
        // removed here.
        rmdir(tmpl.c_str());
        throw std::runtime_error("realpath failed");
    }
    m_path = real;
    std::free(real);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw for file system errors, which would end the process from
    // a destructor; a folder that cannot be removed is left behind.
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before the change, since setenv may invalidate what getenv returned.
    // An empty m_old means the variable was not set, which differs from set to "".
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_old) setenv(m_name.c_str(), m_old->c_str(), 1);
    else unsetenv(m_name.c_str());
}

std::string EncodeJPEG(const uint8_t* pixels, int w, int h, int components, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so no failure comes back to
    // the caller.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so it must be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are packed without padding: with w 4 and 3 components, scanline 2 starts at byte
        // 24. jpeg_write_scanlines moves next_scanline on, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * size_t(w) * size_t(components));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. The library allocates the buffer
    // with malloc and leaves it to the caller, so it outlives the destroy call and is freed here.
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string EncodeOneBitPNG(int w, int h) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A later libpng error jumps back to this setjmp with a nonzero value, so it takes the same
    // exit as a failed allocation and gives an empty string.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    // Eight pixels share a byte, rounded up: w 10 needs 17 / 8 = 2 bytes. All bits are 0, so each
    // pixel is palette entry 0, red.
    std::vector<png_byte> row(size_t((w + 7) / 8), 0);
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string EncodeOneColourGIF(int w, int h) {
    std::string out;
    int error = 0;
    GifFileType* file = EGifOpen(
        &out,
        [](GifFileType* f, const GifByteType* data, int n) {
            static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
            // giflib takes any count other than n as a failed write.
            return n;
        },
        &error);
    if (file == nullptr) return {};
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(file, w, h, 1, 0, map);
    EGifPutImageDesc(file, 0, 0, w, h, false, nullptr);
    // Unlike the PNG row, this holds one byte per pixel; giflib does the packing.
    std::vector<GifPixelType> line(size_t(w), 0);
    for (int y = 0; y < h; ++y) EGifPutLine(file, line.data(), w);
    EGifCloseFile(file, &error);
    // The screen descriptor took its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields "", the same as an empty one.
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

RunResult Run(const std::vector<std::string>& argv, const std::string& workDir, const std::vector<std::string>& env,
              const std::function<void(int pid)>& whileRunning) {
    // Files rather than pipes take the output, so a child that writes a lot never blocks waiting
    // for a reader. They vanish on return and must be read before that.
    TempDir capture;
    std::string outName = capture.file("out"), errName = capture.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    std::vector<std::string> envStore;
    // "A=1" gives "A"; a bare "A" has no '=' and comes back whole, so it matches the inherited
    // entry too.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // With A=1, B=3 and C=4 inherited, the entries "A=2" and "B" leave C=4 and A=2.
        for (const auto& given : env) replaced = replaced || nameOf(given) == nameOf(entry);
        if (!replaced) envStore.push_back(entry);
    }
    for (const auto& e : env)
        if (e.find('=') != std::string::npos) envStore.push_back(e);  // a bare name removes the variable
    std::vector<char*> envp, args;
    // Pointers are taken only once envStore is complete, as a later push_back could move the
    // strings.
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = argv;
    for (auto& a : argStore) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    RunResult result;
    // No PATH search is made, so argv[0] must be a path. When the start fails the result keeps
    // exitCode -1 and empty texts.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child is not yet reaped here, so its process id cannot pass to another process during
    // the callback, even if it has already ended.
    if (whileRunning) whileRunning(int(pid));
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus its number, as shells do: signal 9 becomes 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outName);
    result.err = ReadFile(errName);
    return result;
}

int64_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so both are
    // needed.
    return int64_t(m.uordblks + m.hblkhd);
#endif
}

}  // namespace testsupport
