// Process control for the table of cases: see harness.h for its promises.
#include "harness.h"
#include "reads.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

namespace harness {

namespace {

using namespace std::chrono_literals;

// How long one wait for output lasts at most, so that the child's exit is
// noticed while its output is still open.
constexpr auto slice = 50ms;
// The same while the child is watched for its first read of its input.
constexpr auto watch_slice = 5ms;
// What a child that cannot become the program exits with, as a shell would.
constexpr int cannot_run = 127;

// What a failed call says.
std::string failed(const std::string &call) { return call + ": " + std::strerror(errno); }

std::string still_running(const Program &program) {
    return "still running after " + std::to_string(program.limit.count()) + " s: killed";
}

// In the child, before it is the program: says on its standard error what
// failed, and exits as a shell would.
[[noreturn]] void cannot(const char *call, const char *what) {
    const int error = errno;
    (void)dprintf(STDERR_FILENO, "%s%s%s: %s\n", call, *what != '\0' ? " " : "", what,
                  std::strerror(error));
    _exit(cannot_run);
}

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

bool make_pipe(Pipe &pipe, std::string &fault) {
    std::array<int, 2> fd{};
    if (pipe2(fd.data(), O_CLOEXEC) != 0) {
        fault = failed("pipe2");
        return false;
    }
    pipe.read = Fd(fd[0]);
    pipe.write = Fd(fd[1]);
    return true;
}

// A file as the kernel knows it, whatever descriptor names it.
struct Node {
    dev_t dev = 0;
    ino_t ino = 0;
};

bool same(const Node &a, const Node &b) { return a.dev == b.dev && a.ino == b.ino; }

bool node_of(int fd, Node &node, std::string &fault) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        fault = failed("fstat");
        return false;
    }
    node = {st.st_dev, st.st_ino};
    return true;
}

// Whether a read of /proc failed because what it names has gone: a task
// that has ended, a descriptor closed since.
bool gone(int error) { return error == ENOENT || error == ESRCH; }

// The most of a file of /proc that is read, and of an executable: its ELF
// header and more.
constexpr std::size_t proc_file = 512;

// A small file of /proc, whole; nothing, and the reason in `error`, if it
// cannot be read.
std::optional<std::string> slurp(const std::string &path, int &error) {
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return std::nullopt;
    }
    std::array<char, proc_file> buf{};
    const ssize_t got = read(fd.get(), buf.data(), buf.size());
    if (got < 0) {
        error = errno;
        return std::nullopt;
    }
    return std::string(buf.data(), static_cast<std::size_t>(got));
}

// What a read of /proc that failed for `error` says.
std::string unread(const std::string &path, int error) {
    return "read " + path + ": " + std::strerror(error);
}

// The kind of program an ELF file holds: its class and machine.
struct Kind {
    unsigned char elf_class = 0;
    std::uint16_t machine = 0;
};

bool same(const Kind &a, const Kind &b) {
    return a.elf_class == b.elf_class && a.machine == b.machine;
}

// Nothing, and the reason in `error`, if it cannot be read or is no ELF file.
std::optional<Kind> kind_of(const std::string &path, int &error) {
    const auto head = slurp(path, error);
    if (!head)
        return std::nullopt;
    Elf32_Ehdr ehdr{}; // e_ident and e_machine lie alike in both classes
    if (head->size() < sizeof ehdr || head->compare(0, SELFMAG, ELFMAG) != 0) {
        error = ENOEXEC;
        return std::nullopt;
    }
    std::memcpy(&ehdr, head->data(), sizeof ehdr);
    return Kind{ehdr.e_ident[EI_CLASS], ehdr.e_machine};
}

// The numbers of the system calls that read a descriptor, for the kind of
// program `kind`; empty if this machine cannot say.
std::vector<long> reads_of(const Kind &kind) {
    int error = 0;
    static const std::optional<Kind> own = kind_of("/proc/self/exe", error);
    if (own && same(kind, *own))
        return native_reads();
    if (own && own->machine == EM_X86_64 && same(kind, Kind{ELFCLASS32, EM_386}))
        return x86_32_reads();
    return {};
}

