/*
 * Implements the number, geometry, string, kind-test and array built-ins as routines of one shared
 * signature, and registers them by name. A routine checks or converts its arguments, computes, and
 * answers through result; on a refusal some leave result as they were given it, while others set
 * an empty text or 0 first. Families that differ by a detail share one core, such as MinMax,
 * ArcSinCos, ChangeCase, String_ReplaceCore or ArraySet, with flags choosing the variant. Text is
 * UTF-8 with positions counted from 1 in characters, except in the byte routines. State that
 * outlives a call is the random generator, CompareEpsilon and the locale used for case mapping.
 * InitMathFunctions has to run before a built-in can be found by name.
 */
#include "Files/Function/Function_Math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>

#include "Files/Base/Common.h"
#include "Files/Base/UTF8.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Counts.h"
#include "Files/Function/Function_Services.h"
#include "Files/Platform/Timing.h"

namespace {

// Gives a routine the signature that the registration table stores as BuiltinRoutine. The two
// instance pointers stay unnamed because nothing here depends on the calling instance.
#define ROUTINE(name) void name(VMValue* result, CInstance*, CInstance*, int32_t argc, VMValue* args)
#define UNUSED_ARGS (void)argc, (void)args

// ---- Arithmetic, rounding and random numbers ----------------------------------

// A draw in [0, |n|) with the sign of n, from 63 random bits (two outputs,
// low word first). Unsigned arithmetic keeps n = INT64_MIN defined; n = 0
// never comes from the routines and gives 0 rather than a division by zero.
int64_t IRandom_Core(int64_t n) {
    // Both outputs are taken before n is tested, so a call moves the generator on by two steps
    // whatever n is. Separate statements fix which output becomes the low word.
    uint64_t low = Random_Next();
    uint64_t high = Random_Next();
    uint64_t d = ((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull;
    if (n == 0) return 0;
    // The magnitude is taken in unsigned arithmetic: INT64_MIN becomes 2^63, which a signed
    // negation could not hold.
    uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t r = d % m;
    // With n = -7 and d = 10, m is 7 and r is 3; 0 - 3 wraps and reads back as -3.
    return n < 0 ? static_cast<int64_t>(0 - r) : static_cast<int64_t>(r);
}

ROUTINE(F_Random) { (void)argc, Result_Real(result, Random_Real(Arg_Real(args, 0))); }

ROUTINE(F_RandomRange) {
    (void)argc;
    double a = Arg_Real(args, 0), b = Arg_Real(args, 1);
    // A 32-bit output over 2^32 puts u in [0, 1). The bounds may come in either order: (5, 2) and
    // (2, 5) both give 2 + u * 3.
    double u = static_cast<double>(Random_Next()) / 4294967296.0;
    Result_Real(result, std::min(a, b) + u * std::fabs(b - a));
}

ROUTINE(F_IRandom) {
    (void)argc;
    double x = Arg_Real(args, 0);
    // Moving one step away from zero makes the limit itself reachable: 3 becomes 4 and draws 0 to
    // 3, -3 becomes -4 and draws 0 to -3. It also keeps 0 from reaching IRandom_Core, since 0
    // becomes 1. A fraction is cut after the step, so 2.9 draws 0 to 2.
    x = x >= 0 ? x + 1 : x - 1;
    Result_Real(result, static_cast<double>(IRandom_Core(Real_TruncToInt64(x))));
}

ROUTINE(F_IRandomRange) {
    (void)argc;
    double a = Arg_Real(args, 0), b = Arg_Real(args, 1);
    double lo = a < b ? a : b;
    double hi = a < b ? b : a;
    uint64_t base = static_cast<uint64_t>(Real_TruncToInt64(lo));
    // The + 1 counts both ends: for 2 and 5 the span is 4, the draw is 0 to 3 and the result 2 to
    // 5. As lo and hi are already in order, the span is at least 1 for ordinary numbers.
    uint64_t draw = static_cast<uint64_t>(IRandom_Core(Real_TruncToInt64(hi - lo + 1)));
    Result_Real(result, static_cast<double>(static_cast<int64_t>(base + draw)));  // wraps, never overflows
}

ROUTINE(F_RandomSetSeed) {
    (void)argc;
    // The seed goes through 64 bits and then keeps its low 32, so negative seeds are accepted: -1
    // seeds with 0xFFFFFFFF.
    Random_Seed(static_cast<uint32_t>(Real_TruncToInt64(Arg_Real(args, 0))));
    Result_Real(result, 0);
}

ROUTINE(F_RandomGetSeed) {
    UNUSED_ARGS;
    Result_Real(result, static_cast<double>(Random_GetSeed()));
}

ROUTINE(F_Randomize) {
    UNUSED_ARGS;
    uint64_t t = static_cast<uint64_t>(Timing_Time()) + static_cast<uint64_t>(Timing_GetStartValue());
    uint32_t lo = static_cast<uint32_t>(t), hi = static_cast<uint32_t>(t >> 32);
    // Adds the two halves of the time, then mixes in lo with its 16-bit halves swapped. The low
    // bits, which change fastest, thereby reach the top of the seed as well.
    uint32_t seed = (hi + lo) ^ ((lo >> 16) & 0xFFFF) ^ (lo << 16);
    Random_Seed(seed);
    // The seed is reported as a signed number, so one from 2^31 up comes back negative. Passing
    // that number to random_set_seed restores the same 32 bits.
    Result_Real(result, static_cast<int32_t>(seed));
}

// The argument is rounded to float before the sign is dropped, so large values lose digits:
// -16777217 gives 16777216.
ROUTINE(F_Abs) { (void)argc, Result_Real(result, std::fabs(static_cast<float>(Arg_Real(args, 0)))); }
ROUTINE(F_Round) { (void)argc, Result_Real(result, Real_RoundToInt32(Arg_Real(args, 0))); }

// Adding and taking away 2^52 with x's sign rounds x to an integer; from
// 2^52 up every double already is one.
double Floor52(double x) {
    // Written as a negated comparison so that NaN, which fails every comparison, also returns
    // unchanged instead of going through the sum.
    if (!(std::fabs(x) < 4503599627370496.0)) return x;
    double big = std::copysign(4503599627370496.0, x);
    // Without volatile the compiler could hold the sum in a wider register, and the digits below 1
    // would survive the addition.
    volatile double sum = x + big;  // kept in double: the rounding is the point
    double n = sum - big;
    // The sum rounds to the nearest integer, which may lie above x, and then one is taken off. 2.7
    // rounds to 3 and gives 2; -2.5 rounds to -2 and gives -3.
    return n > x ? n - 1 : n;
}

ROUTINE(F_Floor) { (void)argc, Result_Real(result, Floor52(Arg_Real(args, 0))); }
ROUTINE(F_Ceil) { (void)argc, Result_Real(result, std::ceil(Arg_Real(args, 0))); }

ROUTINE(F_Sign) {
    (void)argc;
    double x = Arg_Real(args, 0);
    Result_Real(result, x >= 0 ? (x > 0 ? 1 : 0) : -1);
}

ROUTINE(F_Frac) {
    (void)argc;
    double whole;
    // modf cuts toward zero and leaves the sign on the fraction, so -2.75 gives -0.75, not 0.25.
    Result_Real(result, std::modf(Arg_Real(args, 0), &whole));
}

ROUTINE(F_Sqrt) {
    (void)argc;
    double x = Arg_Real(args, 0);
    // A negative argument is reported and no result is written; 0 passes.
    if (x < 0) {
        Code_Error_Report("Cannot apply sqrt to negative number.", 0);
        return;
    }
    Result_Real(result, std::sqrt(x));
}

ROUTINE(F_Sqr) {
    (void)argc;
    double x = Arg_Real(args, 0);
    Result_Real(result, x * x);
}
ROUTINE(F_Exp) { (void)argc, Result_Real(result, std::exp(Arg_Real(args, 0))); }
ROUTINE(F_Ln) { (void)argc, Result_Real(result, std::log(Arg_Real(args, 0))); }
ROUTINE(F_Log2) { (void)argc, Result_Real(result, std::log(Arg_Real(args, 0)) / std::log(2.0)); }
ROUTINE(F_Log10) { (void)argc, Result_Real(result, std::log10(Arg_Real(args, 0))); }
ROUTINE(F_Power) { (void)argc, Result_Real(result, std::pow(Arg_Real(args, 0), Arg_Real(args, 1))); }
ROUTINE(F_Logn) {
    (void)argc;
    // The base is the first argument and the value the second: logn(2, 8) is ln 8 / ln 2, about 3.
    Result_Real(result, std::log(Arg_Real(args, 1)) / std::log(Arg_Real(args, 0)));
}

// min and max take plain reals only: the whole kind word must be 0, so a
// real marked as a nested list or map is refused too.
void MinMax(VMValue* result, int32_t argc, VMValue* args, bool wantMax) {
    // With no values the result stays as it was passed in; the code below needs at least args[0].
    if (argc <= 0) return;
    for (int32_t i = 0; i < argc; ++i) {
        // All kinds are checked before anything is compared, so one bad argument anywhere refuses
        // the whole call.
        if (args[i].kind != VALUE_REAL) {
            Code_Error_Report(wantMax ? "Error max(): illegal argument; strings not permitted"
                                      : "Error min(): illegal argument; strings not permitted",
                              0);
            return;
        }
    }
    double best = args[0].real;
    for (int32_t i = 1; i < argc; ++i)
        if (wantMax ? args[i].real > best : args[i].real < best) best = args[i].real;
    Result_Real(result, best);
}

ROUTINE(F_Min) { MinMax(result, argc, args, false); }
ROUTINE(F_Max) { MinMax(result, argc, args, true); }

ROUTINE(F_Mean) {
    if (argc <= 0) return;
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += Arg_Real(args, i);
    Result_Real(result, sum / argc);
}

ROUTINE(F_Median) {
    if (argc <= 0) return;
    double values[16];  // the compiler allows at most 16 arguments
    // Counts above 16 move to a heap block. The test at the end compares v with values to decide
    // whether there is a block to free, so v must not be moved in between.
    double* v = argc <= 16 ? values : static_cast<double*>(MEM_ALLOC(sizeof(double) * static_cast<size_t>(argc)));
    for (int32_t i = 0; i < argc; ++i) v[i] = Arg_Real(args, i);
    // Selection order, the first of equal values first.
    for (int32_t i = 0; i <= argc / 2; ++i) {
        // Only the first argc / 2 + 1 places are put in order, which is enough to settle the
        // middle one.
        int32_t least = i;
        for (int32_t j = i + 1; j < argc; ++j)
            if (v[j] < v[least]) least = j;
        std::swap(v[i], v[least]);
    }
    // An even count takes the upper of the two middle values, not their average: 1, 2, 3, 4 gives
    // v[2] = 3.
    Result_Real(result, v[argc / 2]);
    if (v != values) MemoryManager::Free(v);
}

ROUTINE(F_Choose) {
    if (argc <= 0) return;
    const VMValue& chosen = args[Random_Int(argc)];
    // The pick is handed over as a whole value of whatever kind it has, not read as a number. What
    // result held is released first.
    Value_Free(result);
    Value_Copy(result, &chosen);
}

ROUTINE(F_Clamp) {
    (void)argc;
    double x = Arg_Real(args, 0), lo = Arg_Real(args, 1), hi = Arg_Real(args, 2);
    if (x < lo) x = lo;
    // The upper bound is applied last and wins when the bounds are crossed: clamp(5, 10, 0) goes
    // from 5 to 10 and then to 0.
    if (hi < x) x = hi;
    Result_Real(result, x);
}

ROUTINE(F_Lerp) {
    (void)argc;
    double a = Arg_Real(args, 0), b = Arg_Real(args, 1), t = Arg_Real(args, 2);
    // t is not limited to 0 to 1, so the line continues past both ends: lerp(10, 20, 1.5) gives
    // 25.
    Result_Real(result, (b - a) * t + a);
}

ROUTINE(F_MathSetEpsilon) {
    // Set before the checks, so the result is 0 on each way out, refusals included.
    Result_Real(result, 0);
    if (argc != 1 || args[0].kind != VALUE_REAL) return;
    double e = args[0].real;
    // The range is half open: 0 is accepted and 1 is refused. CompareEpsilon is shared, so an
    // accepted value stays in force after this call, while a refused one leaves the earlier
    // setting alone.
    if (e >= 0 && e < 1) {
        CompareEpsilon = e;
        return;
    }
    Code_Error_Report("math_set_epsilon :: value should be between 0 and 1", 1);
}

// ---- Trigonometry and geometry -------------------------------------------------

// pi as the nearest float, the constant of every degree conversion.
constexpr double kPiF = static_cast<double>(static_cast<float>(3.14159265358979323846));
// Trigonometric results nearer to zero than this become exactly 0. The float nearest to pi / 2 has
// a cosine of about -0.00000004, which callers see as 0.
constexpr float kTrigSnap = 0.00001f;
// Ten times wider than kTrigSnap, and measured from the next integer toward zero rather than from
// zero alone.
constexpr float kLengthdirSnap = 0.0001f;

// Rounds to single precision. Where this stands in a formula decides the last digits of the
// result, so moving or dropping one changes what callers get even though the formula looks the
// same.
inline float F(double x) { return static_cast<float>(x); }
inline float ArgF(const VMValue* args, int32_t i) { return F(Arg_Real(args, i)); }

inline double Snap(float r) { return std::fabs(r) < kTrigSnap ? 0.0 : static_cast<double>(r); }
// Multiplies and divides in double and rounds once at the end, so 180 degrees gives exactly kPiF.
inline float DegToRadF(float deg) { return F(static_cast<double>(deg) * kPiF / 180.0); }
inline float RadToDegF(float rad) { return F(static_cast<double>(rad) * 180.0 / kPiF); }

ROUTINE(F_Sin) { (void)argc, Result_Real(result, Snap(F(std::sin(static_cast<double>(ArgF(args, 0)))))); }
ROUTINE(F_Cos) { (void)argc, Result_Real(result, Snap(F(std::cos(static_cast<double>(ArgF(args, 0)))))); }
ROUTINE(F_Tan) { (void)argc, Result_Real(result, Snap(F(std::tan(static_cast<double>(ArgF(args, 0)))))); }
// The degree forms convert to float radians first and then follow the same path as sin, cos and
// tan. dsin(180) takes the sine of kPiF, about -0.00000009, and the snap makes it 0.
ROUTINE(F_DSin) { (void)argc, Result_Real(result, Snap(F(std::sin(static_cast<double>(DegToRadF(ArgF(args, 0))))))); }
ROUTINE(F_DCos) { (void)argc, Result_Real(result, Snap(F(std::cos(static_cast<double>(DegToRadF(ArgF(args, 0))))))); }
ROUTINE(F_DTan) { (void)argc, Result_Real(result, Snap(F(std::tan(static_cast<double>(DegToRadF(ArgF(args, 0))))))); }

// arcsin and arccos test the argument once it is a float, so a value that
// rounds to 1 is accepted.
bool InUnitRange(float x, const char* message) {
    // NaN fails both comparisons and is refused too.
    if (x >= -1.0f && x <= 1.0f) return true;
    Code_Error_Report(message, 0);
    return false;
}

// Shared by the four arcsine and arccosine routines. On a refused argument it returns without
// writing a result.
void ArcSinCos(VMValue* result, VMValue* args, bool cosine, bool degrees) {
    float x = ArgF(args, 0);
    if (!InUnitRange(x, cosine ? "Error in function arccos()." : "Error in function arcsin().")) return;
    // The angle is rounded to float before it is turned into degrees. For darccos(0) that float is
    // exactly half of kPiF, so the conversion gives exactly 90.
    float r = F(cosine ? std::acos(static_cast<double>(x)) : std::asin(static_cast<double>(x)));
    Result_Real(result, Snap(degrees ? RadToDegF(r) : r));
}

ROUTINE(F_ArcSin) { (void)argc, ArcSinCos(result, args, false, false); }
ROUTINE(F_ArcCos) { (void)argc, ArcSinCos(result, args, true, false); }
ROUTINE(F_DArcSin) { (void)argc, ArcSinCos(result, args, false, true); }
ROUTINE(F_DArcCos) { (void)argc, ArcSinCos(result, args, true, true); }
ROUTINE(F_ArcTan) { (void)argc, Result_Real(result, Snap(F(std::atan(static_cast<double>(ArgF(args, 0)))))); }
ROUTINE(F_DArcTan) {
    (void)argc;
    Result_Real(result, Snap(RadToDegF(F(std::atan(static_cast<double>(ArgF(args, 0)))))));
}
ROUTINE(F_ArcTan2) {
    (void)argc;
    // The y coordinate comes first, as in atan2 itself.
    Result_Real(result, Snap(F(std::atan2(static_cast<double>(ArgF(args, 0)), static_cast<double>(ArgF(args, 1))))));
}
ROUTINE(F_DArcTan2) {
    (void)argc;
    float r = F(std::atan2(static_cast<double>(ArgF(args, 0)), static_cast<double>(ArgF(args, 1))));
    Result_Real(result, Snap(RadToDegF(r)));
}

// Unlike the trigonometric routines, this pair keeps the argument in double and does not snap.
// Only the constant has float precision, so degtorad(180) is 3.14159274 rather than 3.14159265.
ROUTINE(F_DegToRad) { (void)argc, Result_Real(result, Arg_Real(args, 0) * kPiF / 180.0); }
ROUTINE(F_RadToDeg) { (void)argc, Result_Real(result, Arg_Real(args, 0) * 180.0 / kPiF); }

// Differences in double from float coordinates; the sum of squares and its
// root rounded to float.
double DistanceF(int32_t dims, const VMValue* args) {
    double sum = 0;
    for (int32_t i = 0; i < dims; ++i) {
        // All coordinates of the first point come before those of the second, so axis i of the
        // second point is at dims + i. For (0, 0, 3, 4) the sum is 9 + 16 = 25 and the distance 5.
        double d = static_cast<double>(ArgF(args, dims + i)) - static_cast<double>(ArgF(args, i));
        sum += d * d;
    }
    return F(std::sqrt(static_cast<double>(F(sum))));
}

ROUTINE(F_PointDistance) { (void)argc, Result_Real(result, DistanceF(2, args)); }
ROUTINE(F_PointDistance3D) { (void)argc, Result_Real(result, DistanceF(3, args)); }

ROUTINE(F_PointDirection) {
    (void)argc;
    float dx = F(static_cast<double>(ArgF(args, 2)) - ArgF(args, 0));
    float dy = F(static_cast<double>(ArgF(args, 3)) - ArgF(args, 1));
    if (dx == 0) {
        // Vertical directions are answered exactly, without atan2. Angles turn counterclockwise
        // while y grows downward, so a larger y means 270. Two equal points give 0.
        Result_Real(result, dy > 0 ? 270 : dy < 0 ? 90 : 0);
        return;
    }
    float a = RadToDegF(F(std::atan2(static_cast<double>(dy), static_cast<double>(dx))));
    // atan2 lies between -180 and 180 and counts the other way round, so it is negated and
    // positive angles are brought into 0 to 360. From (0, 0) to (1, 1), a is 45 and the result
    // 315; to (1, -1), a is -45 and the result 45.
    Result_Real(result, a <= 0 ? -static_cast<double>(a) : static_cast<double>(F(360.0 - a)));
}

// Only a tiny excess beyond an integer, away from zero, is removed.
double LengthdirSnap(float v) {
    double whole;
    double fraction = std::modf(static_cast<double>(v), &whole);
    // modf cuts toward zero, so 3.00005 becomes 3 and -3.00005 becomes -3, while 2.99995 has the
    // fraction 0.99995 and stays as it is.
    return std::fabs(fraction) < kLengthdirSnap ? whole : static_cast<double>(v);
}

ROUTINE(F_LengthdirX) {
    (void)argc;
    float len = ArgF(args, 0);
    float r = DegToRadF(ArgF(args, 1));
    // The cosine is rounded to float before the multiplication and the product is rounded again.
    // For length 10 and 90 degrees the product is about -0.0000004, which the snap turns into
    // zero.
    Result_Real(result, LengthdirSnap(F(static_cast<double>(F(std::cos(static_cast<double>(r)))) * len)));
}

ROUTINE(F_LengthdirY) {
    (void)argc;
    float len = ArgF(args, 0);
    float r = DegToRadF(ArgF(args, 1));
    // Negated because y grows downward, which keeps this the counterpart of point_direction:
    // length 10 at 90 degrees gives -10, and the direction from (0, 0) to (0, -10) is 90.
    Result_Real(result, LengthdirSnap(F(-(static_cast<double>(F(std::sin(static_cast<double>(r)))) * len))));
}

ROUTINE(F_DotProduct) {
    (void)argc;
    // Vectors come one after the other, x and y of the first and then of the second. The work
    // stays in double, without the float rounding of the normalised forms.
    Result_Real(result, Arg_Real(args, 0) * Arg_Real(args, 2) + Arg_Real(args, 1) * Arg_Real(args, 3));
}

ROUTINE(F_DotProduct3D) {
    (void)argc;
    Result_Real(result, Arg_Real(args, 0) * Arg_Real(args, 3) + Arg_Real(args, 1) * Arg_Real(args, 4) +
                            Arg_Real(args, 2) * Arg_Real(args, 5));
}

double DotNormalised(int32_t dims, const VMValue* args) {
    double dot = 0, sa = 0, sb = 0;
    for (int32_t i = 0; i < dims; ++i) {
        double a = ArgF(args, i), b = ArgF(args, dims + i);
        dot += a * b;
        sa += a * a;
        sb += b * b;
    }
    double la = F(std::sqrt(static_cast<double>(F(sa))));
    double lb = F(std::sqrt(static_cast<double>(F(sb))));
    // The two lengths were rounded to float but the dot product was not. For (3, 4) and (4, 3)
    // this is 24 / (5 * 5) = 0.96.
    return dot / (la * lb);
}

ROUTINE(F_DotProductNormalised) { (void)argc, Result_Real(result, DotNormalised(2, args)); }
ROUTINE(F_DotProduct3DNormalised) { (void)argc, Result_Real(result, DotNormalised(3, args)); }

ROUTINE(F_AngleDifference) {
    // Value_Kind is used here rather than the raw kind word, unlike in min and max.
    if (argc != 2 || Value_Kind(&args[0]) != VALUE_REAL || Value_Kind(&args[1]) != VALUE_REAL) {
        Code_Error_Report("angle_difference: illegal argument or argument count", 1);
        return;
    }
    float d = F(static_cast<double>(ArgF(args, 0)) - ArgF(args, 1));
    float m = F(std::fmod(static_cast<double>(d), 360.0));
    // The first remainder lies between -360 and 360; adding 540 makes it positive, so the second
    // one falls in 0 to 360 and the result in -180 up to but not including 180. For 350 and 10:
    // 340, 880, 160, then -20. A difference of exactly 180 comes out as -180.
    m = F(static_cast<double>(m) + 540.0);
    m = F(std::fmod(static_cast<double>(m), 360.0));
    Result_Real(result, static_cast<double>(m) - 180.0);
}

// ---- Strings ---------------------------------------------------------------

// A string argument's text; no text and other kinds read as the empty text.
inline const char* TextOf(const VMValue* args, int32_t i) {
    const char* t = Arg_Text(args, i);
    // Callers walk or measure the text without testing for null. They do not own it and must not
    // free it.
    return t != nullptr ? t : "";
}

// Byte offset of character position p (counted from 0), stopping at the end.
const char* CharAt(const char* s, int64_t p) {
    while (p-- > 0 && *s != '\0') UTF8_Decode(&s);
    // Each step decodes a whole character, so the result stands at the start of a character or at
    // the terminator. A position of 0 or below returns s itself.
    return s;
}

ROUTINE(F_Real) {
    (void)argc;
    switch (Value_Kind(&args[0])) {
        case VALUE_REAL: Result_Real(result, args[0].real); return;
        case VALUE_INT32:
        case VALUE_INT64: Result_Real(result, Arg_Real(args, 0)); return;
        default: break;
    }
    // Reached by strings and by the kinds not handled above, which TextOf turns into text first.
    Result_Real(result, String_ToReal(TextOf(args, 0)));
}

}  // namespace

// Returns a block of its own that the caller must free or hand on, as F_String does through
// Result_TakeString. Both ways out allocate from the same memory manager, so the caller need not
// know which was taken.
char* Value_ToString(const VMValue* v) {
    // Whole numbers, the common case, are sized exactly without the buffer.
    if (Value_Kind(v) == VALUE_REAL) {
        char text[24];
        int n = Text_FormatWholeReal(v->real, text);
        // A negative length means the real is not one the short form can write, and the general
        // path below takes over.
        if (n >= 0) {
            auto* t = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(n) + 1, __FILE__, __LINE__, false));
            std::memcpy(t, text, static_cast<size_t>(n) + 1);
            return t;
        }
    }
    int capacity = 256;
    char* buffer = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    char* cursor = buffer;
    // The cursor, the buffer and the capacity go in by address because a text longer than 256
    // bytes moves the block. The length must therefore be taken from cursor and buffer after this
    // call.
    Value_AppendText(&cursor, &buffer, &capacity, v);
    // Cut to size.
    size_t length = static_cast<size_t>(cursor - buffer);
    // Relies on Value_AppendText leaving at least one free byte behind the text.
    buffer[length] = '\0';
    return static_cast<char*>(MEM_REALLOC(buffer, length + 1));
}

