// HTTP requests over libcurl: up to eight worker threads, each carrying one
// request context; further requests wait in the list and start when a worker
// is reaped. Only http and https are spoken, redirects included, and
// certificates are verified.
#pragma once

#include <string>

#include "Files/Networking/Http_Request.h"

constexpr int HTTP_MAX_THREADS = 8;
constexpr int HTTP_BUFFER_SIZE = 131072;
// Largest body kept; a longer response fails with an error text.
constexpr int HTTP_MAX_BODY = 64 * 1024 * 1024;
// A Content-Length above this grows the buffer only to this (a hint, not a promise).
constexpr int HTTP_MAX_PREALLOC = 16 * 1024 * 1024;
// A transfer that moves fewer bytes than this many per second, averaged over
// each window of this length, fails: a server that stalls, or trickles a byte
// now and then, frees its worker within one window.
constexpr int HTTP_SPEED_FLOOR_BYTES_PER_S = 1;
constexpr int HTTP_SPEED_WINDOW_MS = 30000;

// The address a transfer goes to: the game's URL, except that an "http://"
// URL whose port is 443 is spoken over TLS ("https://"). Every "https://"
// URL stays TLS, whatever its port.
std::string Http_TransferUrl(const char* url);

// Each returns false when the request could not be made (no context then).
bool Http_Get(const char* url, int unused, HttpCompletion completion, HttpCleanup cleanup, void* userData);
bool Http_Post(const char* url, const char* body, HttpCompletion completion, HttpCleanup cleanup, void* userData);
// body may be null.
bool Http_Request(const char* url, const char* method, const char* headers, const char* body,
                  HttpCompletion completion, HttpCleanup cleanup, void* userData);

// The image-load event's map of a finished image download: "filename",
// "id", "http_status", and "status" 0 when bytes arrived, else -1.
int32_t Http_ImageLoadMap(HTTP_REQ_CONTEXT* c, int id);

// Once a step: requests of ended workers become complete, their header maps
// are built here on the main thread, and waiting requests start.
void Http_ReapThreads();
// Workers running now (tests).
int Http_ThreadCount();
// The speed floor of transfers that start from now on (tests shorten the
// window); 0 or less for either restores both defaults.
void Http_SetSpeedFloor(int bytesPerSecond, int windowMs);
int Http_SpeedFloor();
int Http_SpeedWindow();
// Tests: where connections of requests made from now on really go
// ("host:port:to-host:to-port"), and a certificate bundle file and folder
// trusted in place of the system's (verification stays on); a null restores
// that default.
void Http_SetTestRoute(const char* connectTo, const char* certificates, const char* folder = nullptr);
// Stops and joins every worker, then deletes every request (shutdown, tests).
void Http_Shutdown();
