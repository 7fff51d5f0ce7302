#pragma once

#include "loxi-viewer/remoteviewtypes.h"

// Turns each frame of the remoting library into what the view shows. Runs on
// a thread of the library, under the remoting view's lock.
class ImageTransformer
{
public:
    virtual ~ImageTransformer() = default;
    virtual void transform(const DesktopFramePtr& frame) = 0;

protected:
    ImageTransformer() = default;
    Q_DISABLE_COPY_MOVE(ImageTransformer)
};
