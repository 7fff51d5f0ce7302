// Chooses software OpenGL as the controller does, then starts a shell as the
// controller starts its viewers and tools, and prints what each one sees of
// LIBGL_ALWAYS_SOFTWARE: "<own> <child>", "unset" for a variable not set.

#include "common/opengl/checkopengl.h"
#include "common/process/childprocessenvironment.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    OskOpenGl::makeEffective(Qt::AA_UseSoftwareOpenGL);
    const QByteArray own =
        qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE") ? qgetenv("LIBGL_ALWAYS_SOFTWARE") : "unset";

    QProcess child;
    child.setProcessEnvironment(common::process::childProcessEnvironment());
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s \"${LIBGL_ALWAYS_SOFTWARE-unset}\"")});
    if (!child.waitForFinished(30000))
        return 2;
    std::printf("%s %s\n", own.constData(), child.readAllStandardOutput().constData());
    return 0;
}
