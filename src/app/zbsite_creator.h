// The launcher window: choose the source and site folders, start a build.
#pragma once

namespace zb {

// Builds the window, runs the event loop and returns the exit status when the
// window is closed.
int graph_is(int argc, char** argv);

} // namespace zb
