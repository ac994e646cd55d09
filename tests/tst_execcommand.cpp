#include "runfixture.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

// The runner: the stages of a command line, the verdict of their codes, its bound.
class TstExecCommand : public RunnerTest
{
    Q_OBJECT

private slots:
    void metaType();
    void run_data();
    void run();
    void noRunnableStage_data();
    void noRunnableStage();
    void rowKept_data();
    void rowKept();
    void ownBound();
    void boundEndsGroup_data();
    void boundEndsGroup();
    void stageRefused_data();
    void stageRefused();
};

void TstExecCommand::metaType()
{
    ExecCommand runner(0);
    const int id = QMetaType::type("ExecCommand*");
    QVERIFY(id != QMetaType::UnknownType);
    QCOMPARE(id, qMetaTypeId<ExecCommand *>());
}

void TstExecCommand::run_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QStringList>("stamped");

    const int tenMinutes = 10 * 60 * 1000;
    const QStringList none;
    const QStringList a{"a"};
    const QStringList ab{"a", "b"};

    QTest::newRow("exit 3") << "{H} exit 3" << tenMinutes << 3 << "2" << none;
    // b would stamp first if it ran beside a.
    QTest::newRow("b after a, a's code ignored")
        << "{H} stamp {F} a 300 1 | {H} stamp {F} b" << tenMinutes << 0 << "22" << ab;
    QTest::newRow("last code counts")
        << "{H} stamp {F} a | {H} stamp {F} b 0 5" << tenMinutes << 5 << "22" << ab;
    QTest::newRow("three stages") << "{H} stamp {F} a 100 | {H} stamp {F} b 100 7 | {H} stamp {F} c"
                                  << tenMinutes << 0 << "222" << QStringList{"a", "b", "c"};

    QTest::newRow("first stage reads to the end") << "{H} read" << tenMinutes << 0 << "2" << none;
    QTest::newRow("end of input is passed on")
        << "{H} read | {H} expect 2" << tenMinutes << 0 << "22" << none;
    QTest::newRow("64 MiB hop") << "{H} write 67108864 | {H} expect 67108864" << tenMinutes << 0
                                << "22" << none;
    QTest::newRow("64 MiB over two hops")
        << "{H} write 67108864 | {H} read | {H} expect 9" << tenMinutes << 0 << "222" << none;
    // Some programs behave otherwise when their output goes nowhere.
    QTest::newRow("last stage writes into a pipe")
        << "{H} outpipe" << tenMinutes << 0 << "2" << none;
    QTest::newRow("last of two writes into a pipe")
        << "{H} exit 0 | {H} outpipe" << tenMinutes << 0 << "22" << none;
    QTest::newRow("standard error not passed on")
        << "{H} write 1000000 0 2 | {H} expect 0" << tenMinutes << 0 << "22" << none;

    QTest::newRow("only stage missing") << "{M}" << tenMinutes << -1 << "1" << none;
    QTest::newRow("first stage missing")
        << "{M} | {H} stamp {F} b" << tenMinutes << -1 << "10" << none;
    QTest::newRow("second of three missing")
        << "{H} stamp {F} a | {M} | {H} stamp {F} c" << tenMinutes << -1 << "210" << a;
    QTest::newRow("second of three a directory")
        << "{H} stamp {F} a | {D} | {H} stamp {F} c" << tenMinutes << -1 << "210" << a;

    // A crash reports an error and then a finish: only the error counts.
    QTest::newRow("crash") << "{H} crash" << tenMinutes << -1 << "1" << none;
    QTest::newRow("crash in first stage")
        << "{H} crash | {H} stamp {F} b" << tenMinutes << -1 << "10" << none;
    QTest::newRow("crash in last stage")
        << "{H} stamp {F} a | {H} crash" << tenMinutes << -1 << "21" << a;

    // A stage the bound ends never ends by itself; one that ends inside it takes milliseconds
    // of many seconds, however slowly the machine starts processes.
    QTest::newRow("time limit") << "{H} block" << 300 << -1 << "1" << none;
    QTest::newRow("time limit in second stage")
        << "{H} stamp {F} a | {H} block | {H} stamp {F} c" << 5000 << -1 << "210" << a;
    QTest::newRow("time limit not reached") << "{H} exit 4" << 60000 << 4 << "2" << none;
}

