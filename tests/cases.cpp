// The table of cases for hello, run against a built program given as a
// command prefix and path:
//
//   hello_cases [gtest flags] [--target=linux|windows] [--emulator] [--case-limit=SECONDS]
//               -- [prefix...] program
//   hello_cases --target=linux -- build/default/hello
//   hello_cases --target=linux --emulator -- qemu-aarch64 build/default/linux-aarch64/hello
//   hello_cases --target=windows -- wine build/default/windows-x86/hello.exe
//   hello_cases --target=linux -- valgrind -q --log-file=/dev/null build/default/hello
//
// Every row is a test of its own, cases.<name>, and the console test is
// console.waits_for_a_line, so that --gtest_filter=cases.wildcard_expands
// runs that one case. GoogleTest's flags may come anywhere before "--";
// --gtest_list_tests needs no command. Without a command the usage is
// printed and the exit status is 2. --case-limit shortens the 20 seconds a
// case may take, for the harness's own self-tests.
//
// Every case starts the program as a child process, in a scratch directory
// of its own, and checks its standard output and standard error byte for
// byte, and its exit status. The prefix's words pass as typed; the
// program's own word, the last, is made absolute when it holds a '/'. The
// whole prefix is an emulator with its options when --emulator says so
// (qemu-arm -cpu arm1176), and for Windows its first word always is (Wine):
// it runs the program as its own process, on the same descriptors. A row
// that cannot run under a prefix, or under one that is not an emulator, is
// skipped there, and says why. For --target=windows the child's environment
// has LC_ALL=C.UTF-8, whatever the caller's, so that Wine reads the command
// line as UTF-8. harness.h says how the child is run: its process group,
// its deadline, how it is seen waiting for input, what a failed set-up
// call does, and when a case runs again because Wine did not start the
// program; each such run is named in the case's output.
//
// The one failure that ends the run rather than a case: a standard stream
// the harness itself lacks that cannot be reopened on /dev/null, before any
// case. Without it a case's pipe would take that descriptor and be
// overwritten when the child's streams are set up.
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using harness::In;
using harness::Out;

struct Case {
    std::string name{};
    std::vector<std::string> args{};
    std::string out{};                        // '\n' stands for the target's line break
    std::optional<std::string> windows_out{}; // where Windows writes otherwise
    std::string err{};                        // '\n' as in out
    int status = 0;
    int signal = 0; // the signal that should end the program, if any

    In in = In::pipe;
    std::string input = "\n";
    // The pipe stays open and empty until the program has been seen
    // reading it, its output (if visible) already written.
    bool waits = false;
    bool keep_open = false; // the pipe stays open after the input too
    Out out_to = Out::pipe;

    bool no_argv = false;             // started with an empty argument vector
    std::vector<std::string> files{}; // in the case's directory, else empty

