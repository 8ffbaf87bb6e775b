#pragma once

// krvctl run as a process by the tests that include this (each defines KRVCTL_PATH): its exit status and
// both streams.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace krv::test {

struct KrvctlRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

inline KrvctlRun runKrvctl(const QStringList& arguments, int timeoutMs = 60000, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral(KRVCTL_PATH), arguments);
    KrvctlRun run;
    if (process.waitForStarted() && !input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("krvctl did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Standard output as JSON lines; empty when any line is not one object.
inline QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            return {};
        objects.append(document.object());
    }
    return objects;
}

inline QJsonObject objectFor(const QList<QJsonObject>& objects, const char* key, const QString& value)
{
    for (const QJsonObject& object : objects) {
        if (object.value(QLatin1String(key)).toString() == value)
            return object;
    }
    return {};
}

// Everything about a run, for a failure message.
inline QString describe(const KrvctlRun& run)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(run.exitCode)
        .arg(QString::fromLocal8Bit(run.out), run.err);
}

} // namespace krv::test
