#pragma once

#include <QSurfaceFormat>
#include <Qt>

namespace OskOpenGl {

class Opengl32DLL;

// The format a Qt Quick window would request, from Qt's default format and
// the QSG_* environment switches.
QSurfaceFormat quickRequestedFormat();

// Which OpenGL the console should use: the hardware driver, else the software
// rasteriser, else OpenGL ES. Logs its findings; changes nothing else.
Qt::ApplicationAttribute checkOpenGl();
Qt::ApplicationAttribute checkOpenGl(Opengl32DLL& dll);

// Puts the choice into effect on this system, before the first window or
// context exists: software OpenGL is Mesa's software rasteriser, OpenGL ES is
// Qt Quick's software back end; desktop OpenGL needs nothing. The choice holds
// for this process: programs started with the child process environment
// (common/process) do not inherit it.
void makeEffective(Qt::ApplicationAttribute attribute);

} // namespace OskOpenGl