    const char *linux_only = nullptr; // why Windows cannot run it
    const char *windows_only = nullptr;
    const char *without_prefix = nullptr; // why no prefix, not even an emulator, can run it
    const char *without_tool = nullptr;   // why a prefix other than an emulator cannot
};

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
    // Three times too long for one, and within the 131,072 bytes, its
    // terminating NUL among them, that Linux takes for one argument.
    const std::string linux_long_arg = digits(100000);

    std::vector<Case> t;
    auto add = [&t](Case c) { t.push_back(std::move(c)); };

    add({.name = "greeting_alone", .out = "Hello world", .waits = true});
    add({.name = "echo_word", .args = {"abc"}, .out = "Hello world\nabc", .waits = true});
    add({.name = "empty_argument", .args = {""}, .out = "Hello world\n"});
    add({.name = "first_argument_only",
         .args = {"one", "two", "three"},
         .out = "Hello world\none"});
    // There are no options: what looks like one is echoed as it is, and
    // "--" ends nothing, being the first argument itself.
    add({.name = "version_is_echoed", .args = {"--version"}, .out = "Hello world\n--version"});
    add({.name = "help_is_echoed", .args = {"--help"}, .out = "Hello world\n--help"});
    add({.name = "double_dash_is_echoed", .args = {"--", "x"}, .out = "Hello world\n--"});
    add({.name = "conversions_are_text",
         .args = {"%s%d%n%x%% \\n%"},
         .out = "Hello world\n%s%d%n%x%% \\n%"});
    add({.name = "spaces_and_quotes",
         .args = {"say \"hi\"  there"},
         .out = "Hello world\nsay \"hi\"  there"});
    add({.name = "blanks_at_both_ends", .args = {" x\t "}, .out = "Hello world\n x\t "});
    // Standard output is a text stream: on Windows the argument's own line
    // feed becomes CR LF too.
    add({.name = "line_feed_inside", .args = {"a\nb"}, .out = "Hello world\na\nb"});
    add({.name = "long_argument", .args = {long_arg}, .out = "Hello world\n" + long_arg});
    add({.name = "argument_of_100000_bytes",
         .args = {linux_long_arg},
         .out = "Hello world\n" + linux_long_arg,
         .linux_only = "a Windows command line holds at most 32,767 characters"});
    add({.name = "pattern_without_match", .args = {"z*.none"}, .out = "Hello world\nz*.none"});
    // Bytes above 0x7f come out as they are on Linux. Windows hands the
    // program its command line in the ANSI code page, 1252: é is 0xE9 there,
    // and ж, which it lacks, is '?'. Wine reads each byte that belongs to no
    // UTF-8 character as U+FFFD, which it lacks too.
    add({.name = "utf8_argument",
         .args = {"é ж"},
         .out = "Hello world\né ж",
         .windows_out = "Hello world\n\xe9 ?"});
    add({.name = "bytes_not_utf8",
         .args = {"\xff\xfe\x80"},
         .out = "Hello world\n\xff\xfe\x80",
         .windows_out = "Hello world\n???"});

    add({.name = "input_empty", .out = "Hello world", .input = ""});
    add({.name = "input_closed", .out = "Hello world", .in = In::closed});
    add({.name = "input_null", .out = "Hello world", .in = In::null});
    add({.name = "input_at_end", .out = "Hello world", .in = In::at_end});
    add({.name = "one_character_is_enough",
         .out = "Hello world",
         .input = "x",
         .waits = true,
         .keep_open = true});

    // glibc, musl and msvcrt.dll all give these texts.
    add({.name = "write_error_full",
         .args = {"hi"},
         .err = "hello: write error: No space left on device\n",
         .status = 1,
         .waits = true,
         .out_to = Out::full});
    // With no argument, musl writes nothing before the flush: the reason
    // is the flush's.
    add({.name = "write_error_no_argument",
         .err = "hello: write error: No space left on device\n",
         .status = 1,
         .waits = true,
         .out_to = Out::full});
    // The wait itself fails: the reason is still the write's.
    add({.name = "write_error_input_closed",
         .args = {"hi"},
         .err = "hello: write error: No space left on device\n",
         .status = 1,
         .in = In::closed,
         .out_to = Out::full});
    add({.name = "write_error_full_long",
         .args = {long_arg},
         .err = "hello: write error: No space left on device\n",
         .status = 1,
         .out_to = Out::full});
    add({.name = "write_error_closed",
         .args = {"hi"},
         .err = "hello: write error: Bad file descriptor\n",
         .status = 1,
         .waits = true,
         .out_to = Out::closed,
         .without_tool = "a tool may open a file of its own on the descriptor left closed, "
                         "as valgrind --log-file does, and the program then finds it open"});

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
         .linux_only = "a Windows command line always names the program",
         .without_prefix = "a prefix such as qemu-aarch64 or valgrind has a command line of "
                           "its own, which names it"});

    add({.name = "wildcard_expands",
         .args = {"a*.txt"},
         .out = "Hello world\na1.txt",
         .files = {"a1.txt", "b.dat"},
         .windows_only = "the Windows start-up code expands wildcards"});
    return t;
}

enum class Target { linux_elf, windows_exe };

struct Options {
    Target target = Target::linux_elf;
    bool emulator = false; // the prefix, options and all, runs the program as itself
    harness::Program program;
} options;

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

// What the program should write to standard output.
std::string expected_out(const Case &c) {
    if (options.target == Target::windows_exe && c.windows_out)
        return with_eol(*c.windows_out);
    return with_eol(c.out);
}

// Whether any words come before the program.
bool under_prefix() { return options.program.words.size() > 1; }

// Whether words come before the program beyond an emulator's.
bool under_tool() {
    if (options.emulator)
        return false; // the whole prefix is the emulator and its options
    const bool wine = options.target == Target::windows_exe;
    return options.program.words.size() > (wine ? 2U : 1U);
}

// The skip that says why the case does not apply here, if it does not.
std::string not_here(const Case &c) {
    if (c.linux_only != nullptr && options.target != Target::linux_elf)
        return std::string("Linux only: ") + c.linux_only;
    if (c.windows_only != nullptr && options.target != Target::windows_exe)
        return std::string("Windows only: ") + c.windows_only;
    if (c.without_prefix != nullptr && under_prefix())
        return std::string("not under a command prefix: ") + c.without_prefix;
    if (c.without_tool != nullptr && under_tool())
        return std::string("not under a tool's command prefix: ") + c.without_tool;
    return "";
}