// The number and first argument of the system call that a thread is
// blocked in, from its /proc/PID/task/TID/syscall ("0 0x0 0x5610... ").
// Nothing if it is running or in none: "running", or "-1 sp pc".
std::optional<std::pair<long, long>> blocked_in(const std::string &line) {
    constexpr int hexadecimal = 16;
    long nr = 0;
    const char *end = line.data() + line.size();
    auto [at, error] = std::from_chars(line.data(), end, nr);
    if (error != std::errc() || nr < 0 || end - at < 3 || std::string_view(at, 3) != " 0x")
        return std::nullopt;
    unsigned long fd = 0;
    if (std::from_chars(at + 3, end, fd, hexadecimal).ec != std::errc())
        return std::nullopt;
    return std::pair{nr, static_cast<long>(fd)};
}

// Whether a thread has begun to end, as its /proc/PID/task/TID/stat says,
// which anyone may read: a zombie's state, or PF_EXITING among its flags
// (proc(5): the PF_* of the kernel's include/linux/sched.h, which no header
// of ours carries). Once an ending thread has given up its memory, its other
// files there are root's, and only root can read them.
bool ending(const std::filesystem::path &task) {
    constexpr unsigned long pf_exiting = 0x4;
    int error = 0;
    const auto stat = slurp((task / "stat").string(), error);
    if (!stat)
        return gone(error);
    const auto comm_end = stat->rfind(')'); // the name between parentheses may hold anything
    if (comm_end == std::string::npos)
        return false;
    std::istringstream fields(stat->substr(comm_end + 1));
    constexpr int between = 5; // ppid, pgrp, session, tty_nr and tpgid, after the state
    std::string state;
    std::string skipped;
    fields >> state;
    for (int i = 0; i < between; ++i)
        fields >> skipped;
    unsigned long flags = 0;
    fields >> flags;
    if (!fields)
        return false;
    return state == "Z" || state == "X" || (flags & pf_exiting) != 0;
}

// Whether the process `pid` has a thread blocked reading a descriptor on
// `input`, as the kernel says in /proc. The process is the program, or the
// emulator that runs it as itself (qemu, Wine's loader), whose threads are
// all asked. False with a fault if /proc would not say.
bool process_reading(pid_t pid, const Node &input, std::string &fault) {
    const std::string proc = "/proc/" + std::to_string(pid);
    int why = 0;
    const auto kind = kind_of(proc + "/exe", why);
    if (!kind) {
        if (!gone(why)) // an exited process has no executable, and is seen to have exited
            fault = unread(proc + "/exe", why);
        return false;
    }
    const std::vector<long> reads = reads_of(*kind);
    if (reads.empty()) {
        const std::string kind_name = "ELF class " + std::to_string(kind->elf_class) +
                                      ", machine " + std::to_string(kind->machine);
        fault = "cannot tell when " + proc + "/exe reads: no system call numbers for " + kind_name;
        return false;
    }
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(proc + "/task", error)) {
        const std::string path = task.path().string() + "/syscall";
        const auto line = slurp(path, why);
        if (!line) {
            // A thread that has ended takes its files with it, and one that
            // is ending is reading nothing; one still there without this
            // file is on a kernel that does not say.
            if ((gone(why) && access(task.path().c_str(), F_OK) != 0) || ending(task.path()))
                continue;
            fault = unread(path, why);
            return false;
        }
        const auto call = blocked_in(*line);
        if (!call || std::find(reads.begin(), reads.end(), call->first) == reads.end())
            continue;
        struct stat st {};
        const std::string fd = proc + "/fd/" + std::to_string(call->second);
        if (stat(fd.c_str(), &st) != 0) {
            why = errno;
            if (gone(why) || ending(task.path()))
                continue;
            fault = unread(fd, why);
            return false;
        }
        if (same(Node{st.st_dev, st.st_ino}, input))
            return true;
    }
    if (error && !gone(error.value()))
        fault = "read " + proc + "/task: " + error.message();
    return false;
}

