/*
 * Points HOME and the XDG config, data, cache, state and runtime variables at folders inside one
 * temporary folder. Each folder is created with owner-only permissions before its variable is set.
 * The whole tree is deleted along with the QTemporaryDir member.
 */
#include "tests/support/testhome.h"

#include <QDir>
#include <QFile>

namespace testsupport {
namespace {

void setFolder(const char* variable, const QString& path, QFileDevice::Permissions permissions)
{
    // mkpath also creates missing parents and succeeds if the folder already exists.
    QDir().mkpath(path);
    QFile::setPermissions(path, permissions);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

TestHome::TestHome() : m_dir(QDir::tempPath() + QStringLiteral("/kestrane-test-XXXXXX"))
{
    // If the temporary folder cannot be made, the process ends here, before any variable is
    // changed, so no test runs against the real home.
    if (!m_dir.isValid())
        qFatal("cannot create a temporary home: %s", qPrintable(m_dir.errorString()));
    const auto userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    setFolder("HOME", m_dir.path(), userOnly);
    setFolder("XDG_CONFIG_HOME", configPath(), userOnly);
    setFolder("XDG_DATA_HOME", dataPath(), userOnly);
    setFolder("XDG_CACHE_HOME", m_dir.path() + QStringLiteral("/.cache"), userOnly);
    setFolder("XDG_STATE_HOME", m_dir.path() + QStringLiteral("/.local/state"), userOnly);
    // The XDG base directory rules expect the runtime folder to be reachable by its owner only,
    // which userOnly gives.
    setFolder("XDG_RUNTIME_DIR", runtimePath(), userOnly);
}

TestHome::~TestHome() = default;

QString TestHome::configPath() const
{
    return m_dir.path() + QStringLiteral("/.config");
}

QString TestHome::dataPath() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}

QString TestHome::runtimePath() const
{
    return m_dir.path() + QStringLiteral("/run");
}

} // namespace testsupport