namespace {

ROUTINE(F_String) {
    (void)argc;
    Result_TakeString(result, Value_ToString(&args[0]));
}

ROUTINE(F_StringFormat) {
    (void)argc;
    if (Arg_IsString(args, 0)) {
        // A string comes back unchanged, and the width and decimals are not looked at.
        Result_String(result, args[0].str);
        return;
    }
    // Both counts are held in 64 bits so that total - decimals cannot overflow below, even at the
    // ends of the 32-bit range.
    int64_t total = Real_TruncToInt32(Arg_Real(args, 1));
    int64_t decimals = Real_TruncToInt32(Arg_Real(args, 2));
    // Only the first 255 characters are kept, so widths and precisions past
    // these bounds print the same and spare the formatter billions of pads.
    int64_t width = std::clamp<int64_t>(total - decimals, -4096, 4096);
    // The field width for printf is total minus decimals: (1.5, 8, 2) prints 1.50 in a field of 6,
    // with two spaces in front. A negative width aligns to the left, and a negative precision
    // counts as not given, which prints six decimals.
    int precision = static_cast<int>(std::min<int64_t>(decimals, 1100));
    char text[256];
    std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(width), precision, Arg_Real(args, 0));
    Result_String(result, text);
}

ROUTINE(F_Chr) {
    (void)argc;
    int32_t c = Real_TruncToInt32(Arg_Real(args, 0));
    // Zero-filled, so the longest form of three bytes still ends in a terminator.
    char text[4] = {};
    // Negative codes take this branch too and keep their low 7 bits, so -1 gives byte 127. Code 0
    // gives an empty text.
    if (c <= 127) {
        text[0] = static_cast<char>(c & 0x7F);
    } else if (c < 2048) {
        char* p = text;
        UTF8_Encode(&p, static_cast<uint32_t>(c));
    } else {
        // Writes the three-byte form directly from the low 16 bits; higher bits are dropped. 8364
        // (0x20AC) becomes the bytes E2 82 AC.
        text[0] = static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
        text[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    Result_String(result, text);
}

ROUTINE(F_AnsiChar) {
    (void)argc;
    // One raw byte, not an encoded character: 233 gives the single byte E9 here, while chr(233)
    // gives two bytes.
    char text[2] = {static_cast<char>(Arg_Int(args, 0) & 0xFF), 0};
    Result_String(result, text);
}

ROUTINE(F_Ord) {
    (void)argc;
    const char* s = TextOf(args, 0);
    Result_Real(result, UTF8_Decode(&s));
}

ROUTINE(F_StringLength) { (void)argc, Result_Real(result, UTF8_Length(TextOf(args, 0))); }
// Counts bytes where string_length counts characters: an accented e stored as two bytes is 2 here
// and 1 there.
ROUTINE(F_StringByteLength) { (void)argc, Result_Real(result, static_cast<double>(std::strlen(TextOf(args, 0)))); }
// The text to look for is the first argument. UTF8_Find counts from 0, so adding 1 gives the
// position in the counting the other string routines take.
ROUTINE(F_StringPos) { (void)argc, Result_Real(result, UTF8_Find(TextOf(args, 0), TextOf(args, 1)) + 1); }

ROUTINE(F_StringCopy) {
    // Set first, so that each early return below leaves an empty text.
    Result_String(result, "");
    if (argc != 3 || !Arg_IsString(args, 0) || Value_Kind(&args[1]) != VALUE_REAL || Value_Kind(&args[2]) != VALUE_REAL)
        return;
    const char* s = TextOf(args, 0);
    int32_t i = Arg_Int(args, 1), n = Arg_Int(args, 2);
    // A position below 1 is moved to 1 without shortening the count: copying 2 from position -1 of
    // hello gives he.
    int64_t start = std::max<int64_t>(i, 1) - 1;
    int64_t count = std::max<int32_t>(n, 0);
    int64_t length = UTF8_Length(s);
    // A count running past the end is cut: 10 characters from position 4 of hello become 2, which
    // gives lo. Position 6 leaves 0 and an empty text without an error, but position 8 leaves -2
    // and is reported, even when the count asked for was 0.
    if (start + count > length) count = length - start;
    if (count < 0) {
        // The whole text goes into the message; a long one is cut there.
        char message[1024];
        std::snprintf(message, sizeof message, "string_copy(%s, %d, %d): Index is out of bounds", s, i, n);
        Code_Error_Report(message, 0);
        return;
    }
    const char* from = CharAt(s, start);
    const char* to = CharAt(from, count);
    Result_StringN(result, from, static_cast<size_t>(to - from));
}

ROUTINE(F_StringCharAt) {
    Result_String(result, "");
    if (argc != 2 || !Arg_IsString(args, 0) || Value_Kind(&args[1]) != VALUE_REAL) return;
    const char* s = TextOf(args, 0);
    // Positions below 1 read the first character, while those past the end return the empty text
    // set above. The subtraction is done in 64 bits so the lowest int does not wrap.
    int64_t pos = std::max<int64_t>(int64_t{Arg_Int(args, 1)} - 1, 0);
    if (pos >= UTF8_Length(s)) return;
    const char* from = CharAt(s, pos);
    const char* to = CharAt(from, 1);
    Result_StringN(result, from, static_cast<size_t>(to - from));
}

ROUTINE(F_StringByteAt) {
    if (argc != 2 || !Arg_IsString(args, 0) || Value_Kind(&args[1]) != VALUE_REAL) return;
    const char* s = TextOf(args, 0);
    int64_t length = static_cast<int64_t>(std::strlen(s));
    if (length == 0) return;  // no byte to fall back to
    // Unlike string_char_at, a position outside the text is pulled to the nearest end: 0 reads the
    // first byte and 99 the last.
    int64_t pos = std::clamp<int64_t>(int64_t{Arg_Int(args, 1)} - 1, 0, length - 1);
    // The byte is read as signed, so values above 127 come back negative: E9 gives -23.
    Result_Real(result, static_cast<int8_t>(s[pos]));
}

ROUTINE(F_StringSetByteAt) {
    // The change is made in result's own copy, so the argument keeps its text. A refused position
    // also returns this unchanged copy.
    Result_String(result, TextOf(args, 0));
    if (argc != 3 || !Arg_IsString(args, 0) || Value_Kind(&args[1]) != VALUE_REAL || Value_Kind(&args[2]) != VALUE_REAL)
        return;
    int64_t pos = int64_t{Arg_Int(args, 1)} - 1;
    if (pos < 0 || pos >= static_cast<int64_t>(std::strlen(result->str))) {
        Code_Error_Report("string_set_byte_at : index beyond end of string", 0);
        return;
    }
    // Only the low 8 bits are stored. Storing 0 ends the text at that byte.
    result->str[pos] = static_cast<char>(Real_TruncToInt32(args[2].real) & 0xFF);
}

// Characters are kept as the bytes they came in, so text outside the
// one-to-three-byte range passes through unharmed.
ROUTINE(F_StringDelete) {
    (void)argc;
    const char* s = TextOf(args, 0);
    int64_t b = int64_t{Arg_Int(args, 1)} - 1;
    int32_t n = Arg_Int(args, 2);
    int64_t length = UTF8_Length(s);
    // A position outside the text or a count of 0 or less returns the text unchanged, without an
    // error.
    if (b < 0 || b >= length || n <= 0) {
        Result_String(result, s);
        return;
    }
    const char* from = CharAt(s, b);
    // The count is limited to what is left after b. Deleting 3 from position 2 of hello keeps h in
    // front and o behind, which gives ho.
    const char* to = CharAt(from, std::min<int64_t>(n, length - b));
    size_t head = static_cast<size_t>(from - s), tail = std::strlen(to);
    auto* text = static_cast<char*>(MEM_ALLOC(head + tail + 1));
    std::memcpy(text, s, head);
    // The extra byte carries the terminator over with the tail.
    std::memcpy(text + head, to, tail + 1);
    Result_TakeString(result, text);
}

ROUTINE(F_StringInsert) {
    (void)argc;
    // Only the text being inserted into has to be a string; the inserted part may be of another
    // kind and goes through TextOf.
    if (!Arg_IsString(args, 1)) {
        Result_String(result, "");
        return;
    }
    const char* sub = TextOf(args, 0);
    const char* s = TextOf(args, 1);
    int64_t length = UTF8_Length(s);
    // Position 0 or below puts the text in front, and one past the end appends it. Inserting X at
    // position 2 of abc gives aXbc.
    int64_t pos = std::clamp<int64_t>(int64_t{Arg_Int(args, 2)} - 1, 0, length);
    const char* at = CharAt(s, pos);
    size_t head = static_cast<size_t>(at - s), middle = std::strlen(sub), tail = std::strlen(at);
    auto* text = static_cast<char*>(MEM_ALLOC(head + middle + tail + 1));
    std::memcpy(text, s, head);
    std::memcpy(text + head, sub, middle);
    std::memcpy(text + head + middle, at, tail + 1);
    Result_TakeString(result, text);
}

// The user's character rules without touching the process locale: a locale
// object of its own. A user with no locale set gets full Unicode case
// mapping rather than ASCII only.
locale_t CaseLocale() {
    // Set up on the first call and kept for the life of the process, so the locale must not be
    // freed by those who use it.
    static locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (l != static_cast<locale_t>(0)) {
            // Tests whether the user's locale maps a letter outside ASCII. A plain C locale leaves
            // it unchanged and is released before C.UTF-8 is tried; plain C is the last resort.
            if (towupper_l(L'\u00e0', l) != L'\u00e0') return l;
            freelocale(l);
        }
        l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l != static_cast<locale_t>(0) ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

void ChangeCase(VMValue* result, const VMValue* args, bool upper) {
    Result_String(result, "");
    if (!Arg_IsString(args, 0)) return;
    const char* s = TextOf(args, 0);
    locale_t locale = CaseLocale();
    // Two passes: sizes first, then the text. A character whose case does not
    // change keeps its own bytes.
    size_t size = 0;
    // Both passes must make the same choice for each character, because the second writes into a
    // block sized by the first. A new case rule has to apply to both.
    for (int pass = 0; pass < 2; ++pass) {
        char* out = pass == 1 ? static_cast<char*>(MEM_ALLOC(size + 1)) : nullptr;
        char* cursor = out;
        for (const char* p = s; *p != '\0';) {
            const char* start = p;
            wint_t c = UTF8_Decode(&p);
            wint_t mapped = c;
            // Only characters of the opposite case are mapped, so digits, signs and letters
            // already in the wanted case keep c.
            if (upper ? iswlower_l(c, locale) : iswupper_l(c, locale))
                mapped = upper ? towupper_l(c, locale) : towlower_l(c, locale);
            if (mapped > 0xFFFF) mapped = c;  // beyond what one to three bytes hold
            if (mapped == c) {
                size_t n = static_cast<size_t>(p - start);
                if (pass == 0) size += n;
                else {
                    std::memcpy(cursor, start, n);
                    cursor += n;
                }
            } else if (pass == 0) {
                size += static_cast<size_t>(UTF8_CharBytes(mapped));
            } else {
                UTF8_Encode(&cursor, mapped);
            }
        }
        if (pass == 1) {
            *cursor = '\0';
            Result_TakeString(result, out);
        }
    }
}

ROUTINE(F_StringLower) { (void)argc, ChangeCase(result, args, false); }
ROUTINE(F_StringUpper) { (void)argc, ChangeCase(result, args, true); }

// Longer results than a text block holds are refused as the multiply
// operator refuses them.
ROUTINE(F_StringRepeat) {
    (void)argc;
    char* text = String_Repeat(TextOf(args, 0), Arg_Int(args, 1));
    if (text == nullptr) {
        Code_Error_Report("String too long.", 0);
        Result_String(result, "");
        return;
    }
    Result_TakeString(result, text);
}

// Bit flags, combined with | when both sets are to be kept.
enum Keep { KEEP_LETTERS = 1, KEEP_DIGITS = 2 };

void KeepCharacters(VMValue* result, const char* s, int keep) {
    // Kept characters are single ASCII bytes, so the output is never longer than the input.
    // Accented letters are dropped, not converted.
    auto* text = static_cast<char*>(MEM_ALLOC(std::strlen(s) + 1));
    char* out = text;
    for (const char* p = s; *p != '\0';) {
        uint16_t c = UTF8_Decode(&p);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        if (((keep & KEEP_LETTERS) && letter) || ((keep & KEEP_DIGITS) && digit)) *out++ = static_cast<char>(c);
    }
    *out = '\0';
    Result_TakeString(result, text);
}

ROUTINE(F_StringLetters) {
    (void)argc;
    KeepCharacters(result, Value_Kind(&args[0]) == VALUE_REAL ? "" : TextOf(args, 0), KEEP_LETTERS);
}
ROUTINE(F_StringDigits) { (void)argc, KeepCharacters(result, TextOf(args, 0), KEEP_DIGITS); }
ROUTINE(F_StringLettersDigits) {
    (void)argc;
    KeepCharacters(result, Value_Kind(&args[0]) == VALUE_REAL ? "" : TextOf(args, 0), KEEP_LETTERS | KEEP_DIGITS);
}

// Finds sub by code point, left to right; replaced text is never searched
// again, so occurrences do not overlap.
void String_ReplaceCore(VMValue* result, const VMValue* args, bool all) {
    if (!Arg_IsString(args, 0)) {
        Result_String(result, "");
        return;
    }
    const char* s = TextOf(args, 0);
    const char* sub = TextOf(args, 1);
    const char* replacement = TextOf(args, 2);
    // An empty sub has no characters to step over, so the loop below would never move past a
    // match.
    if (*sub == '\0') {
        Result_String(result, s);
        return;
    }
    int32_t subChars = UTF8_Length(sub);
    size_t replacementLength = std::strlen(replacement);
    char* out = nullptr;
    size_t used = 0, capacity = 0;
    auto append = [&](const char* text, size_t n) {
        // The extra 1 leaves room for the terminator written after each piece. Doubling keeps the
        // number of moves low when there are many matches.
        if (used + n + 1 > capacity) {
            capacity = std::max(capacity * 2, used + n + 1);
            out = static_cast<char*>(MEM_REALLOC(out, capacity));
        }
        std::memcpy(out + used, text, n);
        used += n;
        out[used] = '\0';
    };
    const char* rest = s;
    for (;;) {
        int32_t p = UTF8_Find(sub, rest);
        if (p < 0) break;
        // p counts characters from rest, not bytes from s, and has to be turned into a pointer
        // before anything is copied.
        const char* at = CharAt(rest, p);
        append(rest, static_cast<size_t>(at - rest));
        append(replacement, replacementLength);
        // Continues behind the match in the source text. Replacing aa by b in aaa gives ba: the
        // scan goes on from the third a.
        rest = CharAt(at, subChars);
        if (!all) break;
    }
    // Runs even when nothing matched or nothing is left. Since append then still allocates, out is
    // never null when it is handed over.
    append(rest, std::strlen(rest));
    Result_TakeString(result, out);
}

ROUTINE(F_StringReplace) { (void)argc, String_ReplaceCore(result, args, false); }
ROUTINE(F_StringReplaceAll) { (void)argc, String_ReplaceCore(result, args, true); }

ROUTINE(F_StringCount) {
    (void)argc;
    const char* sub = TextOf(args, 0);
    const char* s = TextOf(args, 1);
    int32_t count = 0;
    // An empty sub would match even at the terminator, and going on from p + 1 would leave the
    // text. The scan moves by one byte, so overlaps count: aa is found twice in aaa, though
    // string_replace_all replaces it once.
    if (*sub != '\0')
        for (const char* p = std::strstr(s, sub); p != nullptr; p = std::strstr(p + 1, sub)) ++count;
    Result_Real(result, count);
}

// ---- Kind tests and arrays ----------------------------------------------------

// The whole kind word is compared, so a marked real is not a real.
template <uint32_t Kind>
ROUTINE(F_IsKind) {
    (void)argc;
    Result_Bool(result, args[0].kind == Kind);
}

inline bool IsArray(const VMValue* args, int32_t i) { return Value_Kind(&args[i]) == VALUE_ARRAY; }

ROUTINE(F_ArrayLength1D) {
    (void)argc;
    // Anything but an array with at least one row leaves the result untouched. The length is that
    // of row 0.
    if (!IsArray(args, 0) || args[0].arr == nullptr || args[0].arr->rowCount <= 0) return;
    Result_Real(result, args[0].arr->rows[0].length);
}

ROUTINE(F_ArrayHeight2D) {
    if (argc != 1 || !IsArray(args, 0) || args[0].arr == nullptr) return;
    Result_Real(result, args[0].arr->rowCount);
}

ROUTINE(F_ArrayLength2D) {
    if (argc != 2 || !IsArray(args, 0) || args[0].arr == nullptr || Value_Kind(&args[1]) != VALUE_REAL) return;
    double n = args[1].real;
    // The negated form also turns NaN away, and it comes before the cast so that the cast is in
    // range. A fraction is cut: 1.9 reads row 1.
    if (!(n >= 0 && n < args[0].arr->rowCount)) return;
    Result_Real(result, args[0].arr->rows[static_cast<int32_t>(n)].length);
}

// Indices come through the strict getter: truncated, and a non-number ends
// the game. The fold of a row and a column is computed in 64 bits and an
// index that does not fit is refused as out of range.
int32_t Fold(int32_t i, int32_t j) {
    // Row 0 folds to j itself, so array_get_2D(a, 0, 5) and array_get(a, 5) reach the same
    // element.
    int64_t k = int64_t{i} * ARRAY_ROW_STRIDE + j;
    return (k >= INT32_MIN && k <= INT32_MAX) ? static_cast<int32_t>(k) : INT32_MIN;
}

void ArrayGet(VMValue* result, VMValue* array, int32_t index) {
    // What result held is released before the element is written over it.
    Value_Free(result);
    Array_GetElement(result, array, index);
}

ROUTINE(F_ArrayGet) {
    if (argc != 2 || !IsArray(args, 0)) return;
    ArrayGet(result, &args[0], Arg_GetInt32(args, 1));
}

ROUTINE(F_ArrayGet2D) {
    if (argc != 3 || !IsArray(args, 0)) return;
    int32_t i = Arg_GetInt32(args, 1), j = Arg_GetInt32(args, 2);
    ArrayGet(result, &args[0], Fold(i, j));
}

// What a store leaves in result: nothing new, the value just stored (SET_PRE), or the element as
// it was before the store (SET_POST).
enum SetReturns { SET_NOTHING, SET_PRE, SET_POST };

// The write goes into the array the argument refers to: every value sharing
// that array sees it.
void ArraySet(VMValue* result, VMValue* args, int32_t index, const VMValue* value, SetReturns returns) {
    if (returns == SET_POST) {
        Value_Free(result);
        if (Value_Kind(&args[0]) != VALUE_ARRAY) {
            Array_GetElement(result, &args[0], index);  // reports the fatal error
            return;
        }
        // Has to come before the write below, which replaces the element being returned.
        Array_GetElement(result, &args[0], index);
    }
    Array_PutElement(&args[0], value, index);
    if (returns == SET_PRE) {
        Value_Free(result);
        // Copies the value that was passed in rather than reading the element back from the array.
        Value_Copy(result, value);
    }
}

ROUTINE(F_ArraySet) {
    if (argc != 3 || !IsArray(args, 0)) return;
    ArraySet(result, args, Arg_GetInt32(args, 1), &args[2], SET_NOTHING);
}
ROUTINE(F_ArraySetPre) {
    if (argc != 3 || !IsArray(args, 0)) return;
    ArraySet(result, args, Arg_GetInt32(args, 1), &args[2], SET_PRE);
}
// Has no test of its own for an array: ArraySet sends another kind to Array_GetElement for the
// error and returns before the write.
ROUTINE(F_ArraySetPost) {
    (void)argc;
    ArraySet(result, args, Arg_GetInt32(args, 1), &args[2], SET_POST);
}

// Unlike array_set_post, every 2D form tests its count and its array first.
void ArraySet2D(VMValue* result, int32_t argc, VMValue* args, SetReturns returns) {
    if (argc != 4 || !IsArray(args, 0)) return;
    int32_t i = Arg_GetInt32(args, 1), j = Arg_GetInt32(args, 2);
    ArraySet(result, args, Fold(i, j), &args[3], returns);
}

ROUTINE(F_ArraySet2D) { ArraySet2D(result, argc, args, SET_NOTHING); }
ROUTINE(F_ArraySet2DPre) { ArraySet2D(result, argc, args, SET_PRE); }
ROUTINE(F_ArraySet2DPost) { ArraySet2D(result, argc, args, SET_POST); }

}  // namespace

void InitMathFunctions() {
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        // -1 goes with the routines that take a varying number of values. min3 and max3 use the
        // same routines as min and max with the count fixed at 3.
        int32_t argCount;
    };
    static const Entry kEntries[] = {
        // Arithmetic, rounding and random numbers.
        {"random", F_Random, 1},
        {"random_range", F_RandomRange, 2},
        {"irandom", F_IRandom, 1},
        {"irandom_range", F_IRandomRange, 2},
        {"random_set_seed", F_RandomSetSeed, 1},
        {"random_get_seed", F_RandomGetSeed, 0},
        {"randomize", F_Randomize, 0},
        {"abs", F_Abs, 1},
        {"round", F_Round, 1},
        {"floor", F_Floor, 1},
        {"ceil", F_Ceil, 1},
        {"sign", F_Sign, 1},
        {"frac", F_Frac, 1},
        {"sqrt", F_Sqrt, 1},
        {"sqr", F_Sqr, 1},
        {"exp", F_Exp, 1},
        {"ln", F_Ln, 1},
        {"log2", F_Log2, 1},
        {"log10", F_Log10, 1},
        {"power", F_Power, 2},
        {"logn", F_Logn, 2},
        {"min", F_Min, -1},
        {"max", F_Max, -1},
        {"min3", F_Min, 3},
        {"max3", F_Max, 3},
        {"mean", F_Mean, -1},
        {"median", F_Median, -1},
        {"choose", F_Choose, -1},
        {"clamp", F_Clamp, 3},
        {"lerp", F_Lerp, 3},
        {"math_set_epsilon", F_MathSetEpsilon, 1},
        // Trigonometry and geometry.
        {"sin", F_Sin, 1},
        {"cos", F_Cos, 1},
        {"tan", F_Tan, 1},
        {"arcsin", F_ArcSin, 1},
        {"arccos", F_ArcCos, 1},
        {"arctan", F_ArcTan, 1},
        {"arctan2", F_ArcTan2, 2},
        {"dsin", F_DSin, 1},
        {"dcos", F_DCos, 1},
        {"dtan", F_DTan, 1},
        {"darcsin", F_DArcSin, 1},
        {"darccos", F_DArcCos, 1},
        {"darctan", F_DArcTan, 1},
        {"darctan2", F_DArcTan2, 2},
        {"degtorad", F_DegToRad, 1},
        {"radtodeg", F_RadToDeg, 1},
        {"point_distance", F_PointDistance, 4},
        {"point_distance_3d", F_PointDistance3D, 6},
        {"point_direction", F_PointDirection, 4},
        {"lengthdir_x", F_LengthdirX, 2},
        {"lengthdir_y", F_LengthdirY, 2},
        {"dot_product", F_DotProduct, 4},
        {"dot_product_3d", F_DotProduct3D, 6},
        {"dot_product_normalised", F_DotProductNormalised, 4},
        {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
        {"angle_difference", F_AngleDifference, 2},
        // Strings.
        {"real", F_Real, 1},
        {"string", F_String, 1},
        {"string_format", F_StringFormat, 3},
        {"chr", F_Chr, 1},
        {"ansi_char", F_AnsiChar, 1},
        {"ord", F_Ord, 1},
        {"string_length", F_StringLength, 1},
        {"string_byte_length", F_StringByteLength, 1},
        {"string_pos", F_StringPos, 2},
        {"string_copy", F_StringCopy, 3},
        {"string_char_at", F_StringCharAt, 2},
        {"string_byte_at", F_StringByteAt, 2},
        {"string_set_byte_at", F_StringSetByteAt, 3},
        {"string_delete", F_StringDelete, 3},
        {"string_insert", F_StringInsert, 3},
        {"string_lower", F_StringLower, 1},
        {"string_upper", F_StringUpper, 1},
        {"string_repeat", F_StringRepeat, 2},
        {"string_letters", F_StringLetters, 1},
        {"string_digits", F_StringDigits, 1},
        {"string_lettersdigits", F_StringLettersDigits, 1},
        {"string_replace", F_StringReplace, 3},
        {"string_replace_all", F_StringReplaceAll, 3},
        {"string_count", F_StringCount, 2},
        // Kind tests and arrays.
        {"is_real", F_IsKind<VALUE_REAL>, 1},
        {"is_string", F_IsKind<VALUE_STRING>, 1},
        {"is_array", F_IsKind<VALUE_ARRAY>, 1},
        {"is_int64", F_IsKind<VALUE_INT64>, 1},
        {"is_int32", F_IsKind<VALUE_INT32>, 1},
        {"is_undefined", F_IsKind<VALUE_UNDEFINED>, 1},
        {"is_ptr", F_IsKind<VALUE_PTR>, 1},
        {"is_vec3", F_IsKind<VALUE_VEC>, 1},
        {"is_vec4", F_IsKind<VALUE_VEC>, 1},
        {"is_matrix", F_IsKind<VALUE_MATRIX>, 1},
        {"array_length_1d", F_ArrayLength1D, 1},
        {"array_height_2d", F_ArrayHeight2D, 1},
        {"array_length_2d", F_ArrayLength2D, 2},
        {"array_get", F_ArrayGet, 2},
        {"array_set", F_ArraySet, 3},
        {"array_set_pre", F_ArraySetPre, 3},
        {"array_set_post", F_ArraySetPost, 3},
        {"array_get_2D", F_ArrayGet2D, 3},
        {"array_set_2D", F_ArraySet2D, 4},
        {"array_set_2D_pre", F_ArraySet2DPre, 4},
        {"array_set_2D_post", F_ArraySet2DPost, 4},
    };
    // Adding or removing an entry means changing this number too, so a row lost or doubled by
    // accident stops the build.
    static_assert(sizeof kEntries / sizeof kEntries[0] == 102);
    // Registration has to finish first, because the loop after it looks up five of these entries
    // by name.
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.argCount);
    // Without values each gives 0: no count is refused.
    for (const char* name : {"min", "max", "mean", "median", "choose"}) Code_Function_SetCounts(name, &BUILTIN_ANY_COUNT);
}
