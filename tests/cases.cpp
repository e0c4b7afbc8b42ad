// The table of cases for hello, run against a built program given as a
// command prefix and path:
//
//   hello_cases --target=linux -- build/default/hello
//   hello_cases --target=windows -- wine build/default/windows/hello.exe
//
// Every case starts the program as a child process and checks its standard
// output and standard error byte for byte, and its exit status. No child
// outlives its case: one still running at the case's deadline is killed and
// the case fails. A set-up call that fails fails its case, with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// All a case may take, start to end: long enough for Wine to start a
// program on a slow machine.
constexpr auto case_limit = 20s;
// How long a program that should be waiting for input is watched first.
constexpr auto settle = 300ms;
// What a child that cannot become the program exits with, as a shell would.
constexpr int cannot_run = 127;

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

// `text` with each line feed as carriage return, line feed.
std::string with_crlf(const std::string &text) {
    std::string r;
    for (const char ch : text)
        r += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return r;
}

// `text` with the target's own line break.
std::string with_eol(const std::string &text) {
    return options.target == Target::windows_exe ? with_crlf(text) : text;
}

std::string digits(std::size_t n) {
    constexpr std::string_view decimal = "0123456789";
    std::string s;
    while (s.size() < n)
        s += decimal[s.size() % decimal.size()];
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
    // Standard output is a text stream: on Windows the argument's own line
    // feed becomes CR LF too.
    add({.name = "line_feed_inside", .args = {"a\nb"}, .out = "Hello world\na\nb"});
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
    // Started by exec with an empty vector: before Linux 5.18 the program
    // sees a count of 0, since then one empty name. Either way it writes
    // the greeting alone.
    add({.name = "empty_argument_vector",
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

// A fault of the harness itself, not of a case: nothing sound can follow.
[[noreturn]] void die(const char *call) {
    std::perror(call);
    std::abort();
}

// What a failed set-up call says.
std::string failed(const std::string &call) { return call + ": " + std::strerror(errno); }

// A descriptor the harness owns, closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            (void)close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Pipe make_pipe() {
    std::array<int, 2> fd{};
    if (pipe2(fd.data(), O_CLOEXEC) != 0)
        die("pipe2");
    return {Fd(fd[0]), Fd(fd[1])};
}

// Collects what the child writes to its standard output and error.
class Reader {
  public:
    Reader(Fd out, Fd err) : fd_{std::move(out), std::move(err)} {}

    const std::string &out() const { return text_[0]; }
    const std::string &err() const { return text_[1]; }

    // Reads until both are at end or `enough` holds; false if the deadline
    // came first.
    bool pump(
        Clock::time_point deadline, const std::function<bool()> &enough = [] { return false; }) {
        while ((fd_[0].get() >= 0 || fd_[1].get() >= 0) && !enough()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            // poll passes over the closed ones, whose descriptors are negative.
            std::array<pollfd, 2> ready = {{{fd_[0].get(), POLLIN, 0}, {fd_[1].get(), POLLIN, 0}}};
            if (poll(ready.data(), ready.size(), static_cast<int>(left.count())) < 0) {
                if (errno != EINTR)
                    die("poll");
                continue;
            }
            for (std::size_t i = 0; i < ready.size(); ++i)
                if (ready[i].revents != 0)
                    take(i);
        }
        return true;
    }

  private:
    static constexpr std::size_t chunk = 65536;

    void take(std::size_t i) {
        std::array<char, chunk> buf{};
        const ssize_t got = read(fd_[i].get(), buf.data(), buf.size());
        if (got > 0)
            text_[i].append(buf.data(), static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            fd_[i].reset();
    }

    std::array<Fd, 2> fd_;
    std::array<std::string, 2> text_;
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
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, &status, 0);
    return false;
}

// The program and the case's arguments, as an argument vector for exec.
class Command {
  public:
    explicit Command(const std::vector<std::string> &args) : words_(options.command) {
        words_.insert(words_.end(), args.begin(), args.end());
        for (auto &w : words_)
            argv_.push_back(w.data());
        argv_.push_back(nullptr);
    }
    Command(const Command &) = delete; // argv_ points into words_
    Command &operator=(const Command &) = delete;
    Command(Command &&) = delete;
    Command &operator=(Command &&) = delete;
    ~Command() = default;

    // In the child: becomes the program, with the signal dispositions it
    // would have from a shell.
    [[noreturn]] void exec(bool no_argv = false) const {
        (void)signal(SIGPIPE, SIG_DFL);
        char *empty[] = {nullptr};
        if (no_argv)
            (void)execve(argv_[0], empty, environ);
        else
            (void)execvp(argv_[0], argv_.data());
        std::perror(argv_[0]);
        _exit(cannot_run);
    }

  private:
    std::vector<std::string> words_;
    std::vector<char *> argv_;
};

// The child's standard streams; a negative descriptor leaves one closed.
struct Streams {
    int in = -1, out = -1, err = -1;
};

// Starts the child in `dir`, if one is given. A child that cannot set up
// says why on its standard error.
pid_t start(const Command &command, const Streams &streams, bool no_argv, const std::string &dir) {
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid > 0)
        return pid;
    const std::array<int, 3> want = {streams.in, streams.out, streams.err};
    for (int i = 0; i < 3; ++i) {
        const int fd = want[static_cast<std::size_t>(i)];
        if (fd < 0)
            (void)close(i);
        else if (fd != i && dup2(fd, i) < 0) {
            std::perror("dup2");
            _exit(cannot_run);
        }
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        std::perror(("chdir " + dir).c_str());
        _exit(cannot_run);
    }
    command.exec(no_argv);
}

// A directory of a case's own, removed with it.
class Scratch {
  public:
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    Scratch(Scratch &&) = delete;
    Scratch &operator=(Scratch &&) = delete;
    ~Scratch() {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path &dir() const { return dir_; }

    // Makes it, holding the files `names`.
    void make(std::initializer_list<const char *> names) {
        std::string name = (std::filesystem::temp_directory_path() / "hello-cases-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr) << failed("mkdtemp " + name);
        dir_ = name;
        for (const char *file : names) {
            const auto path = dir_ / file;
            const Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            ASSERT_GE(fd.get(), 0) << failed("open " + path.string());
        }
    }

  private:
    std::filesystem::path dir_;
};

void open_device(Fd &fd, const char *path, int flags) {
    fd = Fd(open(path, flags | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0) << failed(std::string("open ") + path);
}

// A regular file with something in it, opened at its end.
void file_at_end(Fd &fd) {
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr) << failed("tmpfile");
    fd = Fd(fcntl(fileno(file), F_DUPFD_CLOEXEC, 0));
    const std::string why = failed("fcntl F_DUPFD_CLOEXEC");
    (void)std::fclose(file); // the duplicate keeps the file
    ASSERT_GE(fd.get(), 0) << why;
    constexpr std::string_view text = "unread\n";
    ASSERT_EQ(write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()))
        << failed("write");
}

// Both ends of the child's standard streams: its own, and the harness's.
struct Plumbing {
    Fd in, out, err;
    Fd input, output, errors;
};

void plumb(const Case &c, Plumbing &p) {
    Pipe err = make_pipe();
    p.err = std::move(err.write);
    p.errors = std::move(err.read);
    switch (c.in) {
    case In::pipe: {
        Pipe in = make_pipe();
        p.in = std::move(in.read);
        p.input = std::move(in.write);
        break;
    }
    case In::closed:
        break;
    case In::null:
        open_device(p.in, "/dev/null", O_RDONLY);
        break;
    case In::at_end:
        file_at_end(p.in);
        break;
    }
    switch (c.out_to) {
    case Out::pipe:
    case Out::broken: {
        Pipe out = make_pipe();
        p.out = std::move(out.write);
        if (c.out_to == Out::pipe)
            p.output = std::move(out.read);
        break;
    }
    case Out::full:
        open_device(p.out, "/dev/full", O_WRONLY);
        break;
    case Out::closed:
        break;
    }
}

struct Result {
    std::string out, err;
    int status = -1;
    int signal = 0;
    bool timed_out = false;
    std::string waiting; // what was wrong when the program should have been waiting
};

// What is wrong, if anything, with a program that should now be waiting.
std::string check_waiting(const Case &c, pid_t pid, Reader &reader, Clock::time_point deadline) {
    const std::string expected = with_eol(c.out);
    if (c.out_to == Out::pipe)
        (void)reader.pump(deadline, [&] { return reader.out().size() >= expected.size(); });
    (void)reader.pump(std::min(deadline, Clock::now() + settle));
    if (!running(pid))
        return "ended before any input";
    if (!reader.err().empty())
        return "wrote to standard error before any input";
    if (reader.out() != expected)
        return "had not written its output before any input";
    return "";
}

void run(const Case &c, Result &r) {
    const Command command(c.args);
    Scratch scratch;
    if (c.in_scratch) {
        ASSERT_NO_FATAL_FAILURE(scratch.make({"a1.txt", "b.dat"}));
    }
    Plumbing p;
    ASSERT_NO_FATAL_FAILURE(plumb(c, p));

    const auto deadline = Clock::now() + case_limit;
    const pid_t pid =
        start(command, {p.in.get(), p.out.get(), p.err.get()}, c.no_argv, scratch.dir().string());
    p.in.reset();
    p.out.reset();
    p.err.reset();
    Reader reader(std::move(p.output), std::move(p.errors));

    if (c.waits)
        r.waiting = check_waiting(c, pid, reader, deadline);
    if (p.input.get() >= 0) {
        // The program may be gone already; its reading end then fails the write.
        [[maybe_unused]] const ssize_t sent = write(p.input.get(), c.input.data(), c.input.size());
        if (!c.keep_open)
            p.input.reset();
    }
    r.timed_out = !reader.pump(deadline);
    int status = 0;
    r.timed_out = !reap(pid, deadline, status) || r.timed_out;
    r.out = reader.out();
    r.err = reader.err();
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
}

class Table : public testing::TestWithParam<Case> {};

TEST_P(Table, Run) {
    const Case &c = GetParam();
    if (c.linux_only != nullptr && options.target != Target::linux_elf)
        GTEST_SKIP() << "Linux only: " << c.linux_only;
    if (c.windows_only != nullptr && options.target != Target::windows_exe)
        GTEST_SKIP() << "Windows only: " << c.windows_only;

    Result r;
    ASSERT_NO_FATAL_FAILURE(run(c, r)) << "the case could not be set up";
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
    return screen.find(with_crlf(text)) != std::string::npos;
}

// At an interactive console in line mode the text shows before any input,
// and nothing is taken until a line is ended.
TEST(Console, WaitsForALine) {
    const Command command({"hi"});
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        die("forkpty");
    if (pid == 0)
        command.exec();
    const Fd terminal(master);
    const int screen_fd = dup(master);
    if (screen_fd < 0)
        die("dup");
    const auto deadline = Clock::now() + case_limit;
    Reader screen{Fd(screen_fd), Fd()};
    const auto seen = [&] { return shows(screen.out(), with_eol("Hello world\nhi")); };
    (void)screen.pump(deadline, seen);
    EXPECT_TRUE(seen()) << "on screen: " << testing::PrintToString(screen.out());

    [[maybe_unused]] const ssize_t typed = write(master, "x", 1);
    (void)screen.pump(std::min(deadline, Clock::now() + settle));
    EXPECT_TRUE(running(pid)) << "a character without Enter ended the wait";

    [[maybe_unused]] const ssize_t entered = write(master, "\r", 1);
    int status = 0;
    ASSERT_TRUE(reap(pid, deadline, status)) << "Enter did not end the program: killed";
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
        (void)std::fprintf(stderr, "usage: %s [--target=linux|windows] -- [prefix...] program\n",
                           argv[0]);
        return 2;
    }
    // Cases run in directories of their own, where a relative path would
    // no longer name the program.
    for (auto &word : options.command)
        if (word.find('/') != std::string::npos)
            word = std::filesystem::absolute(word).string();
    // A standard stream the harness lacks would be taken by the first pipe
    // and then overwritten when a child's streams are set up.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
            die("open /dev/null");
    // A program that has gone must not take the harness with it.
    (void)signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
