#include <cerrno>
#include <cstdio>
#include <cstring>

static void test_func(char *text) { (void)std::printf("\n%s", text); }

int main(int argc, char *argv[]) {
    (void)std::printf("Hello world");
    if (argc > 1)
        test_func(argv[1]);

    // Flushed before the wait so the text is on screen while we wait; a
    // write that failed here or earlier leaves the stream's error flag set.
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int error = errno;
    (void)std::getchar();

    if (!written) {
        (void)std::fprintf(stderr, "hello: write error: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}
