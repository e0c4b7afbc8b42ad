// Process control for the table of cases: starts the program under test as
// a child, with its standard streams as a case asks, reads what it writes,
// and reports what happened. It knows nothing of what a case expects.
//
// - Every child runs in a process group of its own and in a scratch
//   directory of its own, made empty (or holding the files a case lists)
//   and removed after the case.
// - A case has Program::limit from its start to its end. A program still
//   running then has its whole process group killed and the case faulted.
// - At the end of every case, in any event, the child's process group is
//   killed (and the child itself, should it lack its group) and the child
//   reaped, so nothing it started outlives the case unless it left the
//   group (as a daemon does by setsid, the Wine server among them).
// - A program that has exited while its standard output or error is still
//   held open, by something it started, is faulted once `grace` has passed:
//   "exited, but its output is still open".
// - Whether a program waits for input is asked of the kernel, never guessed
//   from time: see Launch::watch.
// - A set-up call that fails (pipe2, open, mkdtemp, tmpfile, fstat, fork,
//   forkpty, dup, poll...) faults the case with the call's name and the
//   system's reason, and the run goes on. In the child, a failed setpgid,
//   dup2, chdir or exec is reported on the case's standard error and the
//   child exits 127, as a shell's would.
// - A case whose runner could not start the program at all, as Wine's
//   start.exe sometimes cannot under load, is run again, at most
//   `restarts` times: see Program::start_failure. A program that started
//   and then failed is never run again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;

// How long a program at a terminal is given to end after a key that should
// not end it.
constexpr std::chrono::milliseconds settle{300};
// How long standard output and error may stay open after the program has
// exited: under Wine the server holds a copy for a moment after the process.
constexpr std::chrono::milliseconds grace{1500};

// All a case may take, start to end, unless Program::limit says otherwise:
// long enough for Wine to start a program on a slow machine.
constexpr std::chrono::seconds case_limit{20};

// How often a case is run again whose runner could not start the program.
constexpr std::size_t restarts = 2;

// What runs a case: an optional command prefix (an emulator, Wine,
// valgrind) and the program.
struct Program {
    std::vector<std::string> words;
    // NAME=value, set in the child's environment over the harness's own.
    std::vector<std::string> environment;
    std::chrono::seconds limit = case_limit;
    // The lines a runner writes when it could not start the program. A run
    // that wrote these lines and nothing else, carriage returns and empty
    // lines aside, on its standard output and error together, and that
    // exited with a status other than 0 without being seen reading its
    // input, never ran the program: the case is run again. Each run has
    // the whole limit. Wine's start.exe, which runs a 64-bit program for
    // the 32-bit loader, writes these lines on the program's standard
    // output alone, and exits with start_failure_status. Where that output
    // is /dev/full or closed (Out::full, Out::closed) the lines are lost:
    // there, a run that wrote nothing on either stream and exited with
    // start_failure_status is run again too. A program that fails so
    // itself, silent, does so on every run, and fails all the same.
    std::vector<std::string> start_failure{};
    int start_failure_status = 0; // 0: none of its own
};

// The command as typed. The program's own word, the last, is made absolute
// when it holds a '/', since cases run in directories of their own; the
// prefix's words pass as they are.
Program program(std::vector<std::string> typed);

enum class In {
    pipe,   // a pipe carrying Launch::input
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

// How one case starts the program.
struct Launch {
    std::vector<std::string> args{};  // after the command's words
    bool no_argv = false;             // exec'd with an empty argument vector instead
    std::vector<std::string> files{}; // empty files made in the scratch directory

    In in = In::pipe;
    std::string input{};    // what the pipe carries
    bool keep_open = false; // the pipe stays open after the input, to the end
    Out out = Out::pipe;
    // If set, nothing is written to the pipe until the program has ended or
    // is blocked reading it: some thread of the child's process, which is
    // the program or an emulator running it as itself (qemu, Wine's
    // loader), or of another process of its group to which a runner handed
    // the program (Wine's start.exe for a 64-bit program), in a read or
    // readv of a descriptor on that pipe, as
    // /proc/PID/task/TID/syscall says. Result::seen says which, and what it
    // had written by then. A program that is doing neither by the limit, as
    // one that waits for input by poll alone, faults: "never seen reading
    // its input". Where /proc will not say, the case faults at once, and
    // says why.
    bool watch = false;
};

// How the program ended.
struct Exit {
    int code = -1;  // its exit status, if it exited
    int signal = 0; // the signal that ended it, if one did
};

// What a watched program had done before any input.
struct Seen {
    bool reading = false; // it was reading its input; else it had ended
    std::string out, err;
};

struct Result {
    // Why the case cannot be judged on what follows: a set-up call that
    // failed, the limit, or output held open. Empty if none.
    std::string fault;
    std::optional<Seen> seen;
    std::string out, err; // all it wrote, or as much as was read
    Exit exit;
    // What the runner wrote each time it could not start the program, and
    // the case was run again; empty if the first run started it.
    std::vector<std::string> restarted;
};

Result run(const Program &program, const Launch &launch);

// The program at a pseudo-terminal: forkpty makes it a session of its own,
// whose process group is killed when this goes.
class Terminal {
  public:
    Terminal(const Program &program, const std::vector<std::string> &args);
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    Terminal(Terminal &&) = delete;
    Terminal &operator=(Terminal &&) = delete;
    ~Terminal();

    // Why it could not start, or what has gone wrong since; empty if nothing.
    const std::string &fault() const;
    // All it has written to the terminal so far.
    const std::string &screen() const;
    // Reads the screen until `enough` holds for it, for `most` at the
    // longest, and never past the limit.
    void watch(const std::function<bool(const std::string &)> &enough,
               std::chrono::milliseconds most);
    // Types `keys`; false (with a fault) if they could not be written.
    bool type(std::string_view keys);
    bool running();
    // Reads the screen until the program has ended, for `most` at the
    // longest and never past the limit; whether it has ended then.
    bool ends_within(std::chrono::milliseconds most);
    // Waits, within the limit, for the program to end; with nothing and a
    // fault if it was still running and so was killed.
    std::optional<Exit> wait();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace harness
