// The game's prompts: the dialog requests of the asynchronous forms, their
// queue (one dialog on screen at a time, oldest first) and the event-63 maps,
// and the modal string and question dialogs.
#pragma once

#include "Files/Networking/Http_Request.h"

enum { DIALOG_STRING = 0, DIALOG_QUESTION = 1, DIALOG_MESSAGE = 2, DIALOG_LOGIN = 3 };

// Texts are cut to this many bytes, terminator included.
constexpr int INPUTQUERY_BUFFER = 8194;

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT(HttpCompletion completion, const char* caption, const char* prompt, const char* text, int type);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* m_pNextInQueue = nullptr;  // the next older request
    char* m_pCaption = nullptr;  // a login's default user name
    char* m_pPrompt = nullptr;   // a login's default password
    char* m_pText = nullptr;
    int m_type = DIALOG_STRING;
};

// Each returns the new request's async id.
int InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* text);
int InputQuery_ShowQuestionAsync(const char* caption, const char* question);
int InputQuery_ShowMessageAsync(const char* caption, const char* message);
int InputQuery_GetLoginAsync(const char* user, const char* password);

// Modal: true on OK with *answer replaced by a memory-manager copy of the text.
bool InputQuery_GetString(const char* caption, const char* prompt, const char* text, char** answer);
bool InputQuery_ShowQuestion(const char* caption, const char* question);

// Drops the queue (the requests themselves belong to the request list).
void InputQuery_Reset();