harness::Launch launch(const Case &c) {
    harness::Launch l{.args = c.args,
                      .no_argv = c.no_argv,
                      .files = c.files,
                      .in = c.in,
                      .input = c.input,
                      .keep_open = c.keep_open,
                      .out = c.out_to};
    l.watch = c.waits;
    return l;
}

// What is wrong, if anything, with a program that should be waiting.
std::string waiting(const Case &c, const harness::Seen &seen) {
    if (!seen.reading)
        return "ended before any input";
    if (!seen.err.empty())
        return "wrote to standard error before any input";
    if (c.out_to == Out::pipe && seen.out != expected_out(c))
        return "had not written its output before any input";
    return "";
}

class Row : public testing::Test {
  public:
    explicit Row(Case c) : c_(std::move(c)) {}

    void TestBody() override {
        if (const std::string why = not_here(c_); !why.empty())
            GTEST_SKIP() << why;
        const harness::Result r = harness::run(options.program, launch(c_));
        for (std::size_t i = 0; i < r.restarted.size(); ++i)
            std::cout << "the runner did not start the program, saying "
                      << testing::PrintToString(r.restarted[i]) << ": the case ran again (start "
                      << i + 2 << " of at most " << harness::restarts + 1 << ")\n";
        ASSERT_EQ(r.fault, "") << "standard output so far: " << testing::PrintToString(r.out)
                               << "\nstandard error so far: " << testing::PrintToString(r.err);
        if (r.seen) {
            EXPECT_EQ(waiting(c_, *r.seen), "") << "the program should wait for input";
        }
        EXPECT_EQ(r.out, expected_out(c_)) << "standard output";
        EXPECT_EQ(r.err, with_eol(c_.err)) << "standard error";
        EXPECT_EQ(r.exit.signal, c_.signal) << strsignal(r.exit.signal);
        if (c_.signal == 0) {
            EXPECT_EQ(r.exit.code, c_.status) << "exit status";
        }
    }

  private:
    Case c_;
};

// Whether a terminal's screen shows `text`: the terminal turns each line
// feed into carriage return, line feed. Wine's console paints its screen
// with escape sequences of its own (a space is a cursor move there), and
// ends each line with a CR LF of its own whether the program wrote CR LF or
// a bare LF, as any Windows console shows both alike. So for it the
// printable characters and the line breaks are compared, and which bytes
// made a line break is left to the table, whose pipes carry them as written.
std::string painted(const std::string &t) {
    std::string r;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == '\x1b' && i + 1 < t.size() && t[i + 1] == '[')
            for (i += 2; i < t.size() && (t[i] < '@' || t[i] > '~'); ++i) {
            }
        else if (t[i] == '\n' || (t[i] > ' ' && t[i] <= '~'))
            r += t[i];
    return r;
}

bool shows(const std::string &screen, const std::string &text) {
    if (options.target == Target::windows_exe)
        return painted(screen).find(painted(text)) != std::string::npos;
    return screen.find(with_crlf(text)) != std::string::npos;
}

// Whether a program that has ended, with `exit`, having put `screen` on the
// terminal, was never started by its runner: the screen holds the runner's
// words for that (Program::start_failure) and nothing else, their
// printable characters and line breaks compared as on Wine's console, blank
// lines aside, and the runner failed.
bool not_started(const std::string &screen, const harness::Exit &exit) {
    const auto lines = [](const std::string &text) {
        std::vector<std::string> r;
        std::string line;
        for (const char c : painted(text) + '\n') {
            if (c != '\n')
                line += c;
            else if (!line.empty())
                r.push_back(std::exchange(line, ""));
        }
        return r;
    };
    std::string words;
    for (const std::string &line : options.program.start_failure)
        words += line + '\n';
    return !options.program.start_failure.empty() && exit.signal == 0 && exit.code > 0 &&
           lines(screen) == lines(words);
}

// At an interactive console in line mode the text shows before any input,
// and nothing is taken until a line is ended. A program that ends without
// showing it, because its runner could not start it, runs again, at most
// harness::restarts times, as a row does.
class Console : public testing::Test {
  public:
    void TestBody() override {
        const auto seen = [](const std::string &screen) {
            return shows(screen, with_eol("Hello world\nhi"));
        };
        for (std::size_t start = 1;; ++start) {
            harness::Terminal terminal(options.program, {"hi"});
            ASSERT_EQ(terminal.fault(), "");
            terminal.watch(seen, options.program.limit);
            ASSERT_EQ(terminal.fault(), "");
            if (!seen(terminal.screen()) && terminal.ends_within(harness::settle)) {
                const auto exit = terminal.wait();
                ASSERT_TRUE(exit) << terminal.fault();
                if (start <= harness::restarts && not_started(terminal.screen(), *exit)) {
                    std::cout << "the runner did not start the program, saying "
                              << testing::PrintToString(terminal.screen())
                              << ": the case ran again (start " << start + 1 << " of at most "
                              << harness::restarts + 1 << ")\n";
                    continue;
                }
                FAIL() << "it ended, with status " << exit->code << " (signal " << exit->signal
                       << "), before it showed its text; on screen: "
                       << testing::PrintToString(terminal.screen());
            }
            check(terminal, seen);
            return;
        }
    }

