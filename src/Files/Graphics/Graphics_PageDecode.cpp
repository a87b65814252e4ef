// Background decoding of the package's PNG texture pages. Workers write the
// pixels straight into each texture's system copy; the main thread makes the
// device texture (GL lives on the main thread) when the page is first used.
#include "Files/Graphics/Graphics_PageDecode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/TexturesM.h"

namespace {

enum class State { Queued, Decoding, Decoded, Failed };

struct PageJob {
    int id;
    Texture* texture;
    const uint8_t* image;
    int length, width, height;
    State state = State::Queued;  // under g_mutex
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::deque<PageJob*> g_queue;                                 // page order
std::unordered_map<int, std::unique_ptr<PageJob>> g_jobs;    // by texture id
std::vector<std::thread> g_workers;
int g_running = 0;  // workers that have not left their loop
bool g_hold = false;
std::atomic<bool> g_cancel{false};

int WorkerLimit() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

// Decodes into the system copy and clears the padding up to the allocated
// size, so every byte of the copy is written once.
bool Decode(const PageJob& job) {
    Texture* t = job.texture;
    uint8_t* base = t->systemCopyStart;
    const size_t pitch = size_t(Texture_Width(t)) * 4, used = size_t(job.width) * 4;
    if (!PNG_DecodeInto(job.image, job.length, base, pitch, job.width, job.height, &g_cancel)) return false;
    if (used < pitch)
        for (int y = 0; y < job.height; ++y) std::memset(base + size_t(y) * pitch + used, 0, pitch - used);
    std::memset(base + size_t(job.height) * pitch, 0, size_t(Texture_Height(t) - job.height) * pitch);
    return true;
}

void Work() {
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        g_changed.wait(lock, [] { return !g_hold || g_cancel.load(); });
        if (g_cancel.load() || g_queue.empty()) break;
        PageJob* job = g_queue.front();
        g_queue.pop_front();
        job->state = State::Decoding;
        lock.unlock();
        const bool ok = Decode(*job);
        lock.lock();
        job->state = ok ? State::Decoded : State::Failed;
        g_changed.notify_all();
    }
    --g_running;
    g_changed.notify_all();
}

void JoinWorkers() {
    for (std::thread& worker : g_workers)
        if (worker.joinable()) worker.join();
    g_workers.clear();
}

// Under the lock: takes the job off the queue or waits for its worker.
// Returns true when the caller is to decode it itself.
bool Claim(PageJob* job, std::unique_lock<std::mutex>& lock) {
    if (job->state == State::Queued) {
        g_queue.erase(std::find(g_queue.begin(), g_queue.end(), job));
        job->state = State::Decoding;
        return true;
    }
    g_changed.wait(lock, [job] { return job->state != State::Decoding; });
    return false;
}

void MarkFailed(int id) {
    if (TextureEntry* e = GR_Texture_Slot(id)) e->pending = TEXTURE_PAGE_FAILED;
}

}  // namespace

int GR_Page_Create_From_PNG(const uint8_t* image, int length) {
    int width = 0, height = 0;
    if (!PNG_ReadSize(image, length, &width, &height) || width > Texture_GetMaxSize() ||
        height > Texture_GetMaxSize())
        return -1;
    Texture* t = Texture_CreatePending(width, height);
    if (t == nullptr) return -1;
    const int id = GR_Texture_Register_Pending(t, width, height);
    std::unique_lock<std::mutex> lock(g_mutex);
    auto job = std::make_unique<PageJob>(PageJob{id, t, image, length, width, height});
    g_queue.push_back(job.get());
    g_jobs[id] = std::move(job);
    if (g_running == 0) {
        lock.unlock();
        JoinWorkers();  // those left over have finished their loops
        lock.lock();
    }
    if (g_running < WorkerLimit()) {
        ++g_running;
        try {
            g_workers.emplace_back(Work);
        } catch (const std::system_error&) {
            --g_running;  // no thread to be had: the page decodes where it is first used
        }
    }
    return id;
}

void GR_Page_Finish(int id) {
    std::unique_lock<std::mutex> lock(g_mutex);
    auto it = g_jobs.find(id);
    if (it == g_jobs.end()) return;
    PageJob* job = it->second.get();
    if (Claim(job, lock)) {
        lock.unlock();
        const bool ok = Decode(*job);
        lock.lock();
        job->state = ok ? State::Decoded : State::Failed;
    }
    const PageJob done = *job;
    g_jobs.erase(it);
    lock.unlock();
    TextureEntry* e = GR_Texture_Slot(id);
    if (e == nullptr) return;
    if (done.state == State::Decoded && Texture_FinishPending(done.texture)) {
        e->pending = 0;
        return;
    }
    e->pending = TEXTURE_PAGE_FAILED;
    if (done.state == State::Failed) {
        // The ordinary decode says why, in the words the loader has always used.
        int w, h;
        DecodePNG(done.image, done.length, &w, &h, false);
        FreeDecodedPNG();
    }
    DebugConsole->Output("Texture page %d could not be decoded: whatever uses it draws nothing\n", id);
}

void GR_Page_Drop(int id) {
    std::unique_lock<std::mutex> lock(g_mutex);
    auto it = g_jobs.find(id);
    if (it == g_jobs.end()) return;
    Claim(it->second.get(), lock);
    g_jobs.erase(it);
}

void GR_Page_StopAll() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_jobs.empty() && g_workers.empty()) return;
        g_cancel = true;
        g_queue.clear();
        g_changed.notify_all();
    }
    JoinWorkers();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [id, job] : g_jobs) MarkFailed(id);
    g_jobs.clear();
    g_cancel = false;
}

int GR_Page_PendingCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(g_jobs.size());
}

void GR_Page_HoldWorkers(bool hold) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hold = hold;
    g_changed.notify_all();
}
