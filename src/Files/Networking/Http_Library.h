// The HTTP library, opened the first time a game makes a request: most
// games never do, and it brings a long tail of TLS and protocol libraries.
#pragma once

#include <curl/curl.h>

#include <string>

struct HttpLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
    CURLcode (*easy_perform)(CURL* curl);
    void (*easy_reset)(CURL* curl);
    void (*easy_cleanup)(CURL* curl);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

// Opens the library once (thread-safe); null with *error saying what is
// missing when it cannot be had. The library stays open to the end.
const HttpLibrary* Http_Library(std::string* error);
// Opens a library by name into *out; false with *error set. The handle is
// kept open on success.
bool Http_OpenLibrary(const char* soname, HttpLibrary* out, std::string* error);
