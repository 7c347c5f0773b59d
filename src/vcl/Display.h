#pragma once
// Whether the window has somewhere to go, asked before Qt starts.

// Raises an Exception that says why, in one line, when neither an X display nor a Wayland
// compositor (with Qt's plugin for it) can be reached. Platforms that need no desktop
// (offscreen, vnc, ...) are Qt's business.
void CheckForADisplay();
