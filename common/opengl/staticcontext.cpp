/*
 * Records what the current context offers in a shared StaticContext: the extension string and
 * whether GL_ARB_multisample is listed. It also keeps the context's format and driver info, and
 * which GLX extension entry points the driver reports.
 */
#include "common/opengl/staticcontext.h"

#include "common/opengl/opengl32dll.h"

namespace OskOpenGl {

std::shared_ptr<StaticContext> StaticContext::create(Opengl32DLL& dll)
{
    std::shared_ptr<StaticContext> context(new StaticContext(dll));
    platform::gl::Driver& driver = dll.driver();
    // Without glGetString the extension string stays empty, so sampleBuffers ends up false.
    if (dll.has(Opengl32DLL::GetString))
        context->extensions = driver.glString(platform::gl::GlString::Extensions);
    // Counts only a whole word followed by a space, so a longer name that merely begins with
    // GL_ARB_multisample does not match.
    context->sampleBuffers = context->extensions.startsWith("GL_ARB_multisample ") ||
                             context->extensions.contains(" GL_ARB_multisample ");
    const ContextDescription description = describeCurrentContext(driver);
    context->format = description.format;
    context->driverInfo = description.driver;
    context->hasGetPixelFormatAttribs = driver.procAvailable("glXGetFBConfigAttrib");
    context->hasChoosePixelFormat = driver.procAvailable("glXChooseFBConfig");
    context->hasCreateContextAttribs = driver.procAvailable("glXCreateContextAttribsARB");
    context->hasSwapInterval = driver.procAvailable("glXSwapIntervalEXT");
    context->hasGetSwapInterval = driver.procAvailable("glXQueryDrawable");
    return context;
}

} // namespace OskOpenGl
