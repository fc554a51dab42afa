// Symbol visibility for liborv.
//
// The library is built with hidden visibility; every class or function that
// belongs to the exported programming interface is marked with ORV_API.
// Internal classes carry no mark and stay invisible to drivers and bindings.
#ifndef ORV_EXPORT_H
#define ORV_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ORV_API __attribute__((visibility("default")))
#define ORV_LOCAL __attribute__((visibility("hidden")))
// For an inline member of an exported class template that stays out of the
// interface: every direct call is inlined, so no caller needs the symbol.
#define ORV_INLINE_ONLY __attribute__((always_inline)) inline
#else
#define ORV_API
#define ORV_LOCAL
#define ORV_INLINE_ONLY inline
#endif

#endif
