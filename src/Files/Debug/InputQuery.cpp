// Dialog requests and their queue. The asynchronous dialogs draw in the game
// window while the game runs on (the modal ones wait in the dialog layer);
// an answer completes its request by id, and the request list's walk raises
// event 63 with the map built here.
#include "Files/Debug/InputQuery.h"

#include <cstring>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Debug/Win32/InputQueryM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Support/DS_Map.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_Dialog.h"

namespace {
// Dialog requests wait in a linked list, and one is on screen at a time. QueueDialog pushes at the
// head and shows the request at once if the list was empty. The user's answer goes through an
// Answer function to Http_CompleteById. The request's Complete function later builds the event map
// from the stored bytes, unlinks the request and shows the next oldest. The list does not own its
// requests, so the destructor unlinks them too. The modal functions at the end bypass the queue.
DIALOG_REQ_CONTEXT* g_queue = nullptr;  // newest first; the tail is on screen

char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n));
    std::memcpy(copy, text, n);
    return copy;
}

// At most INPUTQUERY_BUFFER - 1 bytes, never ending inside a UTF-8 sequence.
std::string FitBuffer(const char* text) {
    if (text == nullptr) return {};
    std::string s(text);
    if (s.size() < size_t(INPUTQUERY_BUFFER)) return s;
    // s[n] is the first byte dropped. If it continues a character, n walks back to that
    // character's lead byte so the whole character goes: a three-byte character starting at 8192
    // gives n = 8192.
    size_t n = INPUTQUERY_BUFFER - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

// A typed answer as the entry field gives it: at most 4096 UTF-16 units (a
// four-byte character takes two), then fitted to the buffer. A long default
// accepted as it stands is cut here too.
constexpr int kAnswerUnits = 4096;
std::string FitAnswer(const std::string& text) {
    int units = 0;
    size_t at = 0;
    for (; at < text.size(); ++at) {
        const auto b = static_cast<unsigned char>(text[at]);
        // Continuation bytes add no units, so the break below can only happen on a lead byte and
        // the cut falls between characters. With 4095 letters and then a four-byte character,
        // units reaches 4097 and the text is cut at byte 4095.
        if ((b & 0xC0) == 0x80) continue;
        units += (b & 0xF8) == 0xF0 ? 2 : 1;
        if (units > kAnswerUnits) break;
    }
    return FitBuffer(text.substr(0, at).c_str());
}

// The terminator is extra and not part of the length callers report. The block is not freed here:
// it goes to Http_CompleteById or into the caller's *answer.
char* BlockOf(const std::string& s, size_t length) {
    char* block = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(block, s.data(), length);
    block[length] = 0;
    return block;
}

void SetAnswer(int id, int status, const std::string& text) {
    Http_CompleteById(id, status, BlockOf(text, text.size()), int(text.size()));
}

void Wipe(std::string& s) {
    // Zeroing comes first because clear() only resets the length, after which size() would be 0
    // and nothing would be overwritten.
    std::memset(s.data(), 0, s.size());
    s.clear();
}

// Cancel completes with status 0 and an empty text; OK with status 1, even when the text typed is
// empty.
void AnswerString(int id, const ShimDialogAnswer& a) {
    SetAnswer(id, a.ok ? 1 : 0, a.ok ? FitAnswer(a.text) : std::string());
}

// Packs both texts as user, zero byte, password, and passes the password's offset as the status.
// User "bob" with password "pw" gives 6 bytes and status 4. An empty user name gives status 0, the
// same as cancel, though the password is still in the block. FitBuffer stops at a zero byte, so
// the first zero is always the separator CompleteLogin looks for.
void AnswerLogin(int id, const ShimDialogAnswer& a) {
    if (!a.ok) {
        Http_CompleteById(id, 0, BlockOf("", 0), 0);
        return;
    }
    const std::string user = FitBuffer(a.text.c_str());
    std::string both = user;
    both.push_back('\0');
    std::string password = FitBuffer(a.password.c_str());
    both += password;
    const int n = int(user.size());
    Http_CompleteById(id, n > 0 ? n + 1 : 0, BlockOf(both, both.size()), int(both.size()));
    Wipe(both);
    Wipe(password);
}

void AnswerQuestion(int id, const ShimDialogAnswer& a) {
    DebugConsole->Output(a.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    // The answer is text because CompleteQuestion derives the map's "value" from it with
    // String_ToReal.
    SetAnswer(id, a.ok ? 1 : 0, a.ok ? "1" : "");
}

// Status is 1 however the dialog was closed, and CompleteMessage leaves the "OK" text out of its
// map.
void AnswerMessage(int id, const ShimDialogAnswer&) { SetAnswer(id, 1, "OK"); }

// Asynchronous dialogs open in the game window without blocking; a test's
// hook, or no way to show one there, answers at once.
void ShowEntry(const ShimDialogRequest& request, int id, void (*answer)(int, const ShimDialogAnswer&)) {
    // The callback keeps the id, not the request pointer, so it does not depend on the request
    // still existing when the user answers.
    if (!Shim_DialogHooked() && InputQueryM_Open(request, [id, answer](const ShimDialogAnswer& a) { answer(id, a); }))
        return;
    ShimDialogAnswer a = Shim_ShowDialog(request);
    answer(id, a);
    Wipe(a.password);
}

void ShowNext() {
    // Walks from the newest request to the tail, the oldest. The request stays linked while its
    // dialog is up; its Complete function takes it out.
    DIALOG_REQ_CONTEXT* r = g_queue;
    if (r == nullptr) return;
    while (r->m_pNextInQueue != nullptr) r = r->m_pNextInQueue;
    D3D_ShowWindowed();
    ShimDialogRequest request;
    switch (r->m_type) {
        case DIALOG_STRING:
            request.kind = ShimDialogKind::Input;
            request.caption = r->m_pCaption ? r->m_pCaption : "";
            request.prompt = r->m_pPrompt ? r->m_pPrompt : "";
            request.text = FitBuffer(r->m_pText);
            ShowEntry(request, r->m_id, AnswerString);
            break;
        case DIALOG_QUESTION:
            request.kind = ShimDialogKind::Question;
            request.caption = r->m_pCaption ? r->m_pCaption : "";
            request.prompt = r->m_pPrompt ? r->m_pPrompt : "";
            ShowEntry(request, r->m_id, AnswerQuestion);
            break;
        case DIALOG_MESSAGE:
            request.kind = ShimDialogKind::Message;
            request.caption = r->m_pCaption ? r->m_pCaption : "";
            request.prompt = r->m_pPrompt ? r->m_pPrompt : "";
            ShowEntry(request, r->m_id, AnswerMessage);
            break;
        case DIALOG_LOGIN:
            request.kind = ShimDialogKind::Login;
            request.caption = "Login";
            request.text = FitBuffer(r->m_pCaption);
            request.password = FitBuffer(r->m_pPrompt);
            ShowEntry(request, r->m_id, AnswerLogin);
            Wipe(request.password);
            break;
        default: break;
    }
}

// Working on the link instead of the node lets the head and later nodes be removed alike. With C,
// B, A queued and A answered, B's link becomes null, so B is the new tail and ShowNext opens it.
void RemoveAndShowNext(DIALOG_REQ_CONTEXT* request) {
    for (DIALOG_REQ_CONTEXT** link = &g_queue; *link != nullptr; link = &(*link)->m_pNextInQueue) {
        if ((*link)->m_id == request->m_id) {
            *link = request->m_pNextInQueue;
            request->m_pNextInQueue = nullptr;
            break;
        }
    }
    ShowNext();
}

std::string DataText(HTTP_REQ_CONTEXT* c) {
    // Built by length, not up to a zero byte, because a login's block has a zero in the middle.
    const int length = c->m_received;
    if (c->m_pData == nullptr || length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(c->m_pData), size_t(length));
}

// Map entries are passed as name, number, text, after a count of such triples; numeric entries
// pass this as their text. The typed constant keeps that argument a char pointer, where a bare 0
// would be an int.
const char* const kNoText = nullptr;

int CompleteString(HTTP_REQ_CONTEXT* c, void*, int32_t* map) {
    const std::string text = DataText(c);
    const std::string shown = text.c_str();  // up to the first zero byte
    *map = DS_CreateMapWithPairs(4, "id", double(c->m_id), kNoText, "result", 0.0, shown.c_str(), "value",
                                 String_ToReal(shown.c_str()), kNoText, "status", double(c->m_status.load()),
                                 kNoText);
    RemoveAndShowNext(static_cast<DIALOG_REQ_CONTEXT*>(c));
    return 63;
}

// Same entries as CompleteString; here the text is "1" for OK and empty for cancel.
int CompleteQuestion(HTTP_REQ_CONTEXT* c, void*, int32_t* map) {
    const std::string text = DataText(c);
    const std::string shown = text.c_str();
    *map = DS_CreateMapWithPairs(4, "id", double(c->m_id), kNoText, "result", 0.0, shown.c_str(), "value",
                                 String_ToReal(shown.c_str()), kNoText, "status", double(c->m_status.load()),
                                 kNoText);
    RemoveAndShowNext(static_cast<DIALOG_REQ_CONTEXT*>(c));
    return 63;
}

int CompleteMessage(HTTP_REQ_CONTEXT* c, void*, int32_t* map) {
    *map = DS_CreateMapWithPairs(2, "id", double(c->m_id), kNoText, "status", double(c->m_status.load()), kNoText);
    RemoveAndShowNext(static_cast<DIALOG_REQ_CONTEXT*>(c));
    return 63;
}

int CompleteLogin(HTTP_REQ_CONTEXT* c, void*, int32_t* map) {
    std::string text = DataText(c);
    // For "bob", zero, "pw" the separator is at 3 and the password starts at 4. A cancelled login
    // has no bytes, so no separator is found and both names come out empty.
    const size_t zero = text.find('\0');
    std::string user = zero == std::string::npos ? text : text.substr(0, zero);
    std::string password = zero == std::string::npos ? std::string() : std::string(text.c_str() + zero + 1);
    *map = DS_CreateMapWithPairs(4, "id", double(c->m_id), kNoText, "username", 0.0, user.c_str(), "password", 0.0,
                                 password.c_str(), "status", double(c->m_status.load()), kNoText);
    // Must follow the map's creation, which reads the password from these strings.
    Wipe(text);
    Wipe(password);
    c->m_wipeResult = true;
    RemoveAndShowNext(static_cast<DIALOG_REQ_CONTEXT*>(c));
    return 63;
}

int QueueDialog(int type, const char* caption, const char* prompt, const char* text) {
    // Indexed by the DIALOG_ values, so the order must match that enum.
    static const HttpCompletion kCompletions[] = {CompleteString, CompleteQuestion, CompleteMessage, CompleteLogin};
    D3D_ShowWindowed();
    auto* r = new DIALOG_REQ_CONTEXT(kCompletions[type], caption, prompt, text, type);
    // Read before ShowNext, which can answer the request before it returns when a hook is set.
    const int id = r->m_id;
    r->m_pNextInQueue = g_queue;
    g_queue = r;
    // Only a request that finds the queue empty opens now; otherwise an older dialog is still up
    // and RemoveAndShowNext gets to this one later.
    if (r->m_pNextInQueue == nullptr) ShowNext();
    return id;
}

// Used for m_pPrompt, which holds a login's default password; the length must be taken before the
// bytes are zeroed.
void WipeAndFree(char* text) {
    if (text == nullptr) return;
    std::memset(text, 0, std::strlen(text));
    MemoryManager::Free(text);
}
}  // namespace

// The texts are copied because the dialog may open long after the call returns. A null stays null
// here and becomes an empty string in ShowNext.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(HttpCompletion completion, const char* caption, const char* prompt,
                                       const char* text, int type)
    : HTTP_REQ_CONTEXT(nullptr, 0, completion, nullptr, nullptr),
      m_pCaption(CopyText(caption)),
      m_pPrompt(CopyText(prompt)),
      m_pText(CopyText(text)),
      m_type(type) {}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
    // A queued request can go with the list (game end): leave no dangling link.
    for (DIALOG_REQ_CONTEXT** link = &g_queue; *link != nullptr; link = &(*link)->m_pNextInQueue) {
        if (*link == this) {
            *link = m_pNextInQueue;
            break;
        }
    }
    // Clears the full capacity, not just the received bytes, and does so before the base
    // destructor runs.
    if (m_type == DIALOG_LOGIN && m_pData != nullptr) std::memset(m_pData, 0, size_t(m_capacity));
    MemoryManager::Free(m_pCaption);
    WipeAndFree(m_pPrompt);
    MemoryManager::Free(m_pText);
}

int InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* text) {
    return QueueDialog(DIALOG_STRING, caption, prompt, text);
}
int InputQuery_ShowQuestionAsync(const char* caption, const char* question) {
    return QueueDialog(DIALOG_QUESTION, caption, question, nullptr);
}
int InputQuery_ShowMessageAsync(const char* caption, const char* message) {
    return QueueDialog(DIALOG_MESSAGE, caption, message, nullptr);
}
// The user name and password travel in the caption and prompt slots; ShowNext supplies the fixed
// caption "Login".
int InputQuery_GetLoginAsync(const char* user, const char* password) {
    return QueueDialog(DIALOG_LOGIN, user, password, nullptr);
}

bool InputQuery_GetString(const char* caption, const char* prompt, const char* text, char** answer) {
    D3D_ShowWindowed();
    ShimDialogRequest request;
    request.kind = ShimDialogKind::Input;
    request.caption = caption ? caption : "";
    request.prompt = prompt ? prompt : "";
    request.text = FitBuffer(text);
    ShimDialogAnswer a = Shim_ShowDialog(request);
    // On cancel *answer keeps its old block.
    if (!a.ok) return false;
    const std::string fitted = FitAnswer(a.text);
    // The old block is freed, so *answer must be initialised on entry. By now text has been copied
    // into the request, so it may point into that block.
    MemoryManager::Free(*answer);
    *answer = BlockOf(fitted, fitted.size());
    return true;
}

bool InputQuery_ShowQuestion(const char* caption, const char* question) {
    D3D_ShowWindowed();
    ShimDialogRequest request;
    request.kind = ShimDialogKind::Question;
    request.caption = caption ? caption : "";
    request.prompt = question ? question : "";
    return Shim_ShowDialog(request).ok;
}

// Only the head is forgotten. Destructors of requests that go later walk an empty queue and find
// nothing to unlink.
void InputQuery_Reset() { g_queue = nullptr; }
