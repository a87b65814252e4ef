// Background decoding of the package's PNG texture pages. A set of decoder
// threads is started with the first page and kept for the process; they
// allocate and write each page's pixels, so a load only queues its pages.
// The main thread makes the device texture (GL lives on the main thread)
// when the page is first used.
#include "Files/Graphics/Graphics_PageDecode.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/PNG_Main.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Platform/GiveBack.h"

namespace {

enum class State { Queued, Decoding, Decoded, Failed };

struct PageJob {
    int id;
    // In the package, for messages (ids skip pages that got no texture):
    // every page whose image these bytes are.
    std::vector<int> pages;
    Texture* texture;
    const uint8_t* image;
    int length, width, height;
    bool giveBack;  // the image's bytes go once nothing needs them
    State state = State::Queued;  // under S().mutex
    TexturePendingPixels pixels;  // written by whoever decodes; taken when finished
    ~PageJob() { Texture_FreePendingPixels(&pixels); }
};

// Made once and never destroyed: a process that exits while decoders wait
// must not destroy a joinable thread or a condition a worker waits on. The
// exit handler ends and joins them.
struct Shared {
    std::mutex mutex;
    std::condition_variable work;     // a page was queued, or the workers are to end
    std::condition_variable changed;  // a page left a worker's hands
    std::deque<PageJob*> queue;                               // page order
    std::unordered_map<int, std::unique_ptr<PageJob>> jobs;  // by texture id
    std::vector<std::thread> workers;
    int decoding = 0;  // pages in workers' hands
    bool started = false, hold = false, ending = false;
    std::atomic<bool> cancel{false};
    pid_t owner = getpid();  // a forked child has none of these threads
};

void EndWorkers();

Shared& S() {
    static Shared* shared = [] {
        auto* made = new Shared;
        std::atexit(EndWorkers);
        return made;
    }();
    return *shared;
}

int WorkerLimit() {
    static const int limit = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    return limit;
}

// Decodes into the page's block and clears the padding up to the allocated
// size, so every byte of it is written once.
bool Decode(PageJob& job) {
    Texture* t = job.texture;
    Texture_AllocPendingPixels(t, &job.pixels);
    uint8_t* base = job.pixels.start;
    const size_t pitch = size_t(Texture_Width(t)) * 4, used = size_t(job.width) * 4;
    if (!PNG_DecodeInto(job.image, job.length, base, pitch, job.width, job.height, &S().cancel)) return false;
    if (used < pitch)
        for (int y = 0; y < job.height; ++y) std::memset(base + size_t(y) * pitch + used, 0, pitch - used);
    std::memset(base + size_t(job.height) * pitch, 0, size_t(Texture_Height(t) - job.height) * pitch);
    return true;
}

// Once the page's pixels are decoded (or its refusal said) its image is
// read no more.
void GiveBackImage(const PageJob& job) {
    if (job.giveBack) MemoryManager::GiveBack(job.image, size_t(job.length));
}

void Work(bool first);

// The first decoder starts the others, so starting them costs the loading
// thread one thread. Each is made outside the lock (pages are taken
// meanwhile) and joins the set unless the process is ending.
void StartOthers() {
    for (int i = 1; i < WorkerLimit(); ++i) {
        std::thread worker;
        try {
            worker = std::thread(Work, false);
        } catch (const std::system_error&) {
            return;  // the pages go to the decoders there are
        }
        std::unique_lock<std::mutex> lock(S().mutex);
        if (!S().ending) {
            S().workers.push_back(std::move(worker));
            continue;
        }
        lock.unlock();
        worker.join();
        return;
    }
}

void Work(bool first) {
    pthread_setname_np(pthread_self(), "page decoder");
    // A batch thread takes its share of the processor but never preempts on
    // waking, so queuing a page does not push the loading thread off its
    // core. Refused, the decoder runs as any thread.
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    if (first) StartOthers();
    std::unique_lock<std::mutex> lock(S().mutex);
    for (;;) {
        S().work.wait(lock, [] { return S().ending || (!S().hold && !S().queue.empty()); });
        if (S().ending) return;
        PageJob* job = S().queue.front();
        S().queue.pop_front();
        job->state = State::Decoding;
        ++S().decoding;
        lock.unlock();
        const bool ok = Decode(*job);
        // A failed page's image is read again for the reason when it is used.
        if (ok) GiveBackImage(*job);
        lock.lock();
        job->state = ok ? State::Decoded : State::Failed;
        --S().decoding;
        S().changed.notify_all();
    }
}

void EndWorkers() {
    if (getpid() != S().owner) return;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().ending = true;
        S().cancel = true;
        S().work.notify_all();
    }
    for (std::thread& worker : S().workers) {
        if (!worker.joinable()) continue;
        // An exit called on a worker (out of memory) cannot wait for itself.
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();
        else worker.join();
    }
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

int GR_Page_Create_From_PNG(const uint8_t* image, int length, int page, bool giveBack) {
    int width = 0, height = 0;
    if (!PNG_ReadSize(image, length, &width, &height) || width > Texture_GetMaxSize() ||
        height > Texture_GetMaxSize())
        return -1;
    // Without a free id the ordinary way refuses the page, and says so.
    if (!GR_Texture_Has_Room()) return -1;
    Texture* t = Texture_CreatePending(width, height);
    if (t == nullptr) return -1;
    const int id = GR_Texture_Register_Pending(t, width, height);
    if (id < 0) return -1;
    std::lock_guard<std::mutex> lock(S().mutex);
    auto job = std::make_unique<PageJob>();
    job->id = id;
    job->pages = {page};
    job->texture = t;
    job->image = image;
    job->length = length;
    job->width = width;
    job->height = height;
    job->giveBack = giveBack;
    S().queue.push_back(job.get());
    S().jobs[id] = std::move(job);
    if (!S().started) {
        S().started = true;
        try {
            S().workers.emplace_back(Work, true);
        } catch (const std::system_error&) {
            // No thread to be had: each page decodes where it is first used.
        }
    }
    S().work.notify_one();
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
        if (ok) GiveBackImage(*job);
        lock.lock();
        job->state = ok ? State::Decoded : State::Failed;
    }
    std::unique_ptr<PageJob> done = std::move(it->second);
    S().jobs.erase(it);
    lock.unlock();
    TextureEntry* e = GR_Texture_Slot(id);
    if (e == nullptr) return;
    if (done->state == State::Decoded && Texture_FinishPending(done->texture, &done->pixels)) {
        e->pending = 0;
        return;
    }
    e->pending = TEXTURE_PAGE_FAILED;
    std::string refusal;
    if (done->state == State::Failed) {
        // The ordinary decode says why, in the words the loader has always
        // used on the debug console, and in a few for the page's line.
        int w, h;
        if (DecodePNG(done->image, done->length, &w, &h, false) == nullptr)
            refusal = std::string("as PNG (") + PNG_LastFailure() + ")";
        FreeDecodedPNG();
        GiveBackImage(*done);
    }
    for (int page : done->pages) GR_Page_SayRefused(page, refusal);
}

