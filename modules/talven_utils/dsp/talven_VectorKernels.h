#pragma once

namespace talven
{

/** True where the processor runs AVX2 and FMA. Asked once, on first use: an answer looked up
    while libraries are still being loaded (as ifunc resolvers and target_clones do) is not safe
    under the sanitizers. */
inline bool hasAvx2() noexcept
{
   #if defined (__x86_64__) && defined (__GNUC__)
    static const bool available = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return available;
   #else
    return false;
   #endif
}

} // namespace talven

/** Builds a function for AVX2 with FMA, for use behind hasAvx2(); nothing where the compiler
    cannot. Unlike TALVEN_VECTOR_KERNEL it lets the compiler fuse multiplies and adds, so it is
    for code whose rounding is written for that. */
#if defined (__x86_64__) && defined (__GNUC__)
 #define TALVEN_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
#else
 #define TALVEN_TARGET_AVX2_FMA
#endif

/** Defines a loop kernel twice, once built for AVX2 (the compiler vectorises it twice as wide as
    SSE) and once portable, and a function of the given name that runs the one the processor
    can. Element-wise kernels give the same results either way.

        TALVEN_VECTOR_KERNEL (scale, (float* x, float g, int n), (x, g, n),
                              { for (int i = 0; i < n; ++i) x[i] *= g; })
*/
#if defined (__x86_64__) && defined (__GNUC__)
 #define TALVEN_VECTOR_KERNEL(name, parameters, arguments, body)                                 \
    static void name##Portable parameters noexcept body                                          \
    __attribute__ ((target ("avx2"))) static void name##Avx2 parameters noexcept body            \
    static inline void name parameters noexcept                                                  \
    {                                                                                            \
        if (talven::hasAvx2())                                                                   \
            name##Avx2 arguments;                                                                \
        else                                                                                     \
            name##Portable arguments;                                                            \
    }
#else
 #define TALVEN_VECTOR_KERNEL(name, parameters, arguments, body)                                 \
    static void name parameters noexcept body
#endif
