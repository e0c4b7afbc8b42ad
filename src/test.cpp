// The C library's own headers: a C++ library header would make mingw-w64
// swap msvcrt.dll's printf for the compiler's own formatter (the other half
// of this rule is __USE_MINGW_ANSI_STDIO=0 in src/CMakeLists.txt, and
// the windows-*.links tests guard both).
#include <errno.h>
#include <stdio.h>
#include <string.h>

static void test_func(char *text) { (void)printf("\n%s", text); }

// There are no options: whatever the first argument is, it is echoed.
int main(int argc, char *argv[]) {
    (void)printf("Hello world");
    if (argc > 1)
        test_func(argv[1]);

    // Flushed before the wait so the text is on screen while we wait; a
    // write that failed here or earlier leaves the stream's error flag set.
    const bool written = fflush(stdout) == 0 && ferror(stdout) == 0;
    const int error = errno;
    (void)getchar();

    if (!written) {
        (void)fprintf(stderr, "hello: write error: %s\n", strerror(error));
        return 1;
    }
    return 0;
}
