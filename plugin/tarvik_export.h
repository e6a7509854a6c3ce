/* TARVIK_EXPORT marks the module's two entry points, the only symbols it
 * exports: dllexport on Windows, default visibility elsewhere (everything
 * else is built hidden). */
#ifndef TARVIK_EXPORT_H
#define TARVIK_EXPORT_H

#if defined(_WIN32)
#define TARVIK_EXPORT __declspec(dllexport)
#else
#define TARVIK_EXPORT __attribute__((visibility("default")))
#endif

#endif /* TARVIK_EXPORT_H */