// The processes besides `leader` in its process group, as each
// /proc/PID/stat's pgrp says. A runner may hand the program to a process of
// its own there: Wine's 32-bit loader starts a 64-bit program through
// start.exe, and the program is then a process apart, in the same group.
std::vector<pid_t> others_in_group(pid_t leader) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (bad != std::errc() || end != name.data() + name.size() || pid == leader)
            continue;
        int why = 0;
        const auto stat = slurp(entry.path().string() + "/stat", why);
        const auto comm_end = stat ? stat->rfind(')') : std::string::npos;
        if (comm_end == std::string::npos)
            continue; // gone since, or not this user's to read
        std::istringstream fields(stat->substr(comm_end + 1));
        std::string state;
        pid_t ppid = 0;
        pid_t pgrp = 0;
        if (fields >> state >> ppid >> pgrp && pgrp == leader)
            pids.push_back(pid);
    }
    return pids;
}

// Whether the child, or another process of its group, is blocked reading
// `input`. The child is asked first: it is the program, or its emulator,
// everywhere but where a runner hands the program on.
bool reading(pid_t child, const Node &input, std::string &fault) {
    if (process_reading(child, input, fault))
        return true;
    if (!fault.empty())
        return false;
    for (const pid_t pid : others_in_group(child)) {
        std::string why;
        if (process_reading(pid, input, why))
            return true;
        // One that has ended since it was listed has nothing left to say.
        if (!why.empty() && access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0) {
            fault = why;
            return false;
        }
    }
    return false;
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

    // Makes it, holding the empty files `names`.
    bool make(const std::vector<std::string> &names, std::string &fault) {
        std::error_code error;
        const auto temp = std::filesystem::temp_directory_path(error);
        if (error) {
            fault = "temp_directory_path: " + error.message();
            return false;
        }
        std::string name = (temp / "hello-cases-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            fault = failed("mkdtemp " + name);
            return false;
        }
        dir_ = name;
        for (const auto &file : names) {
            const auto path = dir_ / file;
            const Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (fd.get() < 0) {
                fault = failed("open " + path.string());
                return false;
            }
        }
        return true;
    }

  private:
    std::filesystem::path dir_;
};

