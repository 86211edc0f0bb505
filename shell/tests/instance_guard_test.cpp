/*
 * Tests for InstanceGuard, which lets one process claim a local socket name. A later launch passes
 * its working directory and arguments to that process, which emits them as secondaryLaunch. claim
 * returns Primary, HandedOver or Standalone, and the tests cover a handover, a stale socket file,
 * names that cannot be used, and a listener that never answers.
 */
#include "instance/instance_guard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

using helmbay::instance::InstanceGuard;
using Role = InstanceGuard::Role;

// Claims in a thread of its own (a claim blocks while it waits for the answer) while this thread
// keeps its event loop turning for the guard or server that must answer.
Role claimElsewhere(const QString& name, const QString& cwd, const QStringList& args) {
    // Holds -1 until the worker thread stores its result. It is atomic because that thread writes
    // it while this one reads it.
    std::atomic<int> role{-1};
    QThread* thread = QThread::create([&] {
        // The guard is created inside the worker thread with no parent, so it lives and ends
        // there.
        InstanceGuard guard(name, nullptr);
        role = static_cast<int>(guard.claim(cwd, args));
    });
    thread->start();
    const QDeadlineTimer deadline(15000);
    // Turning events here lets the guard or server in this thread accept the connection and
    // answer. The 15 second limit stops the loop, and wait() then still joins the thread.
    while (!thread->isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    thread->wait();
    delete thread;
    // Delivers events that are still queued after the thread has ended.
    QCoreApplication::processEvents();
    return static_cast<Role>(role.load());
}

TEST(InstanceGuard, ASecondLaunchHandsOverItsDirectoryAndArguments) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("guard.sock"));
    InstanceGuard first(name, nullptr);
    ASSERT_EQ(first.claim(QStringLiteral("/first"), {}), Role::Primary);
    // The spy is attached only after this guard has become primary.
    QSignalSpy launches(&first, &InstanceGuard::secondaryLaunch);

    // A URL argument and, below, a folder with a space and a non-ASCII letter check that both
    // arrive unchanged.
    const QStringList args = {QStringLiteral("tavrune-cockpit://auth?token=t"),
                              QStringLiteral("--flag")};
    EXPECT_EQ(claimElsewhere(name, QStringLiteral("/some dir/ä"), args), Role::HandedOver);
    const QDeadlineTimer deadline(5000);
    while (launches.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(launches.count(), 1);
    EXPECT_EQ(launches[0][0].toString(), QStringLiteral("/some dir/ä"));
    EXPECT_EQ(launches[0][1].toStringList(), args);
}

TEST(InstanceGuard, ALeftoverSocketOfACrashedRunIsTakenOver) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("guard.sock"));
    // A bound socket file that nobody listens on, as a crashed process leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = name.toLocal8Bit();
    // No terminating zero is copied. The address was zero-initialized, so a path shorter than
    // sun_path still ends in one.
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    InstanceGuard guard(name, nullptr);
    // The socket file exists but nobody accepts on it, so the guard takes the name over and
    // becomes primary.
    EXPECT_EQ(guard.claim(QStringLiteral("/"), {}), Role::Primary);
}

TEST(InstanceGuard, RunsOnWhenItCanNeitherListenNorNotify) {
    // The folder does not exist, so the guard can neither listen nor connect. An empty name below
    // gives the same result.
    InstanceGuard nowhere(QStringLiteral("/nonexistent-helmbay-dir/guard.sock"), nullptr);
    EXPECT_EQ(nowhere.claim(QStringLiteral("/"), {}), Role::Standalone);
    InstanceGuard unnamed(QString(), nullptr);
    EXPECT_EQ(unnamed.claim(QStringLiteral("/"), {}), Role::Standalone);
}

TEST(InstanceGuard, RunsOnWhenTheRunningInstanceNeverConfirms) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("guard.sock"));
    QLocalServer silent;  // accepts, reads nothing, answers nothing
    ASSERT_TRUE(silent.listen(name));
    // The claim gets no confirmation, so the launch runs on by itself instead of counting as
    // handed over.
    EXPECT_EQ(claimElsewhere(name, QStringLiteral("/"), {}), Role::Standalone);
}

}  // namespace