  private:
    static void check(harness::Terminal &terminal,
                      const std::function<bool(const std::string &)> &seen) {
        EXPECT_TRUE(seen(terminal.screen()))
            << "on screen: " << testing::PrintToString(terminal.screen());

        ASSERT_TRUE(terminal.type("x")) << terminal.fault();
        EXPECT_FALSE(terminal.ends_within(harness::settle))
            << "a character without Enter ended the wait";

        ASSERT_TRUE(terminal.type("\r")) << terminal.fault();
        const auto exit = terminal.wait();
        ASSERT_TRUE(exit) << "Enter did not end the program: " << terminal.fault();
        EXPECT_EQ(exit->code, 0) << "signal " << exit->signal;
    }
};

void register_tests() {
    for (Case &c : table()) {
        const std::string name = c.name;
        testing::RegisterTest("cases", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [c = std::move(c)]() -> testing::Test * { return new Row(c); });
    }
    testing::RegisterTest("console", "waits_for_a_line", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test * { return new Console; });
}

int usage(const char *self, std::FILE *to, int status) {
    (void)std::fprintf(to,
                       "usage: %s [gtest flags] [--target=linux|windows] [--emulator] "
                       "[--case-limit=SECONDS] -- [prefix...] program\n",
                       self);
    return status;
}

// The seconds of --case-limit=SECONDS, or nothing if they are not a count.
std::optional<int> seconds(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n <= 0)
        return std::nullopt;
    return n;
}

} // namespace

int main(int argc, char **argv) {
    // A standard stream the harness lacks would be taken by the first pipe
    // and then overwritten when a child's streams are set up.
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
            std::perror("hello_cases: open /dev/null");
            return 1;
        }

    // The harness's words and GoogleTest's come before "--", the command
    // after it, untouched.
    int sep = 1;
    while (sep < argc && std::strcmp(argv[sep], "--") != 0)
        ++sep;
    std::vector<char *> own(argv, argv + sep);
    own.push_back(nullptr);
    int own_count = sep;
    testing::InitGoogleTest(&own_count, own.data());
    register_tests();

    Options parsed;
    std::optional<int> limit;
    for (int i = 1; i < own_count; ++i) {
        const std::string_view word = own[static_cast<std::size_t>(i)];
        if (word == "--target=linux")
            parsed.target = Target::linux_elf;
        else if (word == "--target=windows")
            parsed.target = Target::windows_exe;
        else if (word == "--emulator")
            parsed.emulator = true;
        else if (word.starts_with("--case-limit=")) {
            limit = seconds(word.substr(word.find('=') + 1));
            if (!limit)
                return usage(argv[0], stderr, 2);
        } else if (word == "--help" || word == "-h" || word == "-?" || word == "/?")
            return usage(argv[0], stdout, 0); // after GoogleTest's own help
        else
            return usage(argv[0], stderr, 2);
    }
    std::vector<std::string> command;
    if (sep < argc)
        command.assign(argv + sep + 1, argv + argc);
    if (command.empty()) {
        if (GTEST_FLAG_GET(list_tests))
            return RUN_ALL_TESTS();
        return usage(argv[0], stderr, 2);
    }
    parsed.program = harness::program(std::move(command));
    if (limit)
        parsed.program.limit = std::chrono::seconds(*limit);
    // What Wine's start.exe writes when it could not start a program, as it
    // sometimes cannot under load; no program of ours writes it.
    parsed.program.start_failure = {
        "Application could not be started, or no application associated with the specified file.",
        "ShellExecuteEx failed: Internal error."};
    // start.exe then exits 1 (ExitProcess(1)), as hello does on a write
    // error, where hello also says why on its standard error.
    parsed.program.start_failure_status = 1;
    // Wine under LC_ALL=C would strip the high bit of the command line.
    if (parsed.target == Target::windows_exe)
        parsed.program.environment = {"LC_ALL=C.UTF-8"};
    options = std::move(parsed);

    // A program that has gone must not take the harness with it.
    (void)std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
