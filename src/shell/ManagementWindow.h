#pragma once

class ConversationLock;
class QWidget;

/// Shows a management window opened from the main window and takes care of
/// how it goes:
///
/// - `window` is deleted when it closes (Qt::WA_DeleteOnClose);
/// - its close (the window's Exit button calling close(), or the close box)
///   is refused while a terminal conversation runs, so no read or walk is
///   cut off under its own feet; the window's lblMessage says why;
/// - otherwise the main window is shown again before the window goes, so the
///   program (and its scheduled pulls) does not end when the last visible
///   window closes.
///
/// With `hideMain` the main window is hidden while the window is shown (the
/// management buttons); without it the window opens beside it (the quick
/// viewer).
void showManagementWindow(QWidget& mainWindow, QWidget* window, ConversationLock& conversation,
                          bool hideMain = true);
/// The same for a window that never talks to the terminal (the event
/// monitor): nothing of its own can be cut off, so its close is never refused.
void showManagementWindow(QWidget& mainWindow, QWidget* window, bool hideMain = true);
