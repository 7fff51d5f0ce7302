#pragma once

namespace RspViewer {

// How the remote desktop is fitted into the view.
enum RspViewerFitType : int
{
    FitToHeight = 0,
    FitToWidth = 1,
    FitToOrigin = 2,
    FitScale = 3,
};

} // namespace RspViewer