// The harness's environment with `overrides` (NAME=value) set over it.
std::vector<std::string> environment_with(const std::vector<std::string> &overrides) {
    const auto name = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view here = *entry;
        if (std::none_of(overrides.begin(), overrides.end(),
                         [&](const std::string &o) { return name(o) == name(here); }))
            env.emplace_back(here);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// A child's exec, made ready before the fork: the child then only makes
// system calls.
class Exec {
  public:
    Exec(const Program &program, const std::vector<std::string> &args, bool no_argv,
         std::string dir)
        : words_(program.words), env_(environment_with(program.environment)), dir_(std::move(dir)),
          no_argv_(no_argv) {
        words_.insert(words_.end(), args.begin(), args.end());
        for (auto &word : words_)
            argv_.push_back(word.data());
        argv_.push_back(nullptr);
        for (auto &entry : env_)
            envp_.push_back(entry.data());
        envp_.push_back(nullptr);
    }
    Exec(const Exec &) = delete; // argv_ and envp_ point into words_ and env_
    Exec &operator=(const Exec &) = delete;
    Exec(Exec &&) = delete;
    Exec &operator=(Exec &&) = delete;
    ~Exec() = default;

    // In the child: becomes the program in its directory, with the signal
    // dispositions it would have from a shell.
    [[noreturn]] void become() const {
        if (chdir(dir_.c_str()) != 0)
            cannot("chdir", dir_.c_str());
        (void)signal(SIGPIPE, SIG_DFL);
        std::array<char *, 1> none = {nullptr};
        (void)execvpe(argv_[0], no_argv_ ? none.data() : argv_.data(), envp_.data());
        cannot(argv_[0], "");
    }

  private:
    std::vector<std::string> words_, env_;
    std::vector<char *> argv_, envp_;
    std::string dir_;
    bool no_argv_;
};

// A child that leads a process group. When this goes, the group is killed
// and the child reaped.
class Group {
  public:
    Group() = default;
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;
    Group(Group &&) = delete;
    Group &operator=(Group &&) = delete;
    ~Group() { (void)end(); }

    void adopt(pid_t pid) { pid_ = pid; }
    pid_t pid() const { return pid_; }

    // When the child was first seen to have exited, if it has. It is left
    // unreaped, so its id still names the group.
    std::optional<Clock::time_point> exited() {
        if (!exited_ && pid_ > 0) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid != 0)
                exited_ = Clock::now();
        }
        return exited_;
    }

    // Whether the child exits by `deadline`.
    bool wait(Clock::time_point deadline) {
        while (!exited()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Kills what is left of the group and reaps the child: its wait status,
    // or nothing if there was no child or it could not be reaped.
    std::optional<int> end() {
        if (pid_ <= 1) // never 0 or -1, which kill would take as every process
            return std::nullopt;
        (void)kill(-pid_, SIGKILL);
        (void)kill(pid_, SIGKILL); // so that it is reaped even if its group is not there

        int status = 0;
        pid_t got = 0;
        do
            got = waitpid(pid_, &status, 0);
        while (got < 0 && errno == EINTR);
        pid_ = -1;
        if (got < 0)
            return std::nullopt;
        return status;
    }

  private:
    pid_t pid_ = -1;
    std::optional<Clock::time_point> exited_;
};

Exit exit_of(int status) {
    Exit e;
    if (WIFEXITED(status))
        e.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        e.signal = WTERMSIG(status);
    return e;
}

enum class Pumped {
    ended,     // both at end of file
    enough,    // what the caller waited for came
    late,      // the time given ran out
    held_open, // the child exited, but its output stayed open past the grace
    failed,    // poll failed; the fault says why
};

// Collects what the child writes to its standard output and error.
class Reader {
  public:
    Reader() = default;
    Reader(Fd out, Fd err) : fd_{std::move(out), std::move(err)} {}

    const std::string &out() const { return text_[0]; }
    const std::string &err() const { return text_[1]; }

    // Reads until both are at end, `enough` holds or `until` has come,
    // polling in slices of `step` at most so that the child's exit is seen
    // in time.
    Pumped pump(Group &child, Clock::time_point until, std::string &fault,
                const std::function<bool()> &enough = nullptr, Clock::duration step = slice) {
        for (;;) {
            if (fd_[0].get() < 0 && fd_[1].get() < 0)
                return Pumped::ended;
            if (enough && enough())
                return Pumped::enough;
            const auto now = Clock::now();
            if (now >= until)
                return Pumped::late;
            if (const auto gone = child.exited(); gone && now - *gone >= grace)
                return Pumped::held_open;
            const auto left = std::min<Clock::duration>(step, until - now);
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
            // poll passes over the closed ones, whose descriptors are negative.
            std::array<pollfd, 2> ready = {{{fd_[0].get(), POLLIN, 0}, {fd_[1].get(), POLLIN, 0}}};
            if (poll(ready.data(), ready.size(), static_cast<int>(ms.count())) < 0) {
                if (errno == EINTR)
                    continue;
                fault = failed("poll");
                return Pumped::failed;
            }
            for (std::size_t i = 0; i < ready.size(); ++i)
                if (ready[i].revents != 0)
                    take(i);
        }
    }

    // Reads what is there already, waiting for nothing more.
    void drain() {
        for (;;) {
            std::array<pollfd, 2> ready = {{{fd_[0].get(), POLLIN, 0}, {fd_[1].get(), POLLIN, 0}}};
            if (poll(ready.data(), ready.size(), 0) <= 0)
                return;
            for (std::size_t i = 0; i < ready.size(); ++i)
                if (ready[i].revents != 0)
                    take(i);
        }
    }

  private:
    static constexpr std::size_t chunk = 65536;

    void take(std::size_t i) {
        std::array<char, chunk> buf{};
        const ssize_t got = read(fd_[i].get(), buf.data(), buf.size());
        if (got > 0)
            text_[i].append(buf.data(), static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR) // a terminal whose other side has gone says EIO
            fd_[i].reset();
    }

    std::array<Fd, 2> fd_;
    std::array<std::string, 2> text_;
};

// The child's standard streams; a negative descriptor leaves one closed.
struct Streams {
    int in = -1, out = -1, err = -1;
};

// Starts the child as the leader of a process group of its own.
bool spawn(const Exec &exec, const Streams &streams, Group &group, std::string &fault) {
    const pid_t pid = fork();
    if (pid < 0) {
        fault = failed("fork");
        return false;
    }
    if (pid == 0) {
        // Standard error first, so that what fails after it is told there.
        const std::array<std::pair<int, int>, 3> want = {{{streams.err, STDERR_FILENO},
                                                          {streams.in, STDIN_FILENO},
                                                          {streams.out, STDOUT_FILENO}}};
        for (const auto &[from, to] : want)
            if (from < 0)
                (void)close(to);
            else if (dup2(from, to) < 0)
                cannot("dup2", "");
        if (setpgid(0, 0) != 0)
            cannot("setpgid", "");
        exec.become();
    }
    // The child does the same: whichever runs first, the group is there
    // before either goes on. The child may have exec'd already (EACCES).
    (void)setpgid(pid, pid);
    group.adopt(pid);
    return true;
}

bool open_device(Fd &fd, const char *path, int flags, std::string &fault) {
    fd = Fd(open(path, flags | O_CLOEXEC));
    if (fd.get() < 0) {
        fault = failed(std::string("open ") + path);
        return false;
    }
    return true;
}

// A regular file with something in it, opened at its end.
bool file_at_end(Fd &fd, std::string &fault) {
    std::FILE *file = std::tmpfile();
    if (file == nullptr) {
        fault = failed("tmpfile");
        return false;
    }
    fd = Fd(fcntl(fileno(file), F_DUPFD_CLOEXEC, 0));
    const std::string why = failed("fcntl F_DUPFD_CLOEXEC");
    (void)std::fclose(file); // the duplicate keeps the file
    if (fd.get() < 0) {
        fault = why;
        return false;
    }
    constexpr std::string_view text = "unread\n";
    if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fault = failed("write");
        return false;
    }
    return true;
}

