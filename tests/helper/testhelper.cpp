// A tiny program the tests run as a check, so that they depend on nothing the machine may lack.
// It needs no C++ library at run time, so that it starts as fast as a program can.
//   testhelper exit CODE           exit with CODE
//   testhelper write N [CODE [FD]] write N bytes to descriptor FD (1 if not given), then exit
//                                  with CODE
//   testhelper read                read standard input to its end, print the byte count
//   testhelper expect N            read standard input to its end; exit 0 when it held N bytes
//   testhelper copy                copy standard input to standard output; exit 1 when a
//                                  write fails
//   testhelper outpipe             exit 0 when standard output is a pipe, 1 otherwise
//   testhelper sleep MS [CODE]     sleep MS milliseconds, then exit with CODE
//   testhelper crash               die by a signal
//   testhelper killparent SIG      send signal SIG (its number) to the parent process, then exit 0
//   testhelper stamp FILE WORD [MS [CODE]]
//                                  sleep MS milliseconds, append WORD and a new line to FILE,
//                                  then exit with CODE
//   testhelper block               sleep until killed
//   testhelper spawn FILE          start a child that sleeps until killed, write its process id
//                                  to FILE, then sleep until killed
//   testhelper gate FILE [CODE]    wait until FILE exists, then exit with CODE
//   testhelper after FILE VERB ... wait until FILE exists, then do what VERB ... does
//   testhelper until FILE VERB ... do what VERB ... does, then wait until FILE exists and exit
//                                  with VERB's code
//   testhelper fill FILE N         write N bytes into FILE; exit 1 when a write fails
//   testhelper scratch FILE N VERB ...
//                                  fill FILE with N bytes, do what VERB ... does, remove FILE
//                                  and exit with VERB's code (2 when FILE could not be filled)
//   testhelper pid FILE VERB ...   write the own process id to FILE, then do what VERB ... does
//   testhelper once FILE GATE [LATER]
//                                  the first time (no FILE yet): create FILE, wait until GATE
//                                  exists, exit 1; every later time: wait until LATER exists
//                                  if given, exit 0
// Tests decide when a gated check ends, so that no outcome depends on how fast processes run.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

static long long arg(int argc, char **argv, int i, long long fallback)
{
    return i < argc ? std::atoll(argv[i]) : fallback;
}

static char buffer[1 << 16];

static long long drainInput()
{
    long long total = 0;
    for (ssize_t n; (n = read(0, buffer, sizeof buffer)) != 0;) {
        if (n < 0)
            return -1;
        total += n;
    }
    return total;
}

static bool writeAll(const char *data, long long count, int fd)
{
    while (count > 0) {
        ssize_t n = write(fd, data, count < (long long)sizeof buffer ? count : sizeof buffer);
        if (n <= 0)
            return false;
        data += n;
        count -= n;
    }
    return true;
}

static int writeBytes(long long count, int fd)
{
    std::memset(buffer, 'x', sizeof buffer);
    while (count > 0) {
        const long long chunk = count < (long long)sizeof buffer ? count : sizeof buffer;
        if (!writeAll(buffer, chunk, fd))
            return 1;
        count -= chunk;
    }
    return 0;
}

static int copyInput()
{
    for (ssize_t n; (n = read(0, buffer, sizeof buffer)) != 0;) {
        if (n < 0 || !writeAll(buffer, n, 1))
            return 1;
    }
    return 0;
}

static void waitFor(const char *path)
{
    while (access(path, F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

[[noreturn]] static void block()
{
    for (;;)
        pause();
}

// Written whole under another name first, so that whoever waits for FILE reads all of it.
static bool writePid(const char *path, pid_t pid)
{
    char part[4096];
    std::snprintf(part, sizeof part, "%s.part", path);
    FILE *f = std::fopen(part, "w");
    return f && std::fprintf(f, "%d\n", int(pid)) >= 0 && !std::fclose(f) &&
           !std::rename(part, path);
}

static int spawn(const char *path)
{
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0)
        block();
    if (!writePid(path, child))
        return 2;
    block();
}

static int fill(const char *path, long long count)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 1;
    const int failed = writeBytes(count, fd);
    return close(fd) != 0 || failed;
}

static int act(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *verb = argv[1];
    if (!std::strcmp(verb, "exit"))
        return int(arg(argc, argv, 2, 0));
    if (!std::strcmp(verb, "write"))
        return writeBytes(arg(argc, argv, 2, 0), int(arg(argc, argv, 4, 1)))
                   ? 1
                   : int(arg(argc, argv, 3, 0));
    if (!std::strcmp(verb, "read")) {
        std::printf("%lld\n", drainInput());
        return 0;
    }
    if (!std::strcmp(verb, "expect"))
        return drainInput() == arg(argc, argv, 2, -1) ? 0 : 1;
    if (!std::strcmp(verb, "copy"))
        return copyInput();
    if (!std::strcmp(verb, "outpipe")) {
        struct stat out;
        return fstat(1, &out) == 0 && S_ISFIFO(out.st_mode) ? 0 : 1;
    }
    if (!std::strcmp(verb, "sleep")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(arg(argc, argv, 2, 0)));
        return int(arg(argc, argv, 3, 0));
    }
    if (!std::strcmp(verb, "block"))
        block();
    if (!std::strcmp(verb, "spawn") && argc > 2)
        return spawn(argv[2]);
    if (!std::strcmp(verb, "gate") && argc > 2) {
        waitFor(argv[2]);
        return int(arg(argc, argv, 3, 0));
    }
    if (!std::strcmp(verb, "after") && argc > 3) {
        waitFor(argv[2]);
        return act(argc - 2, argv + 2);
    }
    if (!std::strcmp(verb, "until") && argc > 3) {
        const int code = act(argc - 2, argv + 2);
        waitFor(argv[2]);
        return code;
    }
    if (!std::strcmp(verb, "fill") && argc > 3)
        return fill(argv[2], arg(argc, argv, 3, 0));
    if (!std::strcmp(verb, "scratch") && argc > 4) {
        if (fill(argv[2], arg(argc, argv, 3, 0)))
            return 2;
        const int code = act(argc - 3, argv + 3);
        return unlink(argv[2]) ? 2 : code;
    }
    if (!std::strcmp(verb, "pid") && argc > 3)
        return writePid(argv[2], getpid()) ? act(argc - 2, argv + 2) : 2;
    if (!std::strcmp(verb, "killparent") && argc > 2)
        return kill(getppid(), int(arg(argc, argv, 2, 0))) ? 2 : 0;
    if (!std::strcmp(verb, "crash")) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 3;
    }
    if (!std::strcmp(verb, "stamp") && argc > 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(arg(argc, argv, 4, 0)));
        FILE *f = std::fopen(argv[2], "a");
        if (!f)
            return 1;
        std::fprintf(f, "%s\n", argv[3]);
        return std::fclose(f) ? 1 : int(arg(argc, argv, 5, 0));
    }
    if (!std::strcmp(verb, "once") && argc > 3) {
        if (access(argv[2], F_OK) == 0) {
            if (argc > 4)
                waitFor(argv[4]);
            return 0;
        }
        FILE *f = std::fopen(argv[2], "w");
        if (!f || std::fclose(f))
            return 2;
        waitFor(argv[3]);
        return 1;
    }
    return 2;
}

int main(int argc, char **argv)
{
    return act(argc, argv);
}
