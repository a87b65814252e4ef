// The client's entry points once resolved, and the two callback records
// that the Steam units instantiate on their handler classes.
#pragma once

#include "Shim/Steam/SteamClient.h"

struct SteamEntryPoints {
    SteamAPI_Init_t Init = nullptr;
    SteamAPI_RunCallbacks_t RunCallbacks = nullptr;
    SteamAPI_Shutdown_t Shutdown = nullptr;
    SteamClient_t Client = nullptr;
    SteamFriends_t Friends = nullptr;
    SteamRemoteStorage_t RemoteStorage = nullptr;
    SteamScreenshots_t Screenshots = nullptr;
    SteamUser_t User = nullptr;
    SteamUserStats_t UserStats = nullptr;
    SteamUtils_t Utils = nullptr;
    SteamAPI_RegisterCallback_t RegisterCallback = nullptr;
    SteamAPI_UnregisterCallback_t UnregisterCallback = nullptr;
    SteamAPI_RegisterCallResult_t RegisterCallResult = nullptr;
    SteamAPI_UnregisterCallResult_t UnregisterCallResult = nullptr;
};
// Valid while the library is loaded; every pointer is set then.
extern SteamEntryPoints g_Steam;

// A callback of one id, registered for its whole life.
template <class Handler, class Payload>
class CCallback final : public CCallbackBase {
public:
    using Method = void (Handler::*)(Payload*);
    CCallback(Handler* handler, Method method) : m_handler(handler), m_method(method) {
        m_iCallback = Payload::k_iCallback;
        g_Steam.RegisterCallback(this, Payload::k_iCallback);
        m_nCallbackFlags |= CALLBACK_FLAG_REGISTERED;
    }
    ~CCallback() {
        if (m_nCallbackFlags & CALLBACK_FLAG_REGISTERED) g_Steam.UnregisterCallback(this);
    }
    void Run(void* param) override { (m_handler->*m_method)(static_cast<Payload*>(param)); }
    void Run(void* param, bool, SteamAPICall_t) override { Run(param); }
    int GetCallbackSizeBytes() override { return sizeof(Payload); }

private:
    Handler* m_handler;
    Method m_method;
};

// The result of one asynchronous call at a time: binding a new call drops
// the old one, and a result is taken only for the bound call, which is
// cleared before the handler runs (so the handler may bind again).
template <class Handler, class Payload>
class CCallResult final : public CCallbackBase {
public:
    using Method = void (Handler::*)(Payload*, bool ioFailure);
    CCallResult() { m_iCallback = Payload::k_iCallback; }
    ~CCallResult() { Cancel(); }
    void Set(SteamAPICall_t call, Handler* handler, Method method) {
        Cancel();
        m_call = call;
        m_handler = handler;
        m_method = method;
        if (call != 0) {
            g_Steam.RegisterCallResult(this, call);
            m_nCallbackFlags |= CALLBACK_FLAG_REGISTERED;
        }
    }
    void Cancel() {
        if (m_call != 0) g_Steam.UnregisterCallResult(this, m_call);
        m_call = 0;
        m_nCallbackFlags &= uint8_t(~CALLBACK_FLAG_REGISTERED);
    }
    bool IsActive() const { return m_call != 0; }
    void Run(void* param) override { Run(param, false, m_call); }
    void Run(void* param, bool ioFailure, SteamAPICall_t call) override {
        if (call != m_call || m_call == 0) return;
        m_call = 0;
        m_nCallbackFlags &= uint8_t(~CALLBACK_FLAG_REGISTERED);
        (m_handler->*m_method)(static_cast<Payload*>(param), ioFailure);
    }
    int GetCallbackSizeBytes() override { return sizeof(Payload); }

private:
    SteamAPICall_t m_call = 0;
    Handler* m_handler = nullptr;
    Method m_method = nullptr;
};
