// A stand-in for hello in the harness's self-tests, not a test of hello: it
// does what hello does but for the one fault that HELLO_STAND_IN_FAULT names,
// each a fault the table has rows to catch:
//   never_waits         ends without reading its input
//   waits_before_flush  reads its input while its output is still buffered
//   errno_after_wait    takes the reason for a write error after the wait
//   errno_before_flush  takes it before the flush
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *const faults[] = {"never_waits", "waits_before_flush", "errno_after_wait",
                                     "errno_before_flush"};

static const char *fault() {
    const char *name = getenv("HELLO_STAND_IN_FAULT");
    return name != nullptr ? name : "";
}

static bool has(const char *name) { return strcmp(fault(), name) == 0; }

int main(int argc, char *argv[]) {
    bool known = false;
    for (const char *name : faults)
        known = known || has(name);
    if (!known) {
        (void)fprintf(stderr, "faulty: HELLO_STAND_IN_FAULT is '%s', not a fault of mine\n",
                      fault());
        return 2;
    }

    (void)printf("Hello world");
    if (argc > 1)
        (void)printf("\n%s", argv[1]);
    if (has("waits_before_flush"))
        (void)getchar();

    int error = errno;
    const bool written = fflush(stdout) == 0 && ferror(stdout) == 0;
    if (!has("errno_before_flush"))
        error = errno;
    if (!has("never_waits") && !has("waits_before_flush"))
        (void)getchar();
    if (has("errno_after_wait"))
        error = errno;

    if (!written) {
        (void)fprintf(stderr, "hello: write error: %s\n", strerror(error));
        return 1;
    }
    return 0;
}
