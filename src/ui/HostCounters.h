#pragma once

// What a host has done since it was made, for tests and benchmarks.

namespace ui {

struct HostCounters {
    int bodies = 0; // component bodies run
    int timelineUpdates = 0; // timeline contents made
    int timelineTicks = 0; // timeline updates due, those that kept their content included
    int layouts = 0; // layout passes
    int refreshes = 0; // whole rebuilds from the content builder
    int repaints = 0; // repaints asked of the window
    int indexed = 0; // nodes entered in the host's index of the tree
    int measured = 0; // sizes worked out anew (not answered from what a node kept)
    int placed = 0; // nodes laid out anew (a settled subtree that only moved is shifted, not counted)
    int shifted = 0; // nodes of settled subtrees moved without being laid out anew
    int invalidated = 0; // nodes whose measured sizes were let go
    int frames = 0; // frames run by the frame clock
    int paints = 0; // paint events taken
    double paintedArea = 0; // logical pixels painted by those events
    int paintedParts = 0; // parts those events painted, each under its own clip
    int nodePaints = 0; // nodes painted (each is painted once for all the parts of a paint)
    int pointerMoves = 0; // moves the window delivered
    int animating = 0; // nodes found in flight at the start of frames
    int framesTakenWhole = 0; // frames repainted whole without working out their damage
    int boundsWorkedOut = 0; // kept drawn or hit bounds of a node worked out again
};

} // namespace ui
