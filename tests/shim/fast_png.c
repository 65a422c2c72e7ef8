/* A preload library for the gnuplot the tests run: every PNG it writes is
 * compressed at zlib's fastest level, with no row filters. The pixels are
 * the ones gnuplot draws; only the encoding of the file is cheaper (most of
 * a small chart's time is its encoding otherwise). The calls are libpng's,
 * reached through the next definition, so nothing changes in a program
 * that loads no libpng. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

typedef void* png_ptr;
typedef png_ptr (*CreateWrite)(const char*, void*, void*, void*);
typedef void (*SetLevel)(png_ptr, int);
typedef void (*SetFilter)(png_ptr, int, int);

enum { kFastestLevel = 1, kFilterNone = 0x08 };

typedef void (*AnyCall)(void);

/* libpng's definition of a call (dlsym hands out an object pointer; POSIX
 * lets it name a function). */
static AnyCall Next(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    AnyCall call = NULL;
    memcpy(&call, &found, sizeof call);
    return call;
}

static void MakeFast(png_ptr png)
{
    const SetLevel level = (SetLevel)Next("png_set_compression_level");
    const SetFilter filter = (SetFilter)Next("png_set_filter");
    if (level != NULL) level(png, kFastestLevel);
    if (filter != NULL) filter(png, 0, kFilterNone);
}

png_ptr png_create_write_struct(const char* version, void* errorData, void* onError, void* onWarning)
{
    const CreateWrite create = (CreateWrite)Next("png_create_write_struct");
    png_ptr png = create != NULL ? create(version, errorData, onError, onWarning) : NULL;
    if (png != NULL) MakeFast(png);
    return png;
}

/* A writer that asks for a level of its own gets the fastest one too. */
void png_set_compression_level(png_ptr png, int level)
{
    (void)level;
    const SetLevel set = (SetLevel)Next("png_set_compression_level");
    if (set != NULL) set(png, kFastestLevel);
}
