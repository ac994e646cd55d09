#include "runfixture.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

// Stages the system refuses a process or a descriptor.
class RefusedTest : public RunnerTest
{
    Q_OBJECT

private slots:
    void stageRefused_data();
    void stageRefused();
};

// While it lives, no process can be started: this process runs as the user nobody, keeping
// root to come back to, under a limit of one process, which it is itself. The limit binds
// only a user without the powers of root. Fails where this process is not root.
struct NoProcessLeft {
    bool active = false;
    rlimit processes;
    QVector<gid_t> groups;

    NoProcessLeft()
    {
        const passwd *user = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        if (geteuid() != 0 || !user || !nogroup || getrlimit(RLIMIT_NPROC, &processes) != 0)
            return;
        groups.resize(getgroups(0, nullptr));
        getgroups(groups.size(), groups.data());
        rlimit one = processes;
        one.rlim_cur = 1;
        active =
            setgroups(0, nullptr) == 0 && setresgid(nogroup->gr_gid, nogroup->gr_gid, 0) == 0 &&
            setresuid(user->pw_uid, user->pw_uid, 0) == 0 && setrlimit(RLIMIT_NPROC, &one) == 0;
    }
    ~NoProcessLeft()
    {
        if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0 ||
            setgroups(groups.size(), groups.data()) != 0 ||
            setrlimit(RLIMIT_NPROC, &processes) != 0)
            qFatal("cannot become root again");
    }
};

// While it lives, no descriptor can be opened but the spare ones: the limit on open files stands
// the spare ones above the highest one open, and every other number below it is taken. (A limit
// below the descriptors that the event loop polls would make its poll fail; and the table below
// the highest may have no gap at all.)
struct NoDescriptorLeft {
    rlimit files;
    std::vector<int> taken;
    bool active = false;

    explicit NoDescriptorLeft(int spare)
    {
        int highest = 0;
        for (const QString &fd : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System))
            highest = std::max(highest, fd.toInt());
        if (getrlimit(RLIMIT_NOFILE, &files) != 0)
            return;
        rlimit full = files;
        full.rlim_cur = rlim_t(highest) + 1 + rlim_t(std::max(spare, 0));
        if (setrlimit(RLIMIT_NOFILE, &full) != 0)
            return;
        for (int fd; (fd = dup(0)) >= 0;)
            taken.push_back(fd);
        active = errno == EMFILE && int(taken.size()) >= spare;
        for (; active && spare > 0; --spare) {
            ::close(taken.back());
            taken.pop_back();
        }
    }
    ~NoDescriptorLeft()
    {
        for (const int fd : taken)
            ::close(fd);
        if (setrlimit(RLIMIT_NOFILE, &files) != 0)
            qFatal("cannot lift the limit on open files");
    }
};

// A stage that cannot be started, for want of a process or of a descriptor (for the pipes of
// its start or for its hop), fails its run once, whichever stage it is; nothing of the run is
// left running or held, and the next run goes as usual once the limit is lifted. The stage
// before the refused one waits at a gate, so that the limit comes while it runs.
void RefusedTest::stageRefused_data()
{
    QTest::addColumn<int>("stages");
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("spare"); // descriptors left, or below 0: processes refused

    const char *names[] = {"first", "middle", "last"};
    // Three descriptors make a hop, but no start.
    const std::pair<int, const char *> limits[] = {
        {-1, "fork refused"}, {0, "no descriptor"}, {3, "a hop's descriptors only"}};
    for (const auto &limit : limits) {
        for (int stages = 2; stages <= 3; ++stages) {
            for (int refused = 0; refused < stages; ++refused) {
                const char *which = names[refused == 0 ? 0 : refused + 1 == stages ? 2 : 1];
                QTest::addRow("%s of %d, %s", which, stages, limit.second)
                    << stages << refused << limit.first;
            }
        }
    }
}

void RefusedTest::stageRefused()
{
    QFETCH(int, stages);
    QFETCH(int, refused);
    QFETCH(int, spare);

    const bool fork = spare < 0;
    if (fork && geteuid() != 0)
        QSKIP("only root can take away the processes of a user here");
    // Where the test runs as nobody, its stages must reach the gate and the hops' folder.
    QVERIFY(::chmod(QFile::encodeName(dir->path()), 0777) == 0);
    qputenv("TMPDIR", QFile::encodeName(dir->path()));
    QStringList words;
    for (int k = 0; k < stages; ++k)
        words.append(k + 1 == refused ? "{H} gate {G}" : "{H} exit 0");
    const QString command = line(words.join(" | "));
    const int open = descriptorCount();
    {
        std::unique_ptr<NoProcessLeft> noProcess;
        std::unique_ptr<NoDescriptorLeft> noDescriptor;
        const auto refuse = [&] {
            if (fork)
                noProcess = std::make_unique<NoProcessLeft>();
            else
                // Before the run, the pipe its last stage writes into as well.
                noDescriptor = std::make_unique<NoDescriptorLeft>(
                    spare > 0 && refused == 0 ? spare + 2 : spare);
            return fork ? noProcess->active : noDescriptor->active;
        };
        // The gate opens by a rename, which takes no descriptor.
        Gate{dir->filePath("closed")}.open();
        Run run;
        if (refused == 0)
            QVERIFY(refuse());
        run.runner.run(command);
        if (refused > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(run.runner.stageStates.indexOf('1'), refused - 1, eventually);
            QTRY_COMPARE_WITH_TIMEOUT(run.runner.processes.at(refused - 1)->state(),
                                      QProcess::Running, eventually);
            QVERIFY(refuse());
            QVERIFY(QFile::rename(dir->filePath("closed"), dir->filePath("gate")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
        QCOMPARE(run.runner.result, -1);
        QCOMPARE(run.runner.stageStates.indexOf('1'), refused);
        QCOMPARE(hopsHeld(dir->path()), 0);
        noProcess.reset();
        noDescriptor.reset();
        for (QProcess *process : run.runner.processes)
            QCOMPARE(process->state(), QProcess::NotRunning);
        QCOMPARE(childCount(), 0);

        Run next;
        next.runner.run(command);
        QTRY_COMPARE_WITH_TIMEOUT(next.spy.count(), 1, eventually);
        QCOMPARE(next.runner.result, 0);
        QCOMPARE(run.spy.count(), 1);
    }
    QCOMPARE(descriptorCount(), open);
}

QTEST_GUILESS_MAIN(RefusedTest)
#include "tst_refused.moc"
