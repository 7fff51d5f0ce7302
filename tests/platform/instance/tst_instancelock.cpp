/*
 * Checks InstanceLock against real lock files in a temporary folder: a lock stays held until its
 * owner is destroyed, its descriptor is closed on exec, and a symbolic link at the lock path is
 * refused rather than followed. errorString is empty for HeldElsewhere and set for Failed.
 */
#include "platform/instance/instancelock.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

using platform::instance::InstanceLock;

class TestInstanceLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heldUntilReleased();
    void closedOnExec();
    void refusesLink();
};

void TestInstanceLock::heldUntilReleased()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.lock"));
    auto first = std::make_unique<InstanceLock>(path);
    QCOMPARE(first->state(), InstanceLock::State::Acquired);
    {
        // A lock belongs to one open file, so a second open in the same
        // process competes like another process would.
        const InstanceLock second(path);
        QCOMPARE(second.state(), InstanceLock::State::HeldElsewhere);
        QVERIFY(second.errorString().isEmpty());
    }
    // Destroying the first lock must free the file, so that a new open acquires it.
    first.reset();
    const InstanceLock third(path);
    QCOMPARE(third.state(), InstanceLock::State::Acquired);
}

void TestInstanceLock::closedOnExec()
{
    QTemporaryDir dir;
    const InstanceLock lock(dir.filePath(QStringLiteral("app.lock")));
    QCOMPARE(lock.state(), InstanceLock::State::Acquired);
    const int flags = ::fcntl(lock.descriptor(), F_GETFD);
    QVERIFY(flags >= 0);
    // Without FD_CLOEXEC, a program started through exec would inherit the descriptor and go on
    // holding the lock.
    QVERIFY(flags & FD_CLOEXEC);
}

void TestInstanceLock::refusesLink()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("app.lock"));
    QVERIFY(QFile::link(target, link));
    const InstanceLock lock(link);
    QCOMPARE(lock.state(), InstanceLock::State::Failed);
    QVERIFY(!lock.errorString().isEmpty());
    // The target never appearing shows that the link was not followed to create a file.
    QVERIFY(!QFile::exists(target));
}

KESTRANE_TEST_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
