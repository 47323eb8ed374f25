#pragma once

#include <QProcess>
#include <QStringList>

#include <unistd.h>

// fenkard-setup-cli as its own process in a session of its own: no controlling terminal, as under
// a service or in a pipeline, even when the tests are started from one.
inline void startCli(QProcess &process, const QString &program, const QStringList &arguments,
                     const QProcessEnvironment &env)
{
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(program, arguments);
}

// One run to its end: what it wrote, as bytes, and its exit code (-1 when it did not end by itself).
struct CliRun {
    QStringList arguments;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun runCli(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    startCli(process, program, arguments, env);
    CliRun result;
    result.arguments = arguments;
    if (!process.waitForStarted(10000))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