// Both ends of the child's standard streams: its own, and the harness's.
struct Plumbing {
    Fd in, out, err;
    Fd input, output, errors;
};

bool plumb(const Launch &launch, Plumbing &p, std::string &fault) {
    Pipe err;
    if (!make_pipe(err, fault))
        return false;
    p.err = std::move(err.write);
    p.errors = std::move(err.read);
    switch (launch.in) {
    case In::pipe: {
        Pipe in;
        if (!make_pipe(in, fault))
            return false;
        p.in = std::move(in.read);
        p.input = std::move(in.write);
        // The input is small, but a program that never reads must not
        // keep the harness waiting to write it.
        if (fcntl(p.input.get(), F_SETFL, O_NONBLOCK) != 0) {
            fault = failed("fcntl O_NONBLOCK");
            return false;
        }
        break;
    }
    case In::closed:
        break;
    case In::null:
        if (!open_device(p.in, "/dev/null", O_RDONLY, fault))
            return false;
        break;
    case In::at_end:
        if (!file_at_end(p.in, fault))
            return false;
        break;
    }
    switch (launch.out) {
    case Out::pipe:
    case Out::broken: {
        Pipe out;
        if (!make_pipe(out, fault))
            return false;
        p.out = std::move(out.write);
        if (launch.out == Out::pipe) // else the reader goes here
            p.output = std::move(out.read);
        break;
    }
    case Out::full:
        return open_device(p.out, "/dev/full", O_WRONLY, fault);
    case Out::closed:
        break;
    }
    return true;
}

