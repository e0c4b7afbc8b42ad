// The table of cases for hello, run against a built program given as a
// command prefix and path:
//
//   hello_cases --target=linux -- build/default/hello
//   hello_cases --target=windows -- wine build/default/windows/hello.exe
//
// Every case starts the program as a child process and checks its standard
// output and standard error byte for byte, and its exit status. No child
// outlives its case: one still running at the deadline is killed and fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Long enough for Wine to start a program on a slow machine.
constexpr auto case_limit = 20s;
// How long a program that should be waiting for input is watched first.
constexpr auto settle = 300ms;

enum class Target { linux_elf, windows_exe };

struct Options {
    Target target = Target::linux_elf;
    std::vector<std::string> command;
} options;

enum class In {
    pipe,   // a pipe carrying `input`
    closed, // no descriptor 0 at all
    null,   // /dev/null
    at_end, // a regular file already read to its end
};

enum class Out {
    pipe,   // a pipe the harness reads
    full,   // /dev/full: every write fails
    closed, // no descriptor 1 at all
    broken, // a pipe whose reader has gone
};

struct Case {
    std::string name{};
    std::vector<std::string> args{};
    std::string out{}; // '\n' stands for the target's line break
    std::string err{}; // likewise
    int status = 0;
    int signal = 0; // the signal that should end the program, if any

    In in = In::pipe;
    std::string input = "\n";
    // The pipe stays open and empty until the program has been seen
    // waiting: alive, with its output (if visible) already written.
    bool waits = false;
    bool keep_open = false; // the pipe stays open after the input too
    Out out_to = Out::pipe;

    bool no_argv = false;    // started with an empty argument vector
    bool in_scratch = false; // run in a directory holding a1.txt and b.dat

    const char *linux_only = nullptr; // why Windows cannot run it
    const char *windows_only = nullptr;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string with_breaks(const std::string &text, const std::string &line_break) {
    std::string r;
    for (char ch : text)
        r += ch == '\n' ? line_break : std::string(1, ch);
    return r;
}

// `text` with the target's own line break.
std::string with_eol(const std::string &text) {
    return with_breaks(text, options.target == Target::windows_exe ? "\r\n" : "\n");
}

std::string digits(std::size_t n) {
    std::string s;
    while (s.size() < n)
        s += std::to_string(s.size() % 10);
    return s;
}

std::vector<Case> table() {
    // Fits a Windows command line (32767 characters) with room to spare.
    const std::string long_arg = digits(30000);
    const std::string enospc = std::strerror(ENOSPC);
    const std::string ebadf = std::strerror(EBADF);

    std::vector<Case> t;
    auto add = [&t](Case c) { t.push_back(std::move(c)); };

    add({.name = "greeting_alone", .out = "Hello world", .waits = true});
    add({.name = "echo_word", .args = {"abc"}, .out = "Hello world\nabc", .waits = true});
    add({.name = "empty_argument", .args = {""}, .out = "Hello world\n"});
    add({.name = "first_argument_only",
         .args = {"one", "two", "three"},
         .out = "Hello world\none"});
    add({.name = "conversions_are_text",
         .args = {"%s%d%n%x%% \\n%"},
         .out = "Hello world\n%s%d%n%x%% \\n%"});
    add({.name = "spaces_and_quotes",
         .args = {"say \"hi\"  there"},
         .out = "Hello world\nsay \"hi\"  there"});
    add({.name = "long_argument", .args = {long_arg}, .out = "Hello world\n" + long_arg});
    add({.name = "pattern_without_match", .args = {"z*.none"}, .out = "Hello world\nz*.none"});

    add({.name = "input_empty", .out = "Hello world", .input = ""});
    add({.name = "input_closed", .out = "Hello world", .in = In::closed});
    add({.name = "input_null", .out = "Hello world", .in = In::null});
    add({.name = "input_at_end", .out = "Hello world", .in = In::at_end});
    add({.name = "one_character_is_enough",
         .out = "Hello world",
         .input = "x",
         .waits = true,
         .keep_open = true});

    add({.name = "write_error_full",
         .args = {"hi"},
         .err = "hello: write error: " + enospc + "\n",
         .status = 1,
         .waits = true,
         .out_to = Out::full});
    add({.name = "write_error_full_long",
         .args = {long_arg},
         .err = "hello: write error: " + enospc + "\n",
         .status = 1,
         .out_to = Out::full});
    add({.name = "write_error_closed",
         .args = {"hi"},
         .err = "hello: write error: " + ebadf + "\n",
         .status = 1,
         .waits = true,
         .out_to = Out::closed});

    add({.name = "reader_gone",
         .args = {"hi"},
         .signal = SIGPIPE,
         .out_to = Out::broken,
         .linux_only = "Windows has no SIGPIPE"});
    add({.name = "no_argument_vector",
         .out = "Hello world",
         .no_argv = true,
         .linux_only = "a Windows command line always names the program"});

    add({.name = "wildcard_expands",
         .args = {"a*.txt"},
         .out = "Hello world\na1.txt",
         .in_scratch = true,
         .windows_only = "the Windows start-up code expands wildcards"});
    return t;
}

struct Result {
    std::string out, err;
    int status = -1;
    int signal = 0;
    bool timed_out = false;
    std::string waiting; // what was wrong when the program should have been waiting
};

// Collects what the child writes to its pipes.
struct Reader {
    int fd[2] = {-1, -1};
    std::string text[2];

