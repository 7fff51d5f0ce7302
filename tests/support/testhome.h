#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A private home for one test process: HOME and the XDG folders point into a
// temporary folder that is removed when the object dies. Build it before the
// Qt application object, since Qt caches some of these locations.
class TestHome final
{
public:
    TestHome();
    ~TestHome();
    Q_DISABLE_COPY_MOVE(TestHome)

    QString path() const { return m_dir.path(); }
    QString configPath() const;
    QString dataPath() const;
    QString runtimePath() const;

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
