#pragma once
// Where a window that stands over the program opens again: kept in the user's settings under
// the window's section as the integers "Left" and "Top" and, for a window whose size is kept
// too, "Width" and "Height".
//
// The place kept is that of the window's client area (inside the window manager's frame): a
// place given to a window before it is shown puts its client area there, while the frame's
// own place is known only once the window manager has framed it. Keeping the frame's place
// made the window stand higher by its title bar at each opening.
class QString;
class QWidget;

// From the window's showEvent (its size is settled then, the window not mapped yet).
void RestorePlacement(QWidget& window, const QString& section, bool withSize);
// When the window closes; raises q7::ERegistryException when the settings cannot be written.
void SavePlacement(const QWidget& window, const QString& section, bool withSize);