void GR_Page_Share(int id, int page) {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().jobs.find(id);
    if (it != S().jobs.end()) it->second->pages.push_back(page);
}

void GR_Page_SayRefused(int page, const std::string& refusal) {
    Console_Notice("Texture page %d could not be decoded%s%s: whatever uses it draws nothing\n", page,
                   refusal.empty() ? "" : " ", refusal.c_str());
}

void GR_Page_Drop(int id) {
    std::unique_lock<std::mutex> lock(S().mutex);
    auto it = S().jobs.find(id);
    if (it == S().jobs.end()) return;
    // Its texture goes: nothing will decode the image now.
    if (Claim(it->second.get(), lock) || it->second->state == State::Failed) GiveBackImage(*it->second);
    S().jobs.erase(it);
}

void GR_Page_StopAll() {
    std::unique_lock<std::mutex> lock(S().mutex);
    if (S().jobs.empty()) return;
    // Decodes under way end at their next rows; the workers stay for the
    // next load.
    S().cancel = true;
    S().queue.clear();
    S().changed.wait(lock, [] { return S().decoding == 0; });
    for (auto& [id, job] : S().jobs) MarkFailed(id);
    S().jobs.clear();
    S().cancel = false;
}

int GR_Page_PendingCount() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return int(S().jobs.size());
}

int GR_Page_WorkerCount() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return int(S().workers.size());
}

void GR_Page_HoldWorkers(bool hold) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().hold = hold;
    S().work.notify_all();
}
