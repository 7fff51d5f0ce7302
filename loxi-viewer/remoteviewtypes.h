#pragma once

#include "loxi-viewer/fittype.h"
#include "loxi-viewer/viewportstate.h"
#include "remoting/desktopframe.h"
#include "remoting/errors.h"
#include "remoting/records.h"

#include <QImage>
#include <QMetaType>
#include <QString>

#include <memory>

// Shared pointers that carry the remoting library's records and the images made
// of its frames between the library's threads and the GUI thread.
using DesktopFramePtr = std::shared_ptr<remoting::embedded::DesktopFrame>;
using ImageFramePtr = std::shared_ptr<QImage>;
using ClipboardEventParamsPtr = std::shared_ptr<remoting::embedded::ClipboardEventParams>;

using remoting::embedded::RErrorCode;
using remoting::embedded::RRouteType;

namespace RspViewer {

// What the remote side says of its desktop.
struct RemoteViewSettings
{
    quint16 width = 0;
    quint16 height = 0;
    quint32 dpiX = 0;
    quint32 dpiY = 0;
    QString text;
};

} // namespace RspViewer

// The log name and the user's text of a disconnection reason; both empty for
// a value outside the library's table.
QString remoteErrorName(int error);
QString remoteErrorText(int error);

Q_DECLARE_METATYPE(DesktopFramePtr)
Q_DECLARE_METATYPE(ImageFramePtr)
Q_DECLARE_METATYPE(ClipboardEventParamsPtr)
Q_DECLARE_METATYPE(RErrorCode)
Q_DECLARE_METATYPE(RRouteType)
Q_DECLARE_METATYPE(RspViewer::RspViewerFitType)
Q_DECLARE_METATYPE(RspViewer::RemoteViewSettings)
Q_DECLARE_METATYPE(ViewPortState)