// Reads what the child writes until it is seen reading its input, or has
// ended: a program blocked in a read of that pipe, with nothing in it, cannot
// have ended, and one that has ended can never be seen reading it. What it
// wrote before the read is in the pipes by then.
Pumped watch(Group &child, Reader &reader, const Node &input, Clock::time_point deadline,
             Result &r) {
    bool read = false;
    const auto decided = [&] {
        return child.exited() || (read = reading(child.pid(), input, r.fault)) || !r.fault.empty();
    };
    Pumped pumped = reader.pump(child, deadline, r.fault, decided, watch_slice);
    // With its output and error both closed, it is asked on alone.
    while (pumped == Pumped::ended) {
        if (decided())
            pumped = Pumped::enough;
        else if (Clock::now() >= deadline)
            pumped = Pumped::late;
        else
            std::this_thread::sleep_for(watch_slice);
    }
    if (pumped == Pumped::enough && r.fault.empty()) {
        reader.drain();
        r.seen = Seen{.reading = read, .out = reader.out(), .err = reader.err()};
    }
    return pumped;
}

// Whether the runner could not start the program: see Program::start_failure.
bool not_started(const Program &program, const Launch &launch, const Result &r) {
    if (program.start_failure.empty() || !r.fault.empty() || (r.seen && r.seen->reading) ||
        r.exit.signal != 0 || r.exit.code <= 0)
        return false;
    std::vector<std::string> lines;
    std::string line;
    for (const char c : r.out + '\n' + r.err + '\n') {
        if (c == '\n') {
            if (!line.empty())
                lines.push_back(std::move(line));
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (lines == program.start_failure)
        return true;
    // Where the program's output is /dev/full or closed, the runner's words
    // are lost: a run that said nothing and exited with the runner's own
    // failure status cannot be told from one that never started.
    return lines.empty() && program.start_failure_status != 0 &&
           r.exit.code == program.start_failure_status &&
           (launch.out == Out::full || launch.out == Out::closed);
}

Result run_once(const Program &program, const Launch &launch) {
    Result r;
    Scratch scratch;
    if (!scratch.make(launch.files, r.fault))
        return r;
    Plumbing p;
    if (!plumb(launch, p, r.fault))
        return r;
    Node input;
    if (launch.watch && (launch.in != In::pipe || !node_of(p.input.get(), input, r.fault))) {
        if (r.fault.empty())
            r.fault = "only a program whose input is a pipe can be watched for its read";
        return r;
    }
    const Exec exec(program, launch.args, launch.no_argv, scratch.dir().string());

    Group child;
    const auto deadline = Clock::now() + program.limit;
    if (!spawn(exec, {p.in.get(), p.out.get(), p.err.get()}, child, r.fault))
        return r;
    p.in.reset();
    p.out.reset();
    p.err.reset();
    Reader reader(std::move(p.output), std::move(p.errors));

    Pumped pumped = Pumped::ended;
    if (launch.watch) {
        pumped = watch(child, reader, input, deadline, r);
        if (pumped == Pumped::late)
            r.fault = "never seen reading its input: " + still_running(program);
    }
    if (r.fault.empty()) {
        if (p.input.get() >= 0) {
            // The program may be gone already; its reading end then fails the write.
            [[maybe_unused]] const ssize_t sent =
                write(p.input.get(), launch.input.data(), launch.input.size());
            if (!launch.keep_open)
                p.input.reset();
        }
        pumped = reader.pump(child, deadline, r.fault);
        if (pumped == Pumped::late || (pumped == Pumped::ended && !child.wait(deadline)))
            r.fault = still_running(program);
        else if (pumped == Pumped::held_open)
            r.fault = "exited, but its output is still open " +
                      std::to_string(std::chrono::milliseconds(grace).count()) +
                      " ms later: something it started holds it; killed";
    }
    r.out = reader.out();
    r.err = reader.err();
    const auto status = child.end();
    if (!status) {
        if (r.fault.empty())
            r.fault = failed("waitpid");
        return r;
    }
    r.exit = exit_of(*status);
    return r;
}

} // namespace

Program program(std::vector<std::string> typed) {
    if (!typed.empty() && typed.back().find('/') != std::string::npos)
        typed.back() = std::filesystem::absolute(typed.back()).lexically_normal().string();
    Program p;
    p.words = std::move(typed);
    return p;
}

Result run(const Program &program, const Launch &launch) {
    std::vector<std::string> restarted;
    for (;;) {
        Result r = run_once(program, launch);
        if (restarted.size() == restarts || !not_started(program, launch, r)) {
            r.restarted = std::move(restarted);
            return r;
        }
        restarted.push_back(r.out + r.err);
    }
}

struct Terminal::State {
    const Program &program;
    Scratch scratch{};
    Group group{};
    Fd keys{};
    Reader screen{};
    Clock::time_point deadline{};
    std::string fault{};
};

Terminal::Terminal(const Program &program, const std::vector<std::string> &args)
    : state_(new State{.program = program}) {
    State &s = *state_;
    if (!s.scratch.make({}, s.fault))
        return;
    const Exec exec(program, args, false, s.scratch.dir().string());
    s.deadline = Clock::now() + program.limit;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        s.fault = failed("forkpty");
        return;
    }
    if (pid == 0)
        exec.become();
    s.group.adopt(pid); // a session leader leads its own process group
    s.keys = Fd(terminal);
    const int screen = fcntl(terminal, F_DUPFD_CLOEXEC, 0);
    if (screen < 0) {
        s.fault = failed("dup");
        return;
    }
    s.screen = Reader(Fd(screen), Fd());
}

