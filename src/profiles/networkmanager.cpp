#include "profiles/networkmanager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

namespace profiles {

namespace {

QPointer<QNetworkAccessManager> &theManager()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

// The tasks of this process that are Qt's network threads (as /proc names
// them, the thread's name cut to 15 bytes).
QStringList networkThreads()
{
    static const QByteArray name = QByteArrayLiteral("QNetworkAccessManager thread").left(15);
    QStringList found;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            found << tasks + u'/' + task;
    }
    return found;
}

} // namespace

QNetworkAccessManager *networkManager()
{
    QPointer<QNetworkAccessManager> &manager = theManager();
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return manager;
}

void endNetworkManager()
{
    const QPointer<QNetworkAccessManager> manager = theManager();
    if (!manager)
        return;
    const QStringList threads = networkThreads();
    // Its destructor ends its thread's loop, which closes what it holds.
    delete manager.data();
    // The thread itself is detached and ends a moment later, freeing what
    // the TLS library keeps for each thread: a second at most is given to it,
    // so that the process does not end in the middle.
    QDeadlineTimer deadline(std::chrono::seconds(1));
    for (const QString &task : threads) {
        while (QFileInfo::exists(task) && !deadline.hasExpired())
            QThread::usleep(500);
    }
}

} // namespace profiles
