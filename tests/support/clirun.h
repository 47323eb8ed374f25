#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

// fenkard-setup-cli run as its own process, as from a service or a pipeline: a session of its own
// with no controlling terminal, nothing on its input.
namespace clirun {

struct Run {
    QStringList arguments;
    int exitCode = -1; // -1: it did not start, did not end within a minute, or crashed
    QString out;
    QString err;
    QByteArray rawOut; // out as written, for what the decoding would hide
};

// Starts it so, for a test that waits for it, signals it or runs another beside it.
inline void start(QProcess &process, const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &env)
{
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(program, arguments);
}

inline Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    Run result;
    result.arguments = arguments;
    start(process, program, arguments, env);
    if (!process.waitForStarted(10000))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.rawOut = process.readAllStandardOutput();
    result.out = QString::fromUtf8(result.rawOut);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

inline QString report(const Run &run)
{
    return QString("%1: exit %2\nstdout: %3\nstderr: %4")
        .arg(run.arguments.join(' '))
        .arg(run.exitCode)
        .arg(run.out, run.err);
}

} // namespace clirun