Terminal::~Terminal() = default;

const std::string &Terminal::fault() const { return state_->fault; }

const std::string &Terminal::screen() const { return state_->screen.out(); }

void Terminal::watch(const std::function<bool(const std::string &)> &enough,
                     std::chrono::milliseconds most) {
    State &s = *state_;
    if (!s.fault.empty())
        return;
    const auto until = std::min(s.deadline, Clock::now() + most);
    (void)s.screen.pump(s.group, until, s.fault, [&] { return enough(s.screen.out()); });
}

bool Terminal::type(std::string_view keys) {
    State &s = *state_;
    if (!s.fault.empty())
        return false;
    if (write(s.keys.get(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        s.fault = failed("write to the terminal");
        return false;
    }
    return true;
}

bool Terminal::running() { return !state_->group.exited(); }

bool Terminal::ends_within(std::chrono::milliseconds most) {
    State &s = *state_;
    const auto until = std::min(s.deadline, Clock::now() + most);
    // The screen ends before the program can be seen to: it is waited for.
    (void)s.screen.pump(s.group, until, s.fault, [&] { return !running(); });
    return s.group.wait(until);
}

std::optional<Exit> Terminal::wait() {
    State &s = *state_;
    if (!s.fault.empty())
        return std::nullopt;
    // Reading on, so that a program writing to the terminal is not held up.
    (void)s.screen.pump(s.group, s.deadline, s.fault, [&] { return !running(); });
    if (!s.fault.empty())
        return std::nullopt;
    if (!s.group.wait(s.deadline)) {
        s.fault = still_running(s.program);
        return std::nullopt;
    }
    const auto status = s.group.end();
    if (!status) {
        s.fault = failed("waitpid");
        return std::nullopt;
    }
    return exit_of(*status);
}

} // namespace harness
