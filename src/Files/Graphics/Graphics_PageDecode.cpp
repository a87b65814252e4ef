// Background decoding of the package's PNG texture pages. Workers write the
// pixels straight into each texture's system copy; the main thread makes the
// device texture (GL lives on the main thread) when the page is first used.
#include "Files/Graphics/Graphics_PageDecode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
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
    uint8_t* deviceCopy;  // the device's own copy to fill as well, or null
    const uint8_t* image;
    int length, width, height;
    State state = State::Queued;  // under S().mutex
};

// Made once and never destroyed: a process that exits without stopping the
// decodes first (a failed load calls exit) must not destroy a joinable
// thread or a condition a worker waits on. The exit handler joins them.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PageJob*> queue;                               // page order
    std::unordered_map<int, std::unique_ptr<PageJob>> jobs;  // by texture id
    std::vector<std::thread> workers;
    int running = 0;  // workers that have not left their loop
    bool hold = false;
    std::atomic<bool> cancel{false};
};

Shared& S() {
    static Shared* shared = [] {
        auto* made = new Shared;
        std::atexit([] { GR_Page_StopAll(); });
        return made;
    }();
    return *shared;
}

int WorkerLimit() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

// Decodes into the system copy and clears the padding up to the allocated
// size, so every byte of the copy is written once.
bool Decode(const PageJob& job) {
    Texture* t = job.texture;
    uint8_t* base = t->systemCopyStart;
    const size_t pitch = size_t(Texture_Width(t)) * 4, used = size_t(job.width) * 4;
    if (!PNG_DecodeInto(job.image, job.length, base, pitch, job.width, job.height, &S().cancel)) return false;
    if (used < pitch)
        for (int y = 0; y < job.height; ++y) std::memset(base + size_t(y) * pitch + used, 0, pitch - used);
    std::memset(base + size_t(job.height) * pitch, 0, size_t(Texture_Height(t) - job.height) * pitch);
    if (job.deviceCopy != nullptr) std::memcpy(job.deviceCopy, base, pitch * size_t(Texture_Height(t)));
    return true;
}

void Work() {
    std::unique_lock<std::mutex> lock(S().mutex);
    for (;;) {
        S().changed.wait(lock, [] { return !S().hold || S().cancel.load(); });
        if (S().cancel.load() || S().queue.empty()) break;
        PageJob* job = S().queue.front();
        S().queue.pop_front();
        job->state = State::Decoding;
        lock.unlock();
        const bool ok = Decode(*job);
        lock.lock();
        job->state = ok ? State::Decoded : State::Failed;
        S().changed.notify_all();
    }
    --S().running;
    S().changed.notify_all();
}

void JoinWorkers() {
    for (std::thread& worker : S().workers)
        if (worker.joinable()) worker.join();
    S().workers.clear();
}

// Under the lock: takes the job off the queue or waits for its worker.
// Returns true when the caller is to decode it itself.
bool Claim(PageJob* job, std::unique_lock<std::mutex>& lock) {
    if (job->state == State::Queued) {
        S().queue.erase(std::find(S().queue.begin(), S().queue.end(), job));
        job->state = State::Decoding;
        return true;
    }
    S().changed.wait(lock, [job] { return job->state != State::Decoding; });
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
    uint8_t* deviceCopy = nullptr;
    Texture* t = Texture_CreatePending(width, height, &deviceCopy);
    if (t == nullptr) return -1;
    const int id = GR_Texture_Register_Pending(t, width, height);
    std::unique_lock<std::mutex> lock(S().mutex);
    auto job = std::make_unique<PageJob>(PageJob{id, t, deviceCopy, image, length, width, height});
    S().queue.push_back(job.get());
    S().jobs[id] = std::move(job);
    if (S().running == 0) {
        lock.unlock();
        JoinWorkers();  // those left over have finished their loops
        lock.lock();
    }
    if (S().running < WorkerLimit()) {
        ++S().running;
        try {
            S().workers.emplace_back(Work);
        } catch (const std::system_error&) {
            --S().running;  // no thread to be had: the page decodes where it is first used
        }
    }
    return id;
}

void GR_Page_Finish(int id) {
    std::unique_lock<std::mutex> lock(S().mutex);
    auto it = S().jobs.find(id);
    if (it == S().jobs.end()) return;
    PageJob* job = it->second.get();
    if (Claim(job, lock)) {
        lock.unlock();
        const bool ok = Decode(*job);
        lock.lock();
        job->state = ok ? State::Decoded : State::Failed;
    }
    const PageJob done = *job;
    S().jobs.erase(it);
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
    std::unique_lock<std::mutex> lock(S().mutex);
    auto it = S().jobs.find(id);
    if (it == S().jobs.end()) return;
    Claim(it->second.get(), lock);
    S().jobs.erase(it);
}

void GR_Page_StopAll() {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (S().jobs.empty() && S().workers.empty()) return;
        S().cancel = true;
        S().queue.clear();
        S().changed.notify_all();
    }
    JoinWorkers();
    std::lock_guard<std::mutex> lock(S().mutex);
    for (auto& [id, job] : S().jobs) MarkFailed(id);
    S().jobs.clear();
    S().cancel = false;
}

int GR_Page_PendingCount() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return int(S().jobs.size());
}

void GR_Page_HoldWorkers(bool hold) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().hold = hold;
    S().changed.notify_all();
}