    bool open() const { return fd[0] >= 0 || fd[1] >= 0; }

    // Reads until both pipes are at end or `enough` holds; false if the
    // deadline came first.
    bool pump(
        Clock::time_point deadline, const std::function<bool()> &enough = [] { return false; }) {
        while (open() && !enough()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p[2];
            int n = 0;
            int which[2];
            for (int i = 0; i < 2; ++i)
                if (fd[i] >= 0) {
                    p[n] = {fd[i], POLLIN, 0};
                    which[n++] = i;
                }
            if (poll(p, n, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
            for (int k = 0; k < n; ++k) {
                if (p[k].revents == 0)
                    continue;
                char buf[65536];
                const ssize_t got = read(p[k].fd, buf, sizeof buf);
                int &f = fd[which[k]];
                if (got > 0)
                    text[which[k]].append(buf, static_cast<std::size_t>(got));
                else if (got == 0 || errno != EINTR) {
                    close(f);
                    f = -1;
                }
            }
        }
        return true;
    }
};

bool running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Reaps the child by the deadline, or kills it.
bool reap(pid_t pid, Clock::time_point deadline, int &status) {
    while (Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    (void)waitpid(pid, &status, 0);
    return false;
}

// The program and the case's arguments, as an argument vector for exec.
struct Command {
    std::vector<std::string> words;
    std::vector<char *> argv;

    explicit Command(const std::vector<std::string> &args) : words(options.command) {
        words.insert(words.end(), args.begin(), args.end());
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
    }

    // In the child: becomes the program, with the signal dispositions it
    // would have from a shell.
    [[noreturn]] void exec(bool no_argv = false) {
        (void)signal(SIGPIPE, SIG_DFL);
        char *empty[] = {nullptr};
        if (no_argv)
            execve(argv[0], empty, environ);
        else
            execvp(argv[0], argv.data());
        _exit(127);
    }
};

// Runs the child with the standard streams set to `in` and `out` (-1
// leaves a stream closed); `err` is always given.
pid_t start(Command &command, bool no_argv, int in, int out, int err, const std::string &dir) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int want[3] = {in, out, err};
    for (int i = 0; i < 3; ++i)
        if (want[i] < 0)
            close(i);
        else if (want[i] != i)
            dup2(want[i], i);
    if (!dir.empty() && chdir(dir.c_str()) != 0)
        _exit(126);
    command.exec(no_argv);
}

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        std::string name = (std::filesystem::temp_directory_path() / "hello-cases-XXXXXX").string();
        dir = mkdtemp(name.data());
        for (const char *f : {"a1.txt", "b.dat"})
            std::fclose(std::fopen((dir / f).c_str(), "w"));
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

void make_pipe(int fd[2]) {
    if (pipe2(fd, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
}

Result run(const Case &c) {
    Result r;
    Command command(c.args);
    std::optional<Scratch> scratch;
    if (c.in_scratch)
        scratch.emplace();

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2];
    int in = -1, out = -1;
    make_pipe(err_pipe);
    switch (c.in) {
    case In::pipe:
        make_pipe(in_pipe);
        in = in_pipe[0];
        break;
    case In::closed:
        break;
    case In::null:
        in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        break;
    case In::at_end: {
        std::FILE *f = std::tmpfile();
        std::fputs("unread\n", f);
        std::fflush(f);
        in = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
        std::fclose(f);
        lseek(in, 0, SEEK_END);
        break;
    }
    }
    switch (c.out_to) {
    case Out::pipe:
    case Out::broken:
        make_pipe(out_pipe);
        out = out_pipe[1];
        if (c.out_to == Out::broken) {
            close(out_pipe[0]);
            out_pipe[0] = -1;
        }
        break;
    case Out::full:
        out = open("/dev/full", O_WRONLY | O_CLOEXEC);
        break;
    case Out::closed:
        break;
    }

    const pid_t pid = start(command, c.no_argv, in, out, err_pipe[1],
                            scratch ? scratch->dir.string() : std::string());
    for (int fd : {in, out, err_pipe[1]})
        if (fd >= 0)
            close(fd);
    Reader reader;
    reader.fd[0] = out_pipe[0];
    reader.fd[1] = err_pipe[0];

    const std::string expected_out = with_eol(c.out);
    if (c.waits) {
        if (c.out_to == Out::pipe)
            reader.pump(Clock::now() + case_limit,
                        [&] { return reader.text[0].size() >= expected_out.size(); });
        reader.pump(Clock::now() + settle);
        if (!running(pid))
            r.waiting = "ended before any input";
        else if (!reader.text[1].empty())
            r.waiting = "wrote to standard error before any input";
        else if (reader.text[0] != expected_out)
            r.waiting = "had not written its output before any input";
    }
    if (in_pipe[1] >= 0) {
        // The program may be gone already; its reading end then fails the write.
        (void)!write(in_pipe[1], c.input.data(), c.input.size());
        if (!c.keep_open) {
            close(in_pipe[1]);
            in_pipe[1] = -1;
        }
    }
    const auto deadline = Clock::now() + case_limit;
    r.timed_out = !reader.pump(deadline);
    int status = 0;
    r.timed_out = !reap(pid, deadline, status) || r.timed_out;
    if (in_pipe[1] >= 0)
        close(in_pipe[1]);
    for (int fd : reader.fd)
        if (fd >= 0)
            close(fd);
    r.out = reader.text[0];
    r.err = reader.text[1];
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

class Table : public testing::TestWithParam<Case> {};

TEST_P(Table, Run) {
    const Case &c = GetParam();
    if (c.linux_only && options.target != Target::linux_elf)
        GTEST_SKIP() << "Linux only: " << c.linux_only;
    if (c.windows_only && options.target != Target::windows_exe)
        GTEST_SKIP() << "Windows only: " << c.windows_only;

    const Result r = run(c);
    ASSERT_FALSE(r.timed_out) << "still running after " << case_limit.count() << " s: killed";
    EXPECT_EQ(r.waiting, "") << "the program should wait for input";
    EXPECT_EQ(r.out, with_eol(c.out));
    EXPECT_EQ(r.err, with_eol(c.err));
    EXPECT_EQ(r.signal, c.signal) << strsignal(r.signal);
    if (c.signal == 0) {
        EXPECT_EQ(r.status, c.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Table, testing::ValuesIn(table()),
                         [](const testing::TestParamInfo<Case> &i) { return i.param.name; });

// Whether a terminal's screen shows `text`: the terminal turns each line
// feed into carriage return, line feed. Wine paints its console with escape
// sequences of its own (a space is a cursor move there), so for it only the
// printable characters are compared.
bool shows(const std::string &screen, const std::string &text) {
    const auto printable = [](const std::string &t) {
        std::string r;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] == '\x1b' && i + 1 < t.size() && t[i + 1] == '[')
                for (i += 2; i < t.size() && (t[i] < '@' || t[i] > '~'); ++i) {
                }
            else if (t[i] > ' ' && t[i] <= '~')
                r += t[i];
        return r;
    };
    if (options.target == Target::windows_exe)
        return printable(screen).find(printable(text)) != std::string::npos;
    return screen.find(with_breaks(text, "\r\n")) != std::string::npos;
}

// At an interactive console in line mode the text shows before any input,
// and nothing is taken until a line is ended.
TEST(Console, WaitsForALine) {
    Command command({"hi"});
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0)
        command.exec();
    const auto deadline = Clock::now() + case_limit;
    Reader screen;
    screen.fd[0] = master;
    const auto seen = [&] { return shows(screen.text[0], with_eol("Hello world\nhi")); };
    screen.pump(deadline, seen);
    EXPECT_TRUE(seen()) << "on screen: " << testing::PrintToString(screen.text[0]);

    (void)!write(master, "x", 1);
    screen.pump(Clock::now() + settle);
    EXPECT_TRUE(running(pid)) << "a character without Enter ended the wait";

    (void)!write(master, "\r", 1);
    int status = 0;
    const bool ended = reap(pid, Clock::now() + case_limit, status);
    close(master);
    ASSERT_TRUE(ended) << "Enter did not end the program: killed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--target=linux") == 0)
            options.target = Target::linux_elf;
        else if (std::strcmp(argv[i], "--target=windows") == 0)
            options.target = Target::windows_exe;
        else
            break;
    }
    if (i < argc && std::strcmp(argv[i], "--") == 0)
        options.command.assign(argv + i + 1, argv + argc);
    if (options.command.empty()) {
        std::fprintf(stderr, "usage: %s [--target=linux|windows] -- [prefix...] program\n",
                     argv[0]);
        return 2;
    }
    // A standard stream the harness lacks would be taken by the first pipe
    // and then overwritten when a child's streams are set up.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            (void)open("/dev/null", O_RDWR);
    // A program that has gone must not take the harness with it.
    (void)signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
