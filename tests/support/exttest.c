/* A small game library for the tests: functions of each argument and result
   kind that the external-call layer can define and call. Text results live
   in one buffer that the next call overwrites. */
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char g_text[512];
static int g_ticks;
static int g_inits;

#define EXPORT __attribute__((visibility("default")))

EXPORT double r_none(void) { return 42.0; }
EXPORT double r_r(double a) { return a * 2.0; }
EXPORT double r_s(const char* a) { return (double)strlen(a); }
EXPORT double r_rr(double a, double b) { return a - b; }
EXPORT double r_rs(double a, const char* b) { return a + 100.0 * (double)strlen(b); }
EXPORT double r_sr(const char* a, double b) { return 100.0 * (double)strlen(a) + b; }
EXPORT double r_rsrs(double a, const char* b, double c, const char* d) {
    return a + 10.0 * (double)strlen(b) + 100.0 * c + 1000.0 * (double)strlen(d);
}
EXPORT double r_ssss(const char* a, const char* b, const char* c, const char* d) {
    return (double)strlen(a) + 10.0 * (double)strlen(b) + 100.0 * (double)strlen(c) + 1000.0 * (double)strlen(d);
}

EXPORT const char* s_none(void) { return "none"; }
EXPORT const char* s_null(void) { return NULL; }
EXPORT const char* s_r(double a) {
    snprintf(g_text, sizeof g_text, "r:%g", a);
    return g_text;
}
EXPORT const char* s_s(const char* a) {
    snprintf(g_text, sizeof g_text, "s:%s", a);
    return g_text;
}
EXPORT const char* s_sr(const char* a, double b) {
    snprintf(g_text, sizeof g_text, "%s|%g", a, b);
    return g_text;
}
EXPORT const char* s_rs(double a, const char* b) {
    snprintf(g_text, sizeof g_text, "%g|%s", a, b);
    return g_text;
}
EXPORT const char* s_srsr(const char* a, double b, const char* c, double d) {
    snprintf(g_text, sizeof g_text, "%s|%g|%s|%g", a, b, c, d);
    return g_text;
}

/* Weighted sums show that every argument arrives in its place. */
#define W(i) ((double)(i) * a##i)
EXPORT double r_sum5(double a1, double a2, double a3, double a4, double a5) {
    return W(1) + W(2) + W(3) + W(4) + W(5);
}
EXPORT double r_sum8(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) {
    return W(1) + W(2) + W(3) + W(4) + W(5) + W(6) + W(7) + W(8);
}
EXPORT double r_sum16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                      double a9, double a10, double a11, double a12, double a13, double a14, double a15, double a16) {
    return W(1) + W(2) + W(3) + W(4) + W(5) + W(6) + W(7) + W(8) + W(9) + W(10) + W(11) + W(12) + W(13) + W(14) +
           W(15) + W(16);
}
EXPORT const char* s_sum8(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) {
    snprintf(g_text, sizeof g_text, "%g", W(1) + W(2) + W(3) + W(4) + W(5) + W(6) + W(7) + W(8));
    return g_text;
}

/* State across calls: a counter and the initialisation and finalisation hooks. */
EXPORT double r_tick(void) { return (double)++g_ticks; }
EXPORT double ext_init(void) {
    ++g_inits;
    return 0.0;
}
EXPORT double ext_inits(void) { return (double)g_inits; }
EXPORT double ext_final(void) {
    fprintf(stderr, "exttest: final after %d init\n", g_inits);
    return 0.0;
}

/* The mutex destroy this library binds to when the game loads it: another
   thread holds a plain mutex for 50 ms while this one destroys it. The text
   gives the destroy's answer and whether the holder had let go by then. */
static pthread_mutex_t g_held;
static atomic_int g_holding;

static void* hold_a_while(void* unused) {
    (void)unused;
    pthread_mutex_lock(&g_held);
    atomic_store(&g_holding, 1);
    usleep(50000);
    atomic_store(&g_holding, 2);
    pthread_mutex_unlock(&g_held);
    return NULL;
}

EXPORT const char* s_destroy_held(void) {
    pthread_mutex_init(&g_held, NULL);
    atomic_store(&g_holding, 0);
    pthread_t holder;
    if (pthread_create(&holder, NULL, hold_a_while, NULL) != 0) return "no thread";
    while (atomic_load(&g_holding) == 0) usleep(100);
    const int answer = pthread_mutex_destroy(&g_held);
    const int released = atomic_load(&g_holding) == 2;
    pthread_join(holder, NULL);
    if (answer == EBUSY) pthread_mutex_destroy(&g_held);
    snprintf(g_text, sizeof g_text, "destroy %d released %d", answer, released);
    return g_text;
}