void TstExecCommand::run()
{
    QFETCH(QString, command);
    QFETCH(int, limit);
    QFETCH(int, result);
    QFETCH(QString, states);
    QFETCH(QStringList, stamped);

    ExecCommand::setTimeLimit(limit);
    Run run;
    run.runner.run(line(command));
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.spy.at(0).at(0).value<ExecCommand *>(), &run.runner);
    QCOMPARE(run.runner.result, result);
    QCOMPARE(run.runner.stageStates, states);
    QCOMPARE(run.runner.processes.size(), states.size());

    // Whatever the processes report later changes nothing: a crash's finish comes with its
    // error, and a killed stage's after its kill.
    QCoreApplication::processEvents();
    QCOMPARE(run.spy.count(), 1);
    QCOMPARE(run.runner.result, result);
    QCOMPARE(run.runner.stageStates, states);
    QCOMPARE(stamps(), stamped);
    for (QProcess *process : run.runner.processes)
        QCOMPARE(process->state(), QProcess::NotRunning);
}

void TstExecCommand::noRunnableStage_data()
{
    QTest::addColumn<QString>("command");

    QTest::newRow("empty") << "";
    QTest::newRow("bars and blanks") << " | ||  | ";
    QTest::newRow("blank stage between bars") << "{H} exit 0 |  | {H} exit 0";
    QTest::newRow("tab as program") << "\t";
    QTest::newRow("tab as later program") << "{H} stamp {F} a | \t x";
}

void TstExecCommand::noRunnableStage()
{
    QFETCH(QString, command);

    Run run;
    run.runner.run(line(command));
    QCOMPARE(run.spy.count(), 1);
    QCOMPARE(run.runner.result, -1);
    QCOMPARE(run.runner.commandLine, line(command));
    QVERIFY(run.runner.processes.isEmpty());
    QVERIFY(run.runner.stageStates.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(run.spy.count(), 1);
    QVERIFY(stamps().isEmpty());
}

void TstExecCommand::rowKept_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("command field") << -1;
    QTest::newRow("table row") << 7;
}

void TstExecCommand::rowKept()
{
    QFETCH(int, row);

    Run run(row);
    run.runner.run(line("{H} sleep 200 2"));
    QCOMPARE(run.runner.result, -1);
    QCOMPARE(run.runner.stageStates, "1");
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, 2);
    QCOMPARE(run.runner.row, row);
}

// A runner takes the default bound unless it is given one of its own before it runs.
void TstExecCommand::ownBound()
{
    Run run;
    QCOMPARE(run.runner.bound(), ExecCommand::timeLimit());
    run.runner.setBound(300);
    run.runner.run(line("{H} block"));
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, -1);
}

// The bound ends a hung stage with whatever it started: its group leaves no process behind.
void TstExecCommand::boundEndsGroup_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("stage");
    QTest::newRow("only stage") << "{H} spawn {P}" << 0;
    QTest::newRow("second stage") << "{H} exit 0 | {H} spawn {P}" << 1;
}

void TstExecCommand::boundEndsGroup()
{
    QFETCH(QString, command);
    QFETCH(int, stage);

    // Seconds for the stages to start the child before the bound ends them.
    ExecCommand::setTimeLimit(5000);
    Run run;
    run.runner.run(line(command));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("pid")) || !run.spy.isEmpty(), eventually);
    QVERIFY2(run.spy.isEmpty(), "the run ended before its stage started a child");
    const qint64 group = run.runner.processes.at(stage)->processId();
    QCOMPARE(groupCount(group), 2);
    QTRY_COMPARE_WITH_TIMEOUT(run.spy.count(), 1, eventually);
    QCOMPARE(run.runner.result, -1);
    QTRY_COMPARE_WITH_TIMEOUT(groupCount(group), 0, eventually);
}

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
void TstExecCommand::stageRefused_data()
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

void TstExecCommand::stageRefused()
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

QTEST_GUILESS_MAIN(TstExecCommand)
#include "tst_execcommand.moc"
